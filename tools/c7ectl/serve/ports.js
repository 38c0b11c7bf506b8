// SPDX-License-Identifier: MIT
// The tuning page's port settings: gain and mute of each port, the amplifier, the output's
// mixer mode, the loopbacks, two-way communication, VAD, the input type, the tone generator,
// the supported frequency range and the background-noise reference, each sent as the console's
// command for its slot (POST /api/request), a refusal shown beside its field with the answer
// as printed. Ranges (and the mixer's inputs) come from the ports' tables (GET /api/ports).
// Inlined by embed.cmake.
"use strict";

// id, label, how the field reads, the command's words from it, the table's range (port, key).
const PORT_FIELDS = [
  { id: "out-gain", label: "Output gain (dB)", kind: "number", step: 0.5, range: ["out", "gain"], words: v => ["gain", "out", v] },
  { id: "out-mute", label: "Output mute", kind: "check", words: v => ["mute", "out", v] },
  { id: "out-amp", label: "Amplifier gain (dB)", kind: "number", step: 1, range: ["out", "amp_gain"], words: v => ["amp", "out", v] },
  { id: "out-bg", label: "Output noise reference (dB)", kind: "number", step: 1, range: ["out", "bg_noise_ref"], words: v => ["bg-noise", "out", v] },
  { id: "in-gain", label: "Input gain (dB)", kind: "number", step: 0.5, range: ["in", "gain"], words: v => ["gain", "in", v] },
  { id: "in-mute", label: "Input mute", kind: "check", words: v => ["mute", "in", v] },
  { id: "in-bg", label: "Input noise reference (dB)", kind: "number", step: 1, range: ["in", "bg_noise_ref"], words: v => ["bg-noise", "in", v] },
  { id: "loopback", label: "Speaker loopback", kind: "check", words: v => ["loopback", v] },
  { id: "mic-loopback", label: "Microphone loopback", kind: "check", words: v => ["mic-loopback", v] },
  { id: "two-way", label: "Two-way communication", kind: "check", words: v => ["two-way", v] },
  { id: "vad", label: "VAD", kind: "check", words: v => ["vad", v] },
  { id: "input-type", label: "Input type", kind: "number", step: 1, min: 0, max: 15, words: v => ["input-type", v] },
  { id: "tone-on", label: "Tone", kind: "check", words: () => toneWords() },
  { id: "tone-freq", label: "Tone frequency (Hz)", kind: "number", step: 1, range: ["out", "tone_frequency"], value: 1000, words: () => toneWords() },
  { id: "tone-gain", label: "Tone gain (dB)", kind: "number", step: 1, range: ["out", "tone_gain"], value: -20, words: () => toneWords() },
  { id: "tone-muted", label: "Tone muted", kind: "check", words: () => toneWords() },
  { id: "supp-low", label: "Supported range from (Hz; empty: open)", kind: "optional", step: 1, range: ["out", "supp_freq"], group: "supp-freq", words: () => suppWords() },
  { id: "supp-high", label: "Supported range to (Hz; empty: open)", kind: "optional", step: 1, range: ["out", "supp_freq"], group: "supp-freq", words: () => suppWords() },
];
// The output's mixer: one field a mixer input of the port's table, its gain, empty for an
// input left out (the library silences those). One request sets the whole mix.
function mixerFields(table) {
  const out = [];
  for (let i = 0; i < ((table && table.mixerCount) || 0); i++)
    out.push({ id: "mixer-" + i, label: `Mixer input ${i} (dB; empty: silent)`, kind: "optional", step: 0.5, range: ["out", "mixer_gain"], group: "mixer", words: () => mixerWords() });
  return out;
}
function mixerWords() {
  const words = ["mixer", "out"];
  document.querySelectorAll("#ports input[id^=mixer-]").forEach(e => { if (e.value !== "") words.push(e.id.slice(6) + "=" + e.value); });
  return words;
}
function suppWords() { return ["supp-freq", val("supp-low") || "none", val("supp-high") || "none"]; }
function toneWords() {
  const on = document.getElementById("tone-on").checked;
  const words = ["tone", on ? "on" : "off", val("tone-freq"), val("tone-gain")];
  if (document.getElementById("tone-muted").checked) words.push("muted");
  return words;
}
function fieldValue(f) {
  const e = document.getElementById(f.id);
  return f.kind === "check" ? (e.checked ? "on" : "off") : e.value;
}
function sendPortField(f) {
  const e = document.getElementById(f.id), error = document.getElementById(f.id + "-error");
  if ((f.kind === "number" && e.value === "") || ((f.kind === "number" || f.kind === "optional") && !e.checkValidity())) {
    error.textContent = `${e.value || "nothing"} is not a number within ${e.min}..${e.max}`;
    return;
  }
  const value = fieldValue(f), words = f.words(value);
  // What this field's request (or its group's: the tone, the mix, the range) last sent.
  const group = f.group || (f.id.startsWith("tone-") ? "tone" : f.id);
  const before = sentWords[group];
  error.textContent = "";
  setStatus(words.join(" ") + "…");
  api("/api/request", { command: words[0], args: words.slice(1) }).then(r => {
    if (!r.ok) {
      error.textContent = r.json.output || refusal(r);
      setStatus("refused: " + words.join(" "), true);
      return;
    }
    // Made moot by a later request of the same setting, which is made instead: nothing to
    // keep or to undo.
    if (r.json.superseded) { setStatus(r.json.output); return; }
    setStatus(r.json.output.split("\n").pop());
    sentWords[group] = words;
    // Taken back by sending what the page had sent before; the page does not know the
    // value before its first change (the library does not report it).
    noteChange({ label: words.join(" "), forth: { path: "/api/request", body: { command: words[0], args: words.slice(1) } },
                 back: before !== undefined ? { path: "/api/request", body: { command: before[0], args: before.slice(1) } } : null,
                 why: "the value before the page's first change is not known to it" });
    document.body.dataset.requests = String(parseInt(document.body.dataset.requests || "0", 10) + 1);
  }).catch(err => { error.textContent = err.message; setStatus("not sent: " + err.message, true); }).then(refresh);
}
const sentWords = {};
function buildPorts(tables) {
  const box = document.getElementById("ports");
  box.textContent = "";
  const fields = PORT_FIELDS.slice();
  fields.splice(fields.findIndex(f => f.id === "loopback"), 0, ...mixerFields(tables.out));
  fields.forEach(f => {
    const label = document.createElement("label");
    label.htmlFor = f.id; label.textContent = f.label;
    const input = document.createElement("input");
    input.id = f.id;
    if (f.kind === "check") input.type = "checkbox";
    else {
      input.type = "number"; input.step = f.step;
      if (f.kind === "optional") input.placeholder = "none";
      const table = f.range && tables[f.range[0]];
      const r = table && table.ranges && table.ranges[f.range[1]];
      // A port's gain has no range in its table: the library limits it itself (+24 dB).
      input.min = r ? r.min : (f.min !== undefined ? f.min : -144);
      input.max = r ? r.max : (f.max !== undefined ? f.max : 24);
      if (f.value !== undefined) input.value = f.value;
    }
    const commit = () => sendPortField(f);
    input.addEventListener("change", commit);
    input.addEventListener("keydown", ev => { if (ev.key === "Enter") { ev.preventDefault(); commit(); } });
    const error = document.createElement("div");
    error.className = "field-error"; error.id = f.id + "-error"; error.setAttribute("role", "alert");
    box.append(label, input, error);
  });
}
function loadPorts() {
  return api("/api/ports").then(r => buildPorts(r.json)).catch(e => setStatus(e.message, true));
}
