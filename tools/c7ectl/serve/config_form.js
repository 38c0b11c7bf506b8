// SPDX-License-Identifier: MIT
// The tuning page's form of configuration values: the limiter, the VAD parameters and the
// enhancement in force (its pass filter, crossovers, preset EQ and both compressors), one field
// a key, built from the library's schema (GET /api/schema: type, unit, default, range), so a new
// key appears without page code, and filled from the configuration in force as the check reads
// it. An edit writes an override of the server's own and reloads on it (POST /api/config); the
// check's refusal is shown beside the field. Inlined by embed.cmake.
"use strict";

let schema = null, settings = null, formDrawn = null;
function keyAt(root, path) {
  let at = root;
  for (const step of path.split(".")) { if (at === null || typeof at !== "object") return undefined; at = at[step]; }
  return at;
}
function configFields() {
  const fields = [];
  const add = (group, path, key, value) => { if (value !== undefined) fields.push({ group, path, key, value }); };
  schema.limiter.forEach(k => add("Limiter", k.path, k, keyAt(settings, k.path)));
  schema.vadParameters.forEach(k => add("VAD", k.path, k, keyAt(settings, k.path)));
  const name = state && state.enhancement;
  const element = name && (settings.enhancements || []).find(e => e.name === name);
  if (element) {
    schema.enhancement.forEach(k => add("Enhancement " + name, `enhancements.${name}.${k.path}`, k, keyAt(element, k.path)));
    schema.compressors.forEach(where => schema.compression.forEach(k =>
      add(`${name}: ${where.split(".")[0]}`, `enhancements.${name}.${where}.${k.path}`, k, keyAt(element, where + "." + k.path))));
  }
  return fields;
}
function drawConfigForm() {
  const box = document.getElementById("config-form");
  if (!schema || !settings) return;
  // Drawn again only when what it shows changed: a field being typed in keeps its focus.
  const drawn = (state && state.enhancement) + "\n" + JSON.stringify(settings);
  if (drawn === formDrawn) return;
  formDrawn = drawn;
  box.textContent = "";
  if (!(state && state.enhancement)) {
    const note = document.createElement("small");
    note.textContent = "select an enhancement to edit its values";
    box.appendChild(note);
  }
  let group = null;
  configFields().forEach(f => {
    if (f.group !== group) {
      group = f.group;
      const h = document.createElement("h3");
      h.textContent = group;
      box.appendChild(h);
    }
    const id = "cfg-" + f.path.replace(/[^A-Za-z0-9]/g, "-");
    const label = document.createElement("label");
    label.htmlFor = id;
    label.textContent = f.path.split(".").slice(-1)[0] + (f.key.unit ? ` (${f.key.unit})` : "");
    label.title = f.key.range ? "range " + f.key.range + ", default " + f.key.default : "default " + f.key.default;
    const input = document.createElement("input");
    input.id = id; input.dataset.path = f.path;
    if (f.key.kind === "boolean") { input.type = "checkbox"; input.checked = !!f.value; }
    else {
      input.type = "number"; input.value = f.value;
      input.step = f.key.kind === "integer" ? "1" : "any";
      if (f.key.min !== null && !f.key.noneBelowZero) input.min = f.key.min;
      if (f.key.max !== null) input.max = f.key.max;
    }
    const error = document.createElement("div");
    error.className = "field-error"; error.id = id + "-error"; error.setAttribute("role", "alert");
    const commit = () => editConfig(f, input, error);
    input.addEventListener("change", commit);
    input.addEventListener("keydown", ev => { if (ev.key === "Enter") { ev.preventDefault(); commit(); } });
    box.append(label, input, error);
  });
}
function editConfig(f, input, error) {
  const value = f.key.kind === "boolean" ? input.checked : parseFloat(input.value);
  error.textContent = "";
  if (f.key.kind !== "boolean" && !Number.isFinite(value)) { error.textContent = "not a number"; return; }
  setStatus(`${f.path} = ${value}: checking, then reloading…`);
  api("/api/config", { path: f.path, value: value }).then(r => {
    if (!r.ok) {
      const bad = (r.json.findings || []).filter(x => x.severity === "error").map(x => x.message);
      error.textContent = bad.join("; ") || r.json.reason || refusal(r);
      setStatus("not reloaded: " + f.path, true);
      return;
    }
    noteChange({ label: `${f.path} = ${value}`, forth: { path: "/api/config", body: { path: f.path, value: value } },
                 back: { path: "/api/config", body: { path: f.path, value: f.value } } });
    setStatus(`reloaded with ${f.path} = ${value}`);
    document.body.dataset.edits = String(parseInt(document.body.dataset.edits || "0", 10) + 1);
  }).catch(e => { error.textContent = e.message; setStatus("not sent: " + e.message, true); }).then(refresh);
}
// The configuration in force, from the check (read again after each reload).
function noteSettings(check) {
  settings = check.settings || null;
  drawConfigForm();
}
function loadSchema() {
  return api("/api/schema").then(r => { schema = r.json; drawConfigForm(); }).catch(e => setStatus(e.message, true));
}
