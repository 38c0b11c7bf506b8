// SPDX-License-Identifier: MIT
// The tuning page's view of the configuration in use: its enhancements as buttons that select
// one (POST /api/enhancement), the export links, the result of its check (GET /api/check), and
// its reload (POST /api/reload, or the server's --watch): the library re-hosted on the files
// as they stand on disk, or kept running when they are refused.
// Inlined into the page by embed.cmake.
"use strict";

function drawEnhancements() {
  const box = document.getElementById("enhancements");
  box.textContent = "";
  if (!state.enhancements.length) box.textContent = state.configuration.problem || "none";
  state.enhancements.forEach(e => {
    const b = document.createElement("button");
    b.className = "enh" + (e.name === state.enhancement ? " active" : "");
    b.dataset.name = e.name;
    b.textContent = e.name + (e.name === state.enhancement ? " (in force)" : "");
    const small = document.createElement("small");
    small.textContent = e.description;
    b.appendChild(small);
    b.onclick = () => {
      setStatus("selecting " + e.name + "…");
      const before = state.enhancement;
      api("/api/enhancement", { name: e.name }).then(r => {
        setStatus(r.ok ? e.name + " in force" : "refused: " + refusal(r), !r.ok);
        // Taken back by selecting the one before; with none before, the library has no way back.
        if (r.ok) noteChange({ label: "enhancement " + e.name, forth: { path: "/api/enhancement", body: { name: e.name } },
                               back: before ? { path: "/api/enhancement", body: { name: before } } : null,
                               why: "no enhancement was selected before it, and the library cannot select none" });
      })
        .catch(err => setStatus(err.message, true)).then(refresh);
    };
    box.appendChild(b);
  });
  if (state.enhancement === null) {
    const note = document.createElement("small");
    note.textContent = "none selected since the server started";
    box.appendChild(note);
  }
}
function drawCheck(c) {
  if (typeof noteSettings === "function") noteSettings(c);
  const box = document.getElementById("check");
  box.textContent = "";
  const counts = { error: 0, warning: 0, note: 0 };
  c.findings.forEach(f => counts[f.severity]++);
  const head = document.createElement("div");
  head.textContent = `${c.default}${c.override ? " + " + c.override : ""}: ${counts.error} errors, ${counts.warning} warnings, ${counts.note} notes`;
  head.className = c.status === 2 ? "check-error" : c.status === 1 ? "check-warning" : "check-clean";
  box.appendChild(head);
  // Which files stand on which: the board's, and the server's own override over them once a
  // value was edited or a fragment loaded on the page (a reload, or the watch, makes it again
  // from the board's files as they stand on disk).
  if (c.layers) {
    const l = c.layers, files = document.createElement("div");
    files.className = "layers"; files.id = "layers";
    const board = l.boardDefault + (l.boardOverride ? " + " + l.boardOverride : "");
    files.textContent = !l.override ? "files in force: the board's, " + board
      : `files in force: ${l.boardDefault} + ${l.override}, made of ` +
        (l.fragment ? "a fragment loaded on the page" : l.boardOverride ? l.boardOverride + " as it stands on disk" : l.boardDefault + " alone") +
        (l.edits.length ? ` with ${l.edits.length === 1 ? "1 value" : l.edits.length + " values"} edited on the page on top (${l.edits.join(", ")})` : "");
    box.appendChild(files);
  }
  if (c.inForce) {
    const force = document.createElement("div");
    force.className = "in-force";
    force.textContent = "library: " + c.inForce;
    box.appendChild(force);
  }
  c.findings.forEach(f => {
    const line = document.createElement("div");
    line.className = "finding " + f.severity;
    const where = f.source ? f.source + (f.line ? `:${f.line}:${f.column}` : "") + ": " : "";
    line.textContent = `${where}${f.severity}: ${f.path ? f.path + ": " : ""}${f.message}`;
    box.appendChild(line);
  });
}
// The exports are fetched (with the token's header) and saved; a refusal (409: nothing
// selected yet, or the card changed since) is said beside the links, never a silent nothing.
function wireExports() {
  document.querySelectorAll(".exports a").forEach(a => {
    a.addEventListener("click", ev => {
      ev.preventDefault();
      const box = document.getElementById("export-error");
      box.textContent = "";
      if (connected === false) { box.textContent = "disconnected: nothing to export"; return; }
      download(a.getAttribute("href"), a.getAttribute("download"))
        .then(size => setStatus(`${a.textContent}: ${size} bytes saved as ${a.getAttribute("download")}`))
        .catch(e => { box.textContent = a.textContent + ": " + e.message; setStatus(a.textContent + " refused", true); });
    });
  });
}

// The last reload the server made (from this page, another, or its watch), as the state says.
let reloadSeen = null;
function drawReload(r) {
  const box = document.getElementById("reload-result");
  if (!r) { box.textContent = ""; return; }
  let text;
  if (r.ok) {
    text = `reloaded (${r.origin === "watch" ? "a file changed on disk" : "from the page"}): ` +
      `${r.cellsChanged === null ? "the card could not be compared" : r.cellsChanged === 0 ? "no cell changed" : r.cellsChanged + " cells changed"}, ` +
      `${r.requests} requests made again` + (r.notMadeAgain.length ? `; not made again: ${r.notMadeAgain.join("; ")}` : "");
  } else {
    text = r.reason;
  }
  box.textContent = text;
  box.className = r.ok && !r.notMadeAgain.length ? "" : "bad";
  box.dataset.number = r.number;
}
function noteReload(r) {
  if (!r || r.number === reloadSeen) return;
  reloadSeen = r.number;
  drawReload(r);
  api("/api/check").then(c => drawCheck(c.json)).catch(e => setStatus(e.message, true));
}
function wireReload() {
  document.getElementById("reload").onclick = () => {
    setStatus("reloading the library…");
    api("/api/reload", {}).then(r => {
      noteReload(r.json);
      setStatus(r.json.ok ? "reloaded" : "not reloaded", !r.json.ok);
    }).catch(err => setStatus(err.message, true)).then(refresh);
  };
}
