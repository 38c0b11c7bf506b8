// SPDX-License-Identifier: MIT
// The tuning page's EQ plot: the card's chains on a log frequency axis in dB, the band being
// dragged drawn with its new design (biquad.js), and the legend with a check box per chain.
// Draws from the page's `facts` and `state` (page.js), with the plot colours the server gives.
// Inlined into the page by embed.cmake.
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
// The curves to draw: the card's, with the band being dragged swapped for its new design.
function curves() {
  const sel = selectedBand(), out = [];
  const fs = facts.sampleRateHz;
  const edit = dragging && sel ? design(val("type"), freqValue(), num("gain"), qValue(), fs) : null;
  state.chains.forEach(ch => {
    let db = ch.curve.slice();
    if (edit) {
      ch.bands.forEach(b => {
        if (b.cell === sel.band.cell && b.section === sel.band.section && b.present)
          db = db.map((v, i) => v - biquadDb(b.coeffs, state.frequencies[i], fs) + biquadDb(edit, state.frequencies[i], fs));
      });
    }
    out.push(db);
  });
  return out;
}
function drawPlot() {
  const plot = document.getElementById("plot");
  clear(plot);
  [W, H] = sizeOf(plot, 0.47, 250, 400);
  const narrow = W < 560;
  const all = curves();
  let lo = -24, hi = 24;
  all.forEach((db, i) => { if (!hidden[state.chains[i].id]) db.forEach(v => { if (v !== null) { lo = Math.min(lo, Math.floor(v / 6) * 6); hi = Math.max(hi, Math.ceil(v / 6) * 6); } }); });
  lo = Math.max(lo, facts.levelFloorDb); hi = Math.min(hi, 48);
  plotRange = [lo, hi];
  const yOf = v => T + (H - T - B) * (hi - Math.min(hi, Math.max(lo, v))) / (hi - lo);
  const grid = svg("g", { stroke: "#e2e2de", "stroke-width": 1 }, plot);
  const marks = narrow ? [20, 100, 1000, 10000] : [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000];
  [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000].forEach(f => svg("line", { x1: xOf(f), x2: xOf(f), y1: T, y2: H - B }, grid));
  marks.forEach(f => {
    const t = svg("text", { x: xOf(f), y: H - B + 15, "text-anchor": "middle", "font-size": 11, fill: "#444" }, plot);
    t.textContent = f >= 1000 ? f / 1000 + "k" : f;
  });
  const step = hi - lo > 60 ? 12 : 6;
  for (let v = lo; v <= hi; v += step) {
    svg("line", { x1: L, x2: W - R, y1: yOf(v), y2: yOf(v), stroke: v === 0 ? "#999" : "#e2e2de" }, plot);
    const t = svg("text", { x: L - 6, y: yOf(v) + 4, "text-anchor": "end", "font-size": 11, fill: "#444" }, plot);
    t.textContent = v > 0 ? "+" + v : v;
  }
  svg("text", { x: (L + W - R) / 2, y: H - 6, "text-anchor": "middle", "font-size": 12 }, plot).textContent = "Frequency (Hz)";
  const yl = svg("text", { x: 14, y: (T + H - B) / 2, "text-anchor": "middle", "font-size": 12, transform: `rotate(-90 14 ${(T + H - B) / 2})` }, plot);
  yl.textContent = "Magnitude (dB)";
  svg("rect", { x: L, y: T, width: W - L - R, height: H - T - B, fill: "none", stroke: "#333" }, plot);
  state.chains.forEach((ch, i) => {
    if (hidden[ch.id]) return;
    const db = all[i];
    const d = db.map((v, k) => (k ? "L" : "M") + xOf(state.frequencies[k]).toFixed(2) + "," + yOf(v === null ? lo : v).toFixed(2)).join("");
    const colour = colourOf(i);
    svg("path", { d: d, fill: "none", stroke: colour, "stroke-width": 2, "stroke-dasharray": DASHES[i % DASHES.length], class: "curve", "data-chain": ch.id }, plot);
    let dots = "";
    for (let k = 8 + 5 * i; k < db.length; k += 34)
      dots += markerPath(MARKERS[i % MARKERS.length], xOf(state.frequencies[k]), yOf(db[k] === null ? lo : db[k]));
    svg("path", { d: dots, fill: MARKERS[i % MARKERS.length] === "cross" ? "none" : colour, stroke: colour, "stroke-width": 1.5, class: "markers" }, plot);
  });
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
function readoutAt(clientX, clientY) {
  const plot = document.getElementById("plot"), box = plot.getBoundingClientRect();
  const x = (clientX - box.left) * W / box.width, y = (clientY - box.top) * H / box.height;
  const out = document.getElementById("plot-readout");
  if (x < L || x > W - R || y < T || y > H - B || !state) { out.textContent = ""; return; }
  const f = 20 * Math.pow(facts.nyquistHz / 20, (x - L) / (W - L - R));
  const [lo, hi] = plotRange;
  const db = hi - (y - T) / (H - T - B) * (hi - lo);
  let k = 0;
  state.frequencies.forEach((g, i) => { if (Math.abs(Math.log(g / f)) < Math.abs(Math.log(state.frequencies[k] / f))) k = i; });
  const shown = curves().map((c, i) => [state.chains[i], c[k]]).filter(([ch, v]) => !hidden[ch.id] && v !== null)
    .map(([ch, v]) => `${ch.label} ${v >= 0 ? "+" : ""}${v.toFixed(2)} dB`);
  out.textContent = `${f.toFixed(0)} Hz, ${db >= 0 ? "+" : ""}${db.toFixed(1)} dB` +
    (shown.length ? ` · at ${state.frequencies[k].toFixed(0)} Hz: ${shown.join(", ")}` : "");
}
function wireReadout() {
  const plot = document.getElementById("plot");
  plot.addEventListener("mousemove", e => readoutAt(e.clientX, e.clientY));
  plot.addEventListener("mouseleave", () => { document.getElementById("plot-readout").textContent = ""; });
}
