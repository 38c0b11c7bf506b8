// SPDX-License-Identifier: MIT
// The tuning page's keeping: undo and redo of each change made from the page (a band written
// back as the card held it, through the same slot, from the write's own answer; an enhancement
// selected again), two snapshots of the whole tuning to switch between (POST /api/snapshot,
// /api/snapshot/recall), and a saved session script or card state loaded into the running
// page, its difference shown before it is applied (POST /api/load). Inlined by embed.cmake.
"use strict";

const undoStack = [], redoStack = [];
// A change made from the page: how to make it again and how to take it back, as requests.
function noteChange(change) {
  undoStack.push(change);
  redoStack.length = 0;
  drawUndo();
}
function drawUndo() {
  const undo = document.getElementById("undo"), redo = document.getElementById("redo");
  const next = undoStack[undoStack.length - 1], again = redoStack[redoStack.length - 1];
  undo.disabled = !next || !next.back || connected === false;
  redo.disabled = !again || connected === false;
  undo.title = next ? (next.back ? "undo " + next.label : next.label + ": " + next.why) : "";
  redo.title = again ? "redo " + again.label : "";
  document.getElementById("undo-note").textContent =
    next ? (next.back ? "last: " + next.label : "cannot undo " + next.label + ": " + next.why) : "nothing to undo";
}
function step(from, to, request, word) {
  const change = from[from.length - 1];
  if (!change) return;
  setStatus(word + " " + change.label + "…");
  api(request.path, request.body).then(r => {
    if (!r.ok) { setStatus(word + " refused: " + refusal(r), true); return; }
    from.pop(); to.push(change);
    setStatus(word + " done: " + change.label);
    document.body.dataset.undos = String(parseInt(document.body.dataset.undos || "0", 10) + 1);
  }).catch(e => setStatus(word + " not done: " + e.message, true)).then(() => { drawUndo(); refresh(); });
}
function undo() { const c = undoStack[undoStack.length - 1]; if (c && c.back) step(undoStack, redoStack, c.back, "undo"); }
function redo() { const c = redoStack[redoStack.length - 1]; if (c) step(redoStack, undoStack, c.forth, "redo"); }

// Snapshots: the state lists those kept.
function drawSnapshots() {
  const kept = {};
  (state.snapshots || []).forEach(s => { kept[s.name] = s; });
  ["A", "B"].forEach(n => {
    const b = document.getElementById("recall-" + n);
    if (!b.dataset.held) b.disabled = !kept[n];
    b.title = kept[n] ? `${kept[n].requests} requests, ${kept[n].enhancement || "no enhancement"}, kept ${kept[n].savedAt}` : "not kept yet";
  });
  document.getElementById("snapshots").textContent = Object.values(kept)
    .map(s => `${s.name}: ${s.requests} requests${s.enhancement ? ", " + s.enhancement : ""} (${s.savedAt})`).join("; ");
}
function snapshotAction(path, name, word) {
  setStatus(`${word} ${name}…`);
  api(path, { name: name }).then(r => {
    setStatus(r.ok ? `${word} ${name}: done` : `${word} ${name} refused: ${r.json.reason || refusal(r)}`, !r.ok);
    if (r.ok && path.endsWith("recall")) { undoStack.length = 0; redoStack.length = 0; drawUndo(); }
    document.body.dataset.snapshots = String(parseInt(document.body.dataset.snapshots || "0", 10) + 1);
  }).catch(e => setStatus(e.message, true)).then(refresh);
}

// Load: a card state (JSON, from controls --save) goes in parts that fit a request, without
// what only explains its values; a session script whole.
let loading = null;
function loadParts(text) {
  if (text.trim().startsWith("{")) {
    const saved = JSON.parse(text);
    // Not a card state: a configuration fragment, loaded as the server's own override.
    if (!Array.isArray(saved.controls)) return { kind: "fragment", parts: [text] };
    (saved.controls || []).forEach(c => { ["meaning", "unit", "decoded", "text"].forEach(k => delete c[k]); });
    const parts = [];
    for (let i = 0; i < (saved.controls || []).length; i += 40)
      parts.push(JSON.stringify(Object.assign({}, saved, { controls: saved.controls.slice(i, i + 40) })));
    return { kind: "card", parts: parts };
  }
  return { kind: "script", parts: [text] };
}
function sendParts(l, apply) {
  return l.parts.reduce((p, part) => p.then(all => api("/api/load", { kind: l.kind, text: part, apply: apply })
    .then(r => { if (!r.ok && !(apply && r.json.applied)) throw new Error(refusal(r)); all.push(r.json); return all; })), Promise.resolve([]));
}
function previewLoad(file) {
  const box = document.getElementById("load-preview"), go = document.getElementById("load-apply");
  box.textContent = ""; go.hidden = true; loading = null;
  file.text().then(text => {
    let l;
    try { l = loadParts(text); } catch (e) { throw new Error("not a card state: " + e.message); }
    return sendParts(l, false).then(answers => {
      loading = l;
      const lines = [];
      if (l.kind === "card") answers.forEach(a => a.changes.forEach(c => lines.push(c.trim())));
      else if (l.kind === "fragment") {
        answers[0].changes.forEach(c => lines.push(c));
        answers[0].findings.filter(f => f.severity !== "note").forEach(f => lines.push(`${f.severity}: ${f.path}: ${f.message}`));
      }
      else {
        const a = answers[0];
        a.removed.forEach(x => lines.push("− " + x));
        a.added.forEach(x => lines.push("+ " + x));
        a.notFollowed.forEach(x => lines.push("not followed (the files in force stay): " + x));
      }
      box.textContent = "";
      const head = document.createElement("div");
      head.textContent = `${file.name} (${{ card: "card state", script: "session script", fragment: "configuration fragment" }[l.kind]}): ` +
        (lines.length ? `${lines.length} differences` : "no difference");
      box.appendChild(head);
      lines.forEach(x => { const d = document.createElement("div"); d.className = "diff"; d.textContent = x; box.appendChild(d); });
      go.hidden = false;
      box.dataset.previewed = file.name;
    });
  }).catch(e => { box.textContent = "cannot load " + file.name + ": " + e.message; box.dataset.previewed = ""; });
}
function applyLoad() {
  if (!loading) return;
  const l = loading;
  document.getElementById("load-apply").hidden = true;
  setStatus("loading…");
  sendParts(l, true).then(answers => {
    const ok = answers.every(a => a.ok);
    setStatus(ok ? "loaded" : "loaded with refusals", !ok);
    if (l.kind === "script") { undoStack.length = 0; redoStack.length = 0; drawUndo(); }
    document.body.dataset.loads = String(parseInt(document.body.dataset.loads || "0", 10) + 1);
  }).catch(e => setStatus("not loaded: " + e.message, true)).then(refresh);
  loading = null;
}
function wireKeep() {
  document.getElementById("undo").onclick = undo;
  document.getElementById("redo").onclick = redo;
  ["A", "B"].forEach(n => {
    document.getElementById("keep-" + n).onclick = () => snapshotAction("/api/snapshot", n, "keep");
    document.getElementById("recall-" + n).onclick = () => snapshotAction("/api/snapshot/recall", n, "recall");
  });
  document.getElementById("load-file").addEventListener("change", e => { if (e.target.files[0]) previewLoad(e.target.files[0]); });
  document.getElementById("load-apply").onclick = applyLoad;
  drawUndo();
}
