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

// The cards are built once, when the first state comes; later states only
// change their texts and classes, so that a button under the pointer stays
// the same button while the state changes around it.
let built = null;

function buildSwitch(s, control) {
  const card = element("section", "switch");
  card.id = "switch-" + s.switch;
  card.appendChild(element("h3", "relay-label"));
  card.appendChild(element("p", "sub"));
  const state = element("p", "state");
  state.appendChild(element("span", "diagnosis"));
  state.appendChild(element("span", "proof"));
  card.appendChild(state);
  const list = element("ul");
  for (const input of s.inputs) {
    const row = element("li");
    row.id = "channel-" + input.channel;
    row.appendChild(element("span", "label"));
    row.appendChild(element("span", "count"));
    if (control) {
      const button = element("button", "select", "Select");
      button.type = "button";
      button.dataset.channel = String(input.channel);
      button.addEventListener("click", () => select(input.channel));
      row.appendChild(button);
    }
    list.appendChild(row);
  }
  card.appendChild(list);
  return card;
}

function updateSwitch(s) {
  const card = document.getElementById("switch-" + s.switch);
  // A switch whose diagnosis is a fault is drawn as one, selected or not.
  card.className = "switch" + (s.fault ? " fault" : s.selected ? (s.proven ? " proven" : " unproven") : "");
  card.dataset.selected = String(s.selected);
  card.dataset.proven = String(s.proven);
  card.querySelector(".relay-label").textContent = s.relayLabel;
  card.querySelector(".sub").textContent = s.inputBankLabel + " → " + s.outputLabel + " " + s.outputNameLabel;
  card.querySelector(".diagnosis").textContent = s.diagnosis;
  card.querySelector(".proof").textContent =
    s.selected ? (s.proven ? " · input " + s.selected + " proven" : " · input " + s.selected + " not proven")
               : " · nothing selected";
  for (const input of s.inputs) {
    const selected = input.input === s.selected;
    const row = document.getElementById("channel-" + input.channel);
    row.className = selected ? "selected" + (s.proven ? "" : " unproven") : "";
    row.querySelector(".label").textContent = input.label;
    row.querySelector(".count").textContent =
      "pin " + input.pin + " · " + input.closures + (input.closures === 1 ? " closure" : " closures");
    const button = row.querySelector("button");
    if (button) {
      button.textContent = selected ? "Selected" : "Select";
      button.setAttribute("aria-label", "Select " + input.label + " on " + s.relayLabel);
    }
  }
}

function render(state) {
  token = state.token || "";
  // The station's status items, as the window's top bar shows them: the
  // first on the badge, every one in its hover text.
  const status = state.status || [];
  if (status.length) {
    setBadge("card", status[0].text + (status.length > 1 ? " (+" + (status.length - 1) + ")" : ""), !status[0].alarm);
    document.getElementById("card").title = status.map((item) => item.detail || item.text).join("\n");
  } else {
    setBadge("card", state.card.text || "Card: unknown", state.card.ok);
    document.getElementById("card").title = "";
  }
  if (!state.journal.configured) setBadge("journal", "Journal: none");
  else setBadge("journal", state.journal.writing ? "Journal: written" : "Journal: stopped", state.journal.writing);
  setBadge("remote", "SCPI clients: " + state.remoteClients);
  document.getElementById("mode").textContent = state.control
    ? "Control on: a Select button acts as a click on that pin."
    : "Read-only page (the station runs without --web-control).";
  if (built !== state.control) {
    document.getElementById("switches").replaceChildren(...state.switches.map((s) => buildSwitch(s, state.control)));
    built = state.control;
  }
  state.switches.forEach(updateSwitch);
  const events = document.getElementById("events");
  events.replaceChildren(...state.events.slice().reverse().map((e) => {
    const item = element("li");
    item.appendChild(element("time", "", e.time.replace("T", " ").replace("Z", " UTC")));
    item.appendChild(document.createTextNode((e.switch ? "Switch " + e.switch + ": " : "") + e.text));
    return item;
  }));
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
