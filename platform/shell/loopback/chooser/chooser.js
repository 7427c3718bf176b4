// The loopback shell's file chooser: browses the user's folders by name and
// sends the choice for the one dialog named in this page's address. The
// program checks every answer; the page only offers what the listing shows.
"use strict";

const dialogId = new URLSearchParams(location.search).get("dialog") ?? "";
const api = `/shell-dialog/api/${encodeURIComponent(dialogId)}`;
const $ = (id) => document.getElementById(id);

const ACCEPT_LABEL = { openFile: "Open", openFiles: "Open", folder: "Choose", save: "Save" };

const state = {
  dialog: null,
  dir: "",
  parent: null,
  entries: [],
  selected: new Set(), // names
  anchor: -1, // index in the shown entries where a range selection starts
  cursor: -1, // index the keyboard moves from
  showHidden: false,
  busy: false,
};

async function call(path, init = {}) {
  let response;
  try {
    response = await fetch(api + path, { cache: "no-store", credentials: "same-origin", ...init });
  } catch {
    return { status: 0, body: { error: "The program cannot be reached." } };
  }
  let body = {};
  try {
    body = await response.json();
  } catch {
    // not JSON: the status alone speaks
  }
  return { status: response.status, body: body ?? {} };
}

const post = (path, body) =>
  call(path, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body ?? {}) });

function say(text) {
  $("message").textContent = text ?? "";
}

function showClosed(text) {
  state.busy = true;
  $("closed-text").textContent = text || "This dialog is closed.";
  $("closed").hidden = false;
}

// Once answered, the page that shows this frame takes it away; a chooser
// opened on its own says so instead.
function finished() {
  state.busy = true;
  if (window.parent === window) showClosed("Done. You can close this page.");
}

const shown = () => state.entries.filter((e) => state.showHidden || !e.name.startsWith("."));
const multiple = () => state.dialog?.kind === "openFiles";

// The rows are drawn once per listing; a selection only marks them, so the
// second click of a double-click lands on the row the first one chose.
function render() {
  const list = $("entries");
  const entries = shown();
  list.setAttribute("aria-multiselectable", multiple() ? "true" : "false");
  list.replaceChildren(
    ...entries.map((entry, index) => {
      const item = document.createElement("li");
      item.id = `entry-${index}`;
      item.setAttribute("role", "option");
      item.dataset.index = String(index);
      const icon = document.createElement("span");
      // Drawn by the style sheet: no icon font is needed.
      icon.className = entry.folder ? "icon folder" : "icon file";
      icon.setAttribute("aria-hidden", "true");
      const name = document.createElement("span");
      name.textContent = entry.name;
      item.append(icon, name);
      return item;
    }),
  );
  $("empty").hidden = entries.length > 0;
  markSelection();
}

function markSelection() {
  const list = $("entries");
  const entries = shown();
  for (const item of list.children) {
    const entry = entries[Number(item.dataset.index)];
    item.setAttribute("aria-selected", entry && state.selected.has(entry.name) ? "true" : "false");
  }
  if (state.cursor >= 0 && state.cursor < entries.length) {
    list.setAttribute("aria-activedescendant", `entry-${state.cursor}`);
    $(`entry-${state.cursor}`).scrollIntoView({ block: "nearest" });
  } else {
    list.removeAttribute("aria-activedescendant");
  }
}

async function openFolder(dir) {
  const { status, body } = await call(`/list?dir=${encodeURIComponent(dir)}`);
  if (status === 404) return showClosed(body.error);
  if (status !== 200) {
    $("location").value = state.dir;
    return say(body.error ?? "This folder cannot be opened.");
  }
  state.dir = body.dir;
  state.parent = body.parent;
  state.entries = body.entries;
  state.selected.clear();
  state.anchor = -1;
  state.cursor = -1;
  $("location").value = body.dir;
  $("up").disabled = body.parent === null;
  say(body.truncated ? `Only the first ${body.entries.length} entries are shown.` : "");
  // A file's path opens its folder with that file chosen (hidden ones shown for it).
  if (body.chosen && body.chosen.startsWith(".") && !state.showHidden) {
    state.showHidden = true;
    $("show-hidden").checked = true;
  }
  render();
  if (body.chosen) choose(shown().findIndex((e) => !e.folder && e.name === body.chosen));
}

function choose(index, { toggle = false, range = false } = {}) {
  const entries = shown();
  const entry = entries[index];
  if (!entry) return;
  state.cursor = index;
  if (multiple() && !entry.folder && (toggle || range)) {
    if (range && state.anchor >= 0) {
      state.selected.clear();
      const [from, to] = state.anchor < index ? [state.anchor, index] : [index, state.anchor];
      for (let i = from; i <= to; i++) if (!entries[i].folder) state.selected.add(entries[i].name);
    } else {
      if (state.selected.has(entry.name)) state.selected.delete(entry.name);
      else state.selected.add(entry.name);
      state.anchor = index;
    }
    // Folders are opened, not chosen, beside files.
    for (const e of entries) if (e.folder) state.selected.delete(e.name);
  } else {
    state.selected = new Set([entry.name]);
    state.anchor = index;
  }
  if (state.dialog.kind === "save" && !entry.folder) $("name").value = entry.name;
  markSelection();
}

async function send(names, replace = false) {
  state.busy = true;
  const { status, body } = await post("/answer", { dir: state.dir, names, replace });
  state.busy = false;
  if (status === 200) return finished();
  if (status === 404) return showClosed(body.error);
  if (status === 409) return askReplace(body.exists ?? names[0]);
  say(body.error ?? "That cannot be chosen.");
}

function askReplace(name) {
  $("confirm-title").textContent = `A file named \u201C${name}\u201D already exists. Do you want to replace it?`;
  $("confirm-text").textContent = `The file already exists in \u201C${state.dir}\u201D. Replacing it will overwrite its contents.`;
  $("confirm").hidden = false;
  $("confirm-cancel").focus();
  $("confirm-replace").onclick = () => {
    $("confirm").hidden = true;
    send([name], true);
  };
}

function closeConfirm() {
  $("confirm").hidden = true;
  $("name").focus();
}

async function accept() {
  if (state.busy || !state.dialog) return;
  const kind = state.dialog.kind;
  const entries = shown().filter((e) => state.selected.has(e.name));
  if (kind === "save") {
    const name = $("name").value;
    if (name === "") return say("Type a name for the file.");
    const folder = state.entries.find((e) => e.folder && e.name === name);
    if (folder) {
      $("name").value = "";
      return openFolder(`${state.dir.replace(/\/$/, "")}/${name}`);
    }
    return send([name]);
  }
  if (kind === "folder") return send(entries.map((e) => e.name));
  if (entries.length === 1 && entries[0].folder) return openFolder(join(entries[0].name));
  const files = entries.filter((e) => !e.folder).map((e) => e.name);
  if (files.length === 0) return say(multiple() ? "Choose one or more files." : "Choose a file.");
  return send(files);
}

async function cancel() {
  if (!state.dialog) return;
  state.busy = true;
  const { status, body } = await post("/cancel");
  if (status === 200) return finished();
  showClosed(body.error);
}

const join = (name) => `${state.dir.replace(/\/$/, "")}/${name}`;

function describeFilter(dialog) {
  const filter = dialog.filter;
  if (!filter || dialog.kind === "folder") return "";
  const patterns = filter.extensions.map((e) => `*.${e}`).join(", ");
  return patterns ? `${filter.name} (${patterns})` : filter.name;
}

function wire() {
  const list = $("entries");
  list.addEventListener("click", (event) => {
    const item = event.target.closest("li[role=option]");
    if (item) choose(Number(item.dataset.index), { toggle: event.ctrlKey || event.metaKey, range: event.shiftKey });
  });
  list.addEventListener("dblclick", (event) => {
    const item = event.target.closest("li[role=option]");
    if (!item) return;
    const entry = shown()[Number(item.dataset.index)];
    if (entry.folder) return openFolder(join(entry.name));
    choose(Number(item.dataset.index));
    accept();
  });
  list.addEventListener("keydown", (event) => {
    const count = shown().length;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      if (count === 0) return;
      const step = event.key === "ArrowDown" ? 1 : -1;
      const next = Math.min(count - 1, Math.max(0, state.cursor + step));
      choose(next, { range: event.shiftKey });
    } else if (event.key === "Enter") {
      event.preventDefault();
      accept();
    } else if (event.key === "Backspace" && state.parent !== null) {
      event.preventDefault();
      openFolder(state.parent);
    }
  });
  $("up").addEventListener("click", () => state.parent !== null && openFolder(state.parent));
  $("home").addEventListener("click", () => openFolder(state.dialog.home));
  $("location").addEventListener("keydown", (event) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    openFolder($("location").value);
  });
  $("name").addEventListener("keydown", (event) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    accept();
  });
  $("show-hidden").addEventListener("change", (event) => {
    state.showHidden = event.target.checked;
    state.selected.clear();
    state.cursor = -1;
    render();
  });
  $("accept").addEventListener("click", accept);
  $("cancel").addEventListener("click", cancel);
  $("confirm-cancel").addEventListener("click", closeConfirm);
  document.addEventListener("keydown", (event) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    if (!$("confirm").hidden) closeConfirm();
    else if (!state.busy) cancel();
  });
}

async function start() {
  wire();
  const { status, body } = await call("");
  if (status !== 200) return showClosed(body.error);
  state.dialog = body;
  document.title = body.title;
  $("title").textContent = body.title;
  $("accept").textContent = ACCEPT_LABEL[body.kind] ?? "Open";
  $("filter").textContent = describeFilter(body);
  if (body.kind === "save") {
    $("name-row").hidden = false;
    $("name").value = body.defaultName;
  }
  await openFolder(body.folder);
  if (body.kind === "save") {
    const name = $("name");
    name.focus();
    // The stem is selected, as a save dialog offers it for typing over.
    const dot = body.defaultName.lastIndexOf(".");
    name.setSelectionRange(0, dot > 0 ? dot : body.defaultName.length);
  } else {
    $("entries").focus();
  }
}

start();
