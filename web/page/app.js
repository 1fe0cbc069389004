// The instrument page: renders the station's state from the live stream
// (/api/events) and, when the station allows it, selects inputs through
// POST /api/select. Text goes in through textContent only.
"use strict";

let token = "";

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function setBadge(id, text, good) {
  const node = document.getElementById(id);
  node.textContent = text;
  node.className = "badge " + (good === undefined ? "" : good ? "ok" : "bad");
}

function renderSwitch(s, control) {
  const card = element("section", "switch" + (s.selected && s.proven ? " proven" : ""));
  card.id = "switch-" + s.switch;
  card.dataset.selected = String(s.selected);
  card.dataset.proven = String(s.proven);
  card.appendChild(element("h3", "relay-label", s.relayLabel));
  card.appendChild(element("p", "sub", s.inputBankLabel + " → " + s.outputLabel + " " + s.outputNameLabel));
  const state = element("p", "state");
  state.appendChild(element("span", "diagnosis", s.diagnosis));
  state.appendChild(document.createTextNode(
    s.selected ? (s.proven ? " · input " + s.selected + " proven" : " · input " + s.selected + " not proven")
               : " · nothing selected"));
  card.appendChild(state);
  const list = element("ul");
  for (const input of s.inputs) {
    const selected = input.input === s.selected;
    const row = element("li", selected ? "selected" + (s.proven ? "" : " unproven") : "");
    row.id = "channel-" + input.channel;
    row.appendChild(element("span", "label", input.label));
    row.appendChild(element("span", "count", "pin " + input.pin + " · " + input.closures + " closures"));
    if (control) {
      const button = element("button", "select", selected ? "Selected" : "Select");
      button.type = "button";
      button.dataset.channel = String(input.channel);
      button.setAttribute("aria-label", "Select " + input.label + " on " + s.relayLabel);
      button.addEventListener("click", () => select(input.channel));
      row.appendChild(button);
    }
    list.appendChild(row);
  }
  card.appendChild(list);
  return card;
}

function render(state) {
  token = state.token || "";
  setBadge("card", state.card.text || "Card: unknown", state.card.ok);
  if (!state.journal.configured) setBadge("journal", "Journal: none");
  else setBadge("journal", state.journal.writing ? "Journal: written" : "Journal: stopped", state.journal.writing);
  setBadge("remote", "SCPI clients: " + state.remoteClients);
  document.getElementById("mode").textContent = state.control
    ? "Control on: a Select button acts as a click on that pin."
    : "Read-only page (the station runs without --web-control).";
  const switches = document.getElementById("switches");
  switches.replaceChildren(...state.switches.map((s) => renderSwitch(s, state.control)));
  const events = document.getElementById("events");
  events.replaceChildren(...state.events.slice().reverse().map((e) => {
    const item = element("li");
    item.appendChild(element("time", "", e.time.replace("T", " ").replace("Z", " UTC")));
    item.appendChild(document.createTextNode((e.switch ? "Switch " + e.switch + ": " : "") + e.text));
    return item;
  }));
  document.body.dataset.updated = String(Date.now());
}

async function select(channel) {
  const refusal = document.getElementById("refusal");
  refusal.hidden = true;
  const response = await fetch("/api/select", {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Vornalis-Token": token },
    body: JSON.stringify({ channel }),
  });
  if (!response.ok) {
    const answer = await response.json().catch(() => ({ error: response.statusText }));
    refusal.textContent = "Not selected: " + answer.error;
    refusal.hidden = false;
  }
}

function connect() {
  const stream = new EventSource("/api/events");
  stream.addEventListener("state", (event) => {
    setBadge("live", "Live", true);
    render(JSON.parse(event.data));
  });
  stream.addEventListener("error", () => setBadge("live", "Reconnecting…", false));
}

connect();
