// SPDX-License-Identifier: MIT
// The tuning page's EQ plot: the card's chains on a log frequency axis, in dB or (a toggle)
// their phase in degrees, each chain's total response as the server computed it from all its
// bands; the chain being edited also band by band (biquad.js), with a handle on its curve for
// each designed band, dragged sideways for its frequency and up and down for its gain and
// written once let go; the band being dragged drawn with its new design; the legend with a
// check box per chain. Draws from the page's `facts` and `state` (page.js), with the plot
// colours the server gives. Inlined into the page by embed.cmake.
"use strict";

// The EQ plot's margins; its width follows the box it is drawn in, so that its text stays at
// the page's size on a phone as on a desktop.
const L = 56, R = 14, T = 14, B = 40;
let W = 860, H = 400;
// Identical curves (two flat microphones) stay apart by dash pattern and marker shape.
const DASHES = ["", "9 4", "2 3", "12 3 3 3", "6 2", "1 4", "14 4 2 4 2 4"];
const MARKERS = ["circle", "square", "triangle", "diamond", "cross", "circle", "square"];
// The chains whose check box is cleared, by id.
const hidden = {};
// Chain i's colour: the console's plot colours, from the server's facts.
const colourOf = i => facts.plotColours[i % facts.plotColours.length];

function markerPath(shape, x, y) {
  const r = 3.5;
  switch (shape) {
  case "square": return `M${x - r},${y - r}h${2 * r}v${2 * r}h${-2 * r}z`;
  case "triangle": return `M${x},${y - r - 1}L${x + r + 1},${y + r}L${x - r - 1},${y + r}z`;
  case "diamond": return `M${x},${y - r - 1}L${x + r + 1},${y}L${x},${y + r + 1}L${x - r - 1},${y}z`;
  case "cross": return `M${x - r},${y - r}L${x + r},${y + r}M${x + r},${y - r}L${x - r},${y + r}`;
  default: return `M${x - r},${y}a${r},${r} 0 1,0 ${2 * r},0a${r},${r} 0 1,0 ${-2 * r},0`;
  }
}

const xOf = f => L + (W - L - R) * Math.log10(f / 20) / Math.log10(facts.nyquistHz / 20);
// Magnitude (dB) or phase (degrees): what the plot shows.
let showPhase = false;
// The design the editor holds while a slider or a handle is dragged, else null.
function editedDesign() {
  return dragging && selectedBand() ? design(val("type"), freqValue(), num("gain"), qValue(), facts.sampleRateHz) : null;
}
const sameBand = (a, b) => a.cell === b.cell && a.section === b.section;
// A band's coefficients exactly as the card holds them (the answers' numbers carry 9 digits).
const bandCoeffs = b => b.exact ? b.exact.map(Number) : b.coeffs;
// The curves to draw: the card's (the server's totals), with the band being dragged swapped
// for its new design.
function curves(phase) {
  const sel = selectedBand(), out = [];
  const fs = facts.sampleRateHz, edit = editedDesign();
  const of = phase ? (c, f) => biquadPhase(c, f, fs) : (c, f) => biquadDb(c, f, fs);
  state.chains.forEach(ch => {
    let values = (phase ? ch.phase : ch.curve).slice();
    if (edit) {
      ch.bands.forEach(b => {
        if (sameBand(b, sel.band) && b.present)
          values = values.map((v, i) => v - of(bandCoeffs(b), state.frequencies[i]) + of(edit, state.frequencies[i]));
      });
    }
    out.push(phase ? values.map(wrapDegrees) : values);
  });
  return out;
}
// The chain being edited band by band: each present band that is not a bypass, its own
// response (the dragged one with its new design), in dB.
function bandCurves() {
  const ch = state.chains.find(c => c.id === val("chain")), sel = selectedBand();
  if (!ch || hidden[ch.id]) return [];
  const fs = facts.sampleRateHz, edit = editedDesign();
  return ch.bands.map((b, i) => ({ band: b, index: i })).filter(x => x.band.present && x.band.fit && x.band.fit.shape !== "bypass")
    .map(x => {
      const c = edit && sel && sameBand(x.band, sel.band) ? edit : bandCoeffs(x.band);
      return Object.assign(x, { db: state.frequencies.map(f => biquadDb(c, f, fs)) });
    });
}
// Where a band's handle sits: on its chain's curve, at the band's frequency.
const HANDLE_SHAPES = ["peaking", "low-shelf", "high-shelf", "high-pass", "low-pass"];
function handles(chainCurve) {
  const ch = state.chains.find(c => c.id === val("chain")), sel = selectedBand();
  if (!ch || hidden[ch.id] || showPhase) return [];
  const lim = state.limits;
  return ch.bands.map((b, i) => ({ band: b, index: i }))
    .filter(x => x.band.editable && x.band.fit && HANDLE_SHAPES.includes(x.band.fit.shape))
    .map(x => {
      const dragged = dragging && sel && sameBand(x.band, sel.band);
      const f = Math.min(lim.frequency[1], Math.max(lim.frequency[0], dragged ? freqValue() : x.band.fit.frequency));
      let k = 0;
      state.frequencies.forEach((g, i) => { if (Math.abs(Math.log(g / f)) < Math.abs(Math.log(state.frequencies[k] / f))) k = i; });
      return Object.assign(x, { f: f, db: chainCurve[k], gain: ["peaking", "low-shelf", "high-shelf"].includes(x.band.fit.shape) });
    });
}
function drawPlot() {
  const plot = document.getElementById("plot");
  clear(plot);
  [W, H] = sizeOf(plot, 0.47, 250, 400);
  const narrow = W < 560;
  const all = curves(showPhase), bands = showPhase ? [] : bandCurves();
  let lo = -24, hi = 24;
  if (showPhase) { lo = -180; hi = 180; }
  else {
    all.forEach((db, i) => { if (!hidden[state.chains[i].id]) db.forEach(v => { if (v !== null) { lo = Math.min(lo, Math.floor(v / 6) * 6); hi = Math.max(hi, Math.ceil(v / 6) * 6); } }); });
    lo = Math.max(lo, facts.levelFloorDb); hi = Math.min(hi, 48);
  }
  // A handle held keeps the scale it was taken on: its pointer's dB mean the same throughout.
  if (heldHandle) [lo, hi] = plotRange;
  plotRange = [lo, hi];
  const yOf = v => T + (H - T - B) * (hi - Math.min(hi, Math.max(lo, v))) / (hi - lo);
  const grid = svg("g", { stroke: "#e2e2de", "stroke-width": 1 }, plot);
  const marks = narrow ? [20, 100, 1000, 10000] : [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000];
  [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000].forEach(f => svg("line", { x1: xOf(f), x2: xOf(f), y1: T, y2: H - B }, grid));
  marks.forEach(f => {
    const t = svg("text", { x: xOf(f), y: H - B + 15, "text-anchor": "middle", "font-size": 11, fill: "#444" }, plot);
    t.textContent = f >= 1000 ? f / 1000 + "k" : f;
  });
  const step = showPhase ? 90 : hi - lo > 60 ? 12 : 6;
  for (let v = lo; v <= hi; v += step) {
    svg("line", { x1: L, x2: W - R, y1: yOf(v), y2: yOf(v), stroke: v === 0 ? "#999" : "#e2e2de" }, plot);
    const t = svg("text", { x: L - 6, y: yOf(v) + 4, "text-anchor": "end", "font-size": 11, fill: "#444" }, plot);
    t.textContent = (v > 0 ? "+" + v : v) + (showPhase ? "°" : "");
  }
  svg("text", { x: (L + W - R) / 2, y: H - 6, "text-anchor": "middle", "font-size": 12 }, plot).textContent = "Frequency (Hz)";
  const yl = svg("text", { x: 14, y: (T + H - B) / 2, "text-anchor": "middle", "font-size": 12, transform: `rotate(-90 14 ${(T + H - B) / 2})` }, plot);
  yl.textContent = showPhase ? "Phase (degrees)" : "Magnitude (dB)";
  svg("rect", { x: L, y: T, width: W - L - R, height: H - T - B, fill: "none", stroke: "#333" }, plot);
  // The edited chain's bands, each on its own, under the totals.
  const edited = state.chains.findIndex(c => c.id === val("chain"));
  bands.forEach(b => {
    const d = b.db.map((v, k) => (k ? "L" : "M") + xOf(state.frequencies[k]).toFixed(2) + "," + yOf(v).toFixed(2)).join("");
    svg("path", { d: d, fill: "none", stroke: colourOf(edited), "stroke-width": 1, opacity: 0.55, "stroke-dasharray": "3 3", class: "band-curve", "data-band": b.index }, plot);
  });
  state.chains.forEach((ch, i) => {
    if (hidden[ch.id]) return;
    const db = all[i];
    // A phase that wraps from +180 to -180 is no line across the plot.
    const d = db.map((v, k) => (k && !(showPhase && Math.abs(v - db[k - 1]) > 180) ? "L" : "M") + xOf(state.frequencies[k]).toFixed(2) + "," + yOf(v === null ? lo : v).toFixed(2)).join("");
    const colour = colourOf(i);
    svg("path", { d: d, fill: "none", stroke: colour, "stroke-width": 2, "stroke-dasharray": DASHES[i % DASHES.length], class: "curve", "data-chain": ch.id }, plot);
    let dots = "";
    for (let k = 8 + 5 * i; k < db.length; k += 34)
      dots += markerPath(MARKERS[i % MARKERS.length], xOf(state.frequencies[k]), yOf(db[k] === null ? lo : db[k]));
    svg("path", { d: dots, fill: MARKERS[i % MARKERS.length] === "cross" ? "none" : colour, stroke: colour, "stroke-width": 1.5, class: "markers" }, plot);
  });
  if (edited >= 0) {
    handles(all[edited]).forEach(h => {
      svg("circle", { cx: xOf(h.f).toFixed(2), cy: yOf(h.db).toFixed(2), r: 7, fill: "#fff", stroke: colourOf(edited), "stroke-width": 2.5,
                      class: "handle" + (selectedBand() && sameBand(h.band, selectedBand().band) ? " chosen" : ""), "data-band": h.index, "data-gain": h.gain ? "1" : "" }, plot);
    });
  }
  const note = document.getElementById("bands-note"), ch = state.chains[edited];
  note.textContent = showPhase || !ch ? "" : `${ch.label}: its total response, and each of its ${bands.length} designed bands on its own (dashed); ` +
    "drag a band's handle sideways for its frequency, up or down for its gain: it is written when let go";
}
function drawLegend() {
  const legend = document.getElementById("legend");
  legend.textContent = "";
  state.chains.forEach((ch, i) => {
    const label = document.createElement("label");
    const box = document.createElement("input");
    box.type = "checkbox"; box.checked = !hidden[ch.id];
    box.onchange = () => { hidden[ch.id] = !box.checked; drawPlot(); };
    const sw = svg("svg", { width: 40, height: 12 });
    const colour = colourOf(i);
    svg("line", { x1: 2, x2: 38, y1: 6, y2: 6, stroke: colour, "stroke-width": 2, "stroke-dasharray": DASHES[i % DASHES.length] }, sw);
    svg("path", { d: markerPath(MARKERS[i % MARKERS.length], 20, 6), fill: MARKERS[i % MARKERS.length] === "cross" ? "none" : colour, stroke: colour }, sw);
    label.append(box, sw, document.createTextNode(ch.label + (ch.missing ? ` (${ch.missing} cells missing)` : "")));
    legend.appendChild(label);
  });
}

// The hover readout: the pointer's frequency and dB, and each shown chain's response there
// (the curve's point nearest that frequency), as the plot is drawn.
let plotRange = [-24, 24];
// A point of the screen on the plot: inside or not, its frequency and its dB (or degrees).
function plotPoint(clientX, clientY) {
  const plot = document.getElementById("plot"), box = plot.getBoundingClientRect();
  const x = (clientX - box.left) * W / box.width, y = (clientY - box.top) * H / box.height;
  const [lo, hi] = plotRange;
  return { inside: x >= L && x <= W - R && y >= T && y <= H - B,
           f: 20 * Math.pow(facts.nyquistHz / 20, (Math.min(W - R, Math.max(L, x)) - L) / (W - L - R)),
           value: hi - (y - T) / (H - T - B) * (hi - lo) };
}
function readoutAt(clientX, clientY) {
  const out = document.getElementById("plot-readout");
  if (!state) { out.textContent = ""; return; }
  const p = plotPoint(clientX, clientY), f = p.f, unit = showPhase ? "°" : " dB";
  if (!p.inside) { out.textContent = ""; return; }
  let k = 0;
  state.frequencies.forEach((g, i) => { if (Math.abs(Math.log(g / f)) < Math.abs(Math.log(state.frequencies[k] / f))) k = i; });
  const shown = curves(showPhase).map((c, i) => [state.chains[i], c[k]]).filter(([ch, v]) => !hidden[ch.id] && v !== null)
    .map(([ch, v]) => `${ch.label} ${v >= 0 ? "+" : ""}${v.toFixed(2)}${unit}`);
  out.textContent = `${f.toFixed(0)} Hz, ${p.value >= 0 ? "+" : ""}${p.value.toFixed(1)}${unit}` +
    (shown.length ? ` · at ${state.frequencies[k].toFixed(0)} Hz: ${shown.join(", ")}` : "");
}
// A handle held: the band chosen in the editor, its frequency and gain following the pointer
// (the gain by as many dB as the pointer moved), the curve redrawn with its new design, and
// one write when it is let go: one request, one step to undo.
let heldHandle = null;
function wireHandles() {
  const plot = document.getElementById("plot");
  plot.addEventListener("pointerdown", e => {
    const h = e.target.closest ? e.target.closest(".handle") : null;
    if (!h || connected === false || pendingWrite) return;
    e.preventDefault();
    const band = document.getElementById("band");
    if (band.value !== h.dataset.band) { band.value = h.dataset.band; clearFieldErrors(); loadBand(); }
    heldHandle = { pointer: e.pointerId, from: plotPoint(e.clientX, e.clientY).value, gain: num("gain-number"), withGain: h.dataset.gain === "1" };
    plot.setPointerCapture(e.pointerId);
    dragging = true;
    drawPlot();
  });
  plot.addEventListener("pointermove", e => {
    if (!heldHandle || e.pointerId !== heldHandle.pointer) return;
    const p = plotPoint(e.clientX, e.clientY), lim = state.limits;
    document.getElementById("freq-number").value = Math.min(lim.frequency[1], Math.max(lim.frequency[0], p.f)).toFixed(0);
    syncNumbers("freq-number");
    if (heldHandle.withGain) {
      document.getElementById("gain-number").value = Math.min(lim.gain[1], Math.max(lim.gain[0], heldHandle.gain + p.value - heldHandle.from)).toFixed(1);
      syncNumbers("gain-number");
    }
    document.body.dataset.handleMoves = String(parseInt(document.body.dataset.handleMoves || "0", 10) + 1);
    drawPlot();
  });
  const letGo = e => {
    if (!heldHandle || e.pointerId !== heldHandle.pointer) return;
    heldHandle = null;
    if (plot.hasPointerCapture(e.pointerId)) plot.releasePointerCapture(e.pointerId);
    writeBand();
  };
  plot.addEventListener("pointerup", letGo);
  plot.addEventListener("pointercancel", letGo);
}
function wireReadout() {
  const plot = document.getElementById("plot");
  plot.addEventListener("mousemove", e => readoutAt(e.clientX, e.clientY));
  plot.addEventListener("mouseleave", () => { document.getElementById("plot-readout").textContent = ""; });
  document.getElementById("show-phase").addEventListener("change", e => { showPhase = e.target.checked; drawPlot(); });
  wireHandles();
}
