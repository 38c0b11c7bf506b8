// SPDX-License-Identifier: MIT
// The tuning page's band editor: a chain and a band, its type, frequency, gain and Q (sliders
// on a log scale beside number boxes), written through POST /api/band once a slider is let go,
// with a refusal shown beside the field it names. Works on the page's `facts` and `state`
// (page.js). Inlined into the page by embed.cmake.
"use strict";

// While a slider is held the plot draws the band's new design (eq_plot.js); until the card's
// answer to a write is back the page's own reads of the card wait.
let dragging = false, pendingWrite = false;

// Editor controls: the frequency and Q sliders run on a log scale.
const val = id => document.getElementById(id).value;
const num = id => parseFloat(document.getElementById(id).value);
const logSlider = (pos, lo, hi) => lo * Math.pow(hi / lo, pos / 1000);
const sliderOf = (v, lo, hi) => Math.round(1000 * Math.log(v / lo) / Math.log(hi / lo));
const freqValue = () => parseFloat(document.getElementById("freq-number").value);
const qValue = () => parseFloat(document.getElementById("q-number").value);
function selectedBand() {
  if (!state) return null;
  const ch = state.chains.find(c => c.id === val("chain"));
  if (!ch) return null;
  const index = parseInt(val("band"), 10);
  return ch.bands[index] ? { chain: ch, index: index, band: ch.bands[index] } : null;
}
function fillChains() {
  const sel = document.getElementById("chain"), keep = sel.value;
  sel.textContent = "";
  state.chains.forEach(ch => { if (ch.bands.some(b => b.editable)) sel.add(new Option(ch.label, ch.id)); });
  if (keep) sel.value = keep;
  fillBands(true);
}
function fillBands(keep) {
  const sel = document.getElementById("band"), old = sel.value;
  const ch = state.chains.find(c => c.id === val("chain"));
  sel.textContent = "";
  if (!ch) return;
  // The cell first: on a narrow screen the end of the text is what a select cuts off.
  ch.bands.forEach((b, i) => { if (b.editable) sel.add(new Option(`${b.cell}${facts.eq.dynamic.banks.includes(b.cell) ? "[" + b.section + "]" : ""} · ${i}: ${b.role}`, i)); });
  if (keep && old !== "" && [...sel.options].some(o => o.value === old)) { sel.value = old; showCoeffs(); }
  else loadBand();
}
const SHAPES = { "peaking": "peak", "low-shelf": "lowshelf", "high-shelf": "highshelf", "high-pass": "highpass", "low-pass": "lowpass", "bypass": "bypass" };
function showCoeffs() {
  const sel = selectedBand();
  const names = ["b0", "b1", "b2", "a1", "a2"];
  document.getElementById("coeffs").textContent = sel ? "on the card: " + (sel.band.fit ? sel.band.fit.text + ": " : "") + sel.band.coeffs.map((v, i) => names[i] + "=" + v.toFixed(6)).join(" ") : "";
  document.getElementById("words").textContent = sel && sel.band.exact ? "words: " + cellWords(sel.band.exact.map(Number)) : "";
  // The raw fields start from the card's band, exactly.
  if (sel && sel.band.exact && val("type") !== "raw") RAW.forEach((n, i) => { document.getElementById("raw-" + n).value = sel.band.exact[i]; });
}
// The boxes as the last band load left them: what a bypass band (which holds no frequency)
// goes back to after a refusal.
let loaded = null;
// A newly chosen band: the editor starts from the design the card's band fits.
function loadBand() {
  const sel = selectedBand();
  showCoeffs();
  if (!sel || !sel.band.fit || !(sel.band.fit.shape in SHAPES)) { enableFields(); return; }
  const f = sel.band.fit, lim = state.limits;
  document.getElementById("type").value = SHAPES[f.shape];
  if (f.shape !== "bypass") {
    const clamp = (v, r) => Math.min(r[1], Math.max(r[0], v));
    document.getElementById("freq-number").value = clamp(f.frequency, lim.frequency).toFixed(0);
    document.getElementById("q-number").value = clamp(f.q, lim.q).toFixed(2);
    document.getElementById("gain-number").value = clamp(f.gain, lim.gain).toFixed(1);
  } else if (loaded) {
    ["freq-number", "q-number", "gain-number"].forEach(id => { document.getElementById(id).value = loaded[id]; });
  }
  ["freq-number", "q-number", "gain-number"].forEach(syncNumbers);
  loaded = {};
  ["freq-number", "q-number", "gain-number"].forEach(id => { loaded[id] = val(id); });
  enableFields();
}
// A bypass band has no frequency, gain or Q; a pass filter has no gain; raw coefficients
// have their own five fields.
function enableFields() {
  const type = val("type");
  document.getElementById("raw-row").hidden = type !== "raw";
  if (type === "raw") { ["freq", "q", "gain"].forEach(id => { [id, id + "-number"].forEach(el => { const e = document.getElementById(el); if (e.dataset.held) e.dataset.held = "was"; else e.disabled = true; }); }); return; }
  const off = { freq: type === "bypass", q: type === "bypass", gain: !["peak", "lowshelf", "highshelf"].includes(type) };
  for (const id in off) {
    [id, id + "-number"].forEach(el => {
      const e = document.getElementById(el);
      // Held while the server is gone: what it gets back then, not now.
      if (e.dataset.held) e.dataset.held = off[id] ? "was" : "1";
      else e.disabled = off[id];
    });
  }
}
function syncNumbers(from) {
  const lim = state.limits;
  if (from === "freq") document.getElementById("freq-number").value = logSlider(num("freq"), lim.frequency[0], lim.frequency[1]).toFixed(0);
  if (from === "q") document.getElementById("q-number").value = logSlider(num("q"), lim.q[0], lim.q[1]).toFixed(2);
  if (from === "gain") document.getElementById("gain-number").value = num("gain").toFixed(1);
  if (from === "freq-number") document.getElementById("freq").value = sliderOf(freqValue(), lim.frequency[0], lim.frequency[1]);
  if (from === "q-number") document.getElementById("q").value = sliderOf(qValue(), lim.q[0], lim.q[1]);
  if (from === "gain-number") document.getElementById("gain").value = num("gain-number");
}
// Where a refusal belongs: the server names the member it refuses.
const FIELD_OF = { frequency: "freq", gain: "gain", q: "q", type: "type", band: "band", chain: "band" };
function fieldOf(message) {
  const m = /"(\w+)"/.exec(message || "");
  if (m && m[1] in FIELD_OF) return FIELD_OF[m[1]];
  return /band type/.test(message || "") ? "type" : "band";
}
function clearFieldErrors() {
  document.querySelectorAll(".field-error").forEach(e => { e.textContent = ""; });
}
function writeBand() {
  const sel = selectedBand();
  if (!sel) return;
  clearFieldErrors();
  enableFields();
  dragging = true; // keep the dragged curve until the card's comes back
  pendingWrite = true;
  const body = { chain: sel.chain.id, band: sel.index, type: val("type") };
  if (body.type === "raw") body.coeffs = RAW.map(n => parseFloat(val("raw-" + n)));
  else if (body.type !== "bypass") { body.frequency = freqValue(); body.q = qValue(); }
  if (body.type === "peak" || body.type.endsWith("shelf")) body.gain = num("gain-number");
  let refused = false;
  setStatus("writing…");
  api("/api/band", body).then(r => {
    // The write's own answer says what the card holds now; the next poll need not.
    if (r.json.band) sel.chain.bands[sel.index] = r.json.band;
    showCoeffs();
    if (r.ok && r.json.superseded) { setStatus("superseded: a later write of this band was made instead"); return; }
    if (r.ok && r.json.previous && r.json.previous.present)
      noteChange({ label: `${sel.chain.label} band ${sel.index} ${body.type}`, forth: { path: "/api/band", body: body },
                   back: { path: "/api/band", body: { chain: body.chain, band: body.band, type: "raw", coeffs: r.json.previous.exact.map(Number) } } });
    if (r.ok) { setStatus("written: " + (r.json.band && r.json.band.fit ? r.json.band.fit.text : "")); return; }
    refused = true;
    const why = refusal(r);
    document.getElementById((body.type === "raw" ? "raw" : fieldOf(r.json.error)) + "-error").textContent = why;
    setStatus("refused: " + why, true);
  }).catch(e => setStatus("not written: " + e.message, true))
    .then(() => refresh())
    .then(() => {
      dragging = false; pendingWrite = false;
      // A refused value is not what the card holds: the editor shows the card again.
      if (refused) loadBand();
      drawPlot();
      document.body.dataset.writes = (parseInt(document.body.dataset.writes || "0", 10) + 1).toString();
    });
}
function setupEditor() {
  const lim = state.limits;
  const gain = document.getElementById("gain");
  gain.min = lim.gain[0]; gain.max = lim.gain[1];
  const gn = document.getElementById("gain-number");
  gn.min = lim.gain[0]; gn.max = lim.gain[1];
  if (gn.value === "") { gn.value = 0; gain.value = 0; }
  const fn = document.getElementById("freq-number");
  fn.min = lim.frequency[0]; fn.max = lim.frequency[1];
  if (fn.value === "") { fn.value = 1000; syncNumbers("freq-number"); }
  const qn = document.getElementById("q-number");
  qn.min = lim.q[0]; qn.max = lim.q[1];
  if (qn.value === "") { qn.value = 1; syncNumbers("q-number"); }
}
// Redraw while a slider moves; write once it is let go.
function wireEditor() {
  ["freq", "gain", "q"].forEach(id => {
    const slider = document.getElementById(id);
    slider.addEventListener("input", () => { dragging = true; syncNumbers(id); drawPlot(); });
    slider.addEventListener("change", () => { syncNumbers(id); writeBand(); });
    const box = document.getElementById(id + "-number");
    // Enter commits as leaving the field does, once for the same value.
    const commit = () => {
      if (box.value === box.dataset.committed) return;
      box.dataset.committed = box.value;
      syncNumbers(id + "-number"); writeBand();
    };
    box.addEventListener("change", commit);
    box.addEventListener("keydown", e => { if (e.key === "Enter") { e.preventDefault(); commit(); } });
    box.addEventListener("input", () => { delete box.dataset.committed; });
  });
  RAW.forEach(n => {
    const e = document.getElementById("raw-" + n);
    e.addEventListener("change", () => { if (val("type") === "raw") writeBand(); });
    e.addEventListener("keydown", ev => { if (ev.key === "Enter" && val("type") === "raw") { ev.preventDefault(); writeBand(); } });
  });
  document.getElementById("type").addEventListener("change", writeBand);
  document.getElementById("chain").addEventListener("change", () => { clearFieldErrors(); fillBands(false); });
  document.getElementById("band").addEventListener("change", () => { clearFieldErrors(); loadBand(); });
  document.getElementById("chain").addEventListener("change", drawChainBypass);
  // The handles and the band curves are the chain's being edited.
  ["chain", "band"].forEach(id => document.getElementById(id).addEventListener("change", () => { if (state && facts) drawPlot(); }));
  document.getElementById("chain-bypass").onclick = toggleChainBypass;
}
// A server met again: the band, its errors and the choices are read from it afresh.
function resetEditor() {
  clearFieldErrors();
  loaded = null;
  dragging = false; pendingWrite = false;
  document.getElementById("chain").textContent = "";
  document.getElementById("band").textContent = "";
  document.getElementById("coeffs").textContent = "";
}
// The raw coefficients' fields, and the cell's 5.23 words as the card holds them (b0 b1 b2,
// then a1 and a2 negated, most significant byte first).
const RAW = ["b0", "b1", "b2", "a1", "a2"];
function cellWords(c) {
  return [c[0], c[1], c[2], -c[3], -c[4]].map(v => {
    // 5.23 in the low 28 bits of the word, as the DSP reads it.
    const w = (Math.round(v * 8388608) & 0x0FFFFFFF) >>> 0;
    return w.toString(16).toUpperCase().padStart(8, "0");
  }).join(" ");
}

// Per chain: its bands written as bypass biquads, each through set_iir_band, and what they
// held kept (exactly) so that the chain can be given back, band by band, as raw writes.
const bypassed = {};
function drawChainBypass() {
  const id = val("chain"), b = document.getElementById("chain-bypass");
  b.textContent = bypassed[id] ? "Restore this chain" : "Bypass this chain";
  document.getElementById("chain-note").textContent = bypassed[id] ? `${bypassed[id].length} bands bypassed; restore writes them back as they were` : "";
}
function toggleChainBypass() {
  const ch = state.chains.find(c => c.id === val("chain"));
  if (!ch) return;
  const kept = bypassed[ch.id];
  const bands = kept || ch.bands.map((b, i) => ({ band: i, exact: b.exact, editable: b.editable })).filter(b => b.editable);
  setStatus((kept ? "restoring " : "bypassing ") + ch.label + "…");
  bands.reduce((p, b) => p.then(() => api("/api/band", kept
      ? { chain: ch.id, band: b.band, type: "raw", coeffs: b.exact.map(Number) }
      : { chain: ch.id, band: b.band, type: "bypass" })
    .then(r => { if (!r.ok) throw new Error(`band ${b.band}: ${refusal(r)}`); })), Promise.resolve())
    .then(() => {
      if (kept) delete bypassed[ch.id]; else bypassed[ch.id] = bands;
      setStatus((kept ? "restored " : "bypassed ") + ch.label);
      document.body.dataset.bypasses = String(parseInt(document.body.dataset.bypasses || "0", 10) + 1);
    }).catch(e => setStatus("chain not " + (kept ? "restored" : "bypassed") + ": " + e.message, true))
    .then(() => { drawChainBypass(); refresh(); });
}
