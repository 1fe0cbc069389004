// The instrument page: renders the station's state from the live stream
// (/api/events) and, when the station allows it, selects inputs and routes
// through POST /api/select and /api/route. Text goes in through textContent
// only; the timeline is the station's own SVG.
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

function plural(count, one, many) {
  return count + " " + (count === 1 ? one : many);
}

function twoDigits(n) {
  return String(n).padStart(2, "0");
}

// A time as the browser's local time (the date too when not today), with
// the UTC time in its hover.
function timeElement(iso) {
  const node = element("time");
  const t = new Date(iso);
  node.dateTime = iso;
  const clock = twoDigits(t.getHours()) + ":" + twoDigits(t.getMinutes()) + ":" + twoDigits(t.getSeconds());
  node.textContent = t.toDateString() === new Date().toDateString()
    ? clock
    : t.getFullYear() + "-" + twoDigits(t.getMonth() + 1) + "-" + twoDigits(t.getDate()) + " " + clock;
  node.title = iso.replace("T", " ").replace("Z", " UTC");
  return node;
}

// The station's identity, once: it does not change while the program runs.
async function showStation() {
  const response = await fetch("/api/station");
  if (!response.ok) return;
  const station = await response.json();
  document.getElementById("station-host").textContent = station.host;
  document.getElementById("station-version").textContent = "Vornalis " + station.version;
  document.getElementById("station-identification").textContent = station.identification;
  document.getElementById("station-scpi").textContent = station.scpi || "remote control off";
  document.getElementById("station-vxi11").textContent = station.vxi11 || "VXI-11 off";
  document.getElementById("station-page").textContent = station.page;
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
  state.appendChild(element("span", "since"));
  state.appendChild(element("span", "proof"));
  card.appendChild(state);
  const list = element("ul");
  for (const input of s.inputs) {
    const row = element("li");
    row.id = "channel-" + input.channel;
    const text = element("span", "text");
    text.appendChild(element("span", "label"));
    text.appendChild(element("span", "count"));
    row.appendChild(text);
    if (control) {
      const button = element("button", "select", "Select");
      button.type = "button";
      button.dataset.channel = String(input.channel);
      button.addEventListener("click", () => post("/api/select", { channel: input.channel }));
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
  const since = card.querySelector(".since");
  since.replaceChildren(...(s.diagnosisSince ? [" since ", timeElement(s.diagnosisSince)] : []));
  card.querySelector(".proof").textContent =
    s.selected ? (s.proven ? " · input " + s.selected + " proven" : " · input " + s.selected + " not proven")
               : " · nothing selected";
  for (const input of s.inputs) {
    const selected = input.input === s.selected;
    const row = document.getElementById("channel-" + input.channel);
    row.className = selected ? "selected" + (s.proven ? "" : " unproven") : "";
    row.querySelector(".label").textContent = input.label;
    row.querySelector(".count").textContent = "pin " + input.pin + " · " + plural(input.closures, "closure", "closures");
    const button = row.querySelector("button");
    if (button) {
      button.textContent = selected ? "Selected" : "Select";
      button.setAttribute("aria-label", "Select " + input.label + " on " + s.relayLabel);
    }
  }
}

// A list is made again only when what it shows changes: a screen reader
// keeps its place and a selection of its text stays.
const listsShown = {};

function renderList(id, content, build, also = "") {
  const key = JSON.stringify([also, content]);
  if (listsShown[id] === key) return;
  listsShown[id] = key;
  document.getElementById(id).replaceChildren(...content.map(build));
}

function renderStatusItems(status) {
  renderList("status-items", status, (item) => {
    const row = element("li", item.alarm ? "alarm" : "");
    row.appendChild(element("span", "item-text", item.text));
    if (item.detail && item.detail !== item.text) row.appendChild(element("span", "detail", item.detail));
    return row;
  });
}

// The routes' rows are made again only when the routes change; the mark
// of the one in effect follows every state.
let routesShown = null;

function renderRoutes(routes, control) {
  const key = JSON.stringify([control, routes.map((r) => [r.name, r.channels])]);
  const list = document.getElementById("routes");
  if (key !== routesShown) {
    routesShown = key;
    list.replaceChildren(...routes.map((route) => {
      const row = element("li", "route");
      row.dataset.route = route.name;
      const text = element("span", "text");
      text.appendChild(element("span", "name", route.name));
      text.appendChild(element("span", "channels", route.channels.join(", ")));
      text.appendChild(element("span", "mark"));
      row.appendChild(text);
      if (control) {
        const button = element("button", "select", "Select");
        button.type = "button";
        button.setAttribute("aria-label", "Select route " + route.name);
        button.addEventListener("click", () => post("/api/route", { route: route.name }));
        row.appendChild(button);
      }
      return row;
    }));
    document.getElementById("routes-none").hidden = routes.length > 0;
  }
  routes.forEach((route, i) => {
    const row = list.children[i];
    row.classList.toggle("in-effect", route.inEffect);
    row.querySelector(".mark").textContent = route.inEffect ? "in effect" : "";
  });
}

function renderInterlocks(rules) {
  renderList("interlocks", rules, (rule) => {
    const row = element("li", rule.broken ? "alarm" : "");
    row.appendChild(element("span", "name", rule.name));
    row.appendChild(document.createTextNode(" "));
    row.appendChild(element("code", "channels", rule.text));
    if (rule.broken) row.appendChild(element("span", "mark", " broken on the card"));
    return row;
  });
  document.getElementById("interlocks-none").hidden = rules.length > 0;
}

function render(state) {
  token = state.token || "";
  // The station's status items, as the window's top bar shows them: the
  // first on the badge, every one in its hover text and in the list.
  const status = state.status || [];
  if (status.length) {
    setBadge("card", status[0].text + (status.length > 1 ? " (+" + (status.length - 1) + ")" : ""), !status[0].alarm);
    document.getElementById("card").title = status.map((item) => item.detail || item.text).join("\n");
  } else {
    setBadge("card", state.card.text || "Card: unknown", state.card.ok);
    document.getElementById("card").title = "";
  }
  renderStatusItems(status);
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
  renderRoutes(state.routes || [], state.control);
  renderInterlocks(state.interlocks || []);
  renderList("events", state.events.slice().reverse(), (e) => {
    const item = element("li");
    item.appendChild(timeElement(e.time));
    item.appendChild(document.createTextNode((e.switch ? "Switch " + e.switch + ": " : "") + e.text));
    return item;
  }, new Date().toDateString());  // an event's time gains its date after midnight
  timelineWanted();
}

async function post(path, body) {
  const refusal = document.getElementById("refusal");
  refusal.hidden = true;
  const response = await fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Vornalis-Token": token },
    body: JSON.stringify(body),
  });
  if (!response.ok) {
    const answer = await response.json().catch(() => ({ error: response.statusText }));
    refusal.textContent = "Not selected: " + answer.error;
    refusal.hidden = false;
  }
}

// The timeline: drawn by the station for this column's width and the
// browser's local time; again after a change (at most every 5 s), every
// 15 s, and when the column's width changes.
let timelineAt = 0;
let timelineWidth = 0;
let timelineBusy = false;

async function loadTimeline() {
  const box = document.getElementById("timeline");
  const note = document.getElementById("timeline-note");
  const width = Math.max(300, Math.floor(box.clientWidth));
  timelineBusy = true;
  timelineAt = Date.now();
  timelineWidth = width;
  try {
    const response = await fetch("/timeline.svg?width=" + width + "&offset=" + -new Date().getTimezoneOffset());
    if (!response.ok) {
      const answer = await response.json().catch(() => ({ error: response.statusText }));
      box.replaceChildren();
      note.textContent = "No timeline: " + answer.error + ".";
      note.hidden = false;
      return;
    }
    const svg = new DOMParser().parseFromString(await response.text(), "image/svg+xml").documentElement;
    if (svg.nodeName !== "svg") return;
    box.replaceChildren(document.importNode(svg, true));
    note.hidden = true;
  } finally {
    timelineBusy = false;
  }
  // The column changed while it was drawn: draw it again for the width it has now.
  if (Math.abs(Math.max(300, Math.floor(box.clientWidth)) - width) > 8) loadTimeline();
}

function timelineWanted() {
  if (!timelineBusy && Date.now() - timelineAt >= 5000) loadTimeline();
}

// The download form: the browser's local times sent as UTC; the station
// refuses what it cannot give, the form says so first.
const kMaxDownloadMs = 31 * 24 * 3600 * 1000;

function localInputValue(t) {
  return t.getFullYear() + "-" + twoDigits(t.getMonth() + 1) + "-" + twoDigits(t.getDate()) + "T" +
         twoDigits(t.getHours()) + ":" + twoDigits(t.getMinutes()) + ":" + twoDigits(t.getSeconds());
}

function setUpDownload() {
  const from = document.getElementById("download-from");
  const to = document.getElementById("download-to");
  const refusal = document.getElementById("download-refusal");
  const now = new Date();
  to.value = localInputValue(now);
  from.value = localInputValue(new Date(now.getTime() - 3600 * 1000));
  document.getElementById("download-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const start = new Date(from.value);
    const end = new Date(to.value);
    let why = "";
    if (isNaN(start) || isNaN(end)) why = "give both times.";
    else if (end <= start) why = "\"To\" must come after \"From\".";
    else if (end - start > kMaxDownloadMs) why = "at most 31 days a download: ask for the period in parts.";
    refusal.textContent = why ? "Not downloaded: " + why : "";
    refusal.hidden = !why;
    if (why) return;
    const link = element("a");
    link.href = "/api/journal.csv?from=" + encodeURIComponent(start.toISOString()) +
                "&to=" + encodeURIComponent(end.toISOString());
    link.download = "";
    document.body.appendChild(link);
    link.click();
    link.remove();
  });
}

function connect() {
  const stream = new EventSource("/api/events");
  stream.addEventListener("state", (event) => {
    setBadge("live", "Live", true);
    render(JSON.parse(event.data));
  });
  stream.addEventListener("error", () => setBadge("live", "Reconnecting…", false));
}

showStation();
setUpDownload();
connect();
setInterval(() => { if (!timelineBusy) loadTimeline(); }, 15000);
window.addEventListener("resize", () => {
  const width = Math.floor(document.getElementById("timeline").clientWidth);
  if (!timelineBusy && Math.abs(width - timelineWidth) > 8) loadTimeline();
});
