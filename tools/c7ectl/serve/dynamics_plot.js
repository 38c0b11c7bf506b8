// SPDX-License-Identifier: MIT
// The tuning page's dynamics plots: the compressors' static curves and the soft clip's transfer,
// drawn from GET /api/dynamics (`dynamics`) with the page's drawing helpers (svg.js), the plot
// colours and the parameter map's facts (`facts`, page.js). Inlined into the page by embed.cmake.
"use strict";

// A square plot of output against input, with its grid, axes and the 1:1 line.
function dynamicsAxes(plot, lo, hi, step, unit, format) {
  clear(plot);
  const [w, h] = sizeOf(plot, 0.8, 220, 320);
  const l = 44, r = 10, t = 10, b = 36;
  const x = v => l + (w - l - r) * (v - lo) / (hi - lo);
  const y = v => t + (h - t - b) * (hi - Math.min(hi, Math.max(lo, v))) / (hi - lo);
  for (let v = lo; v <= hi + 1e-9; v += step) {
    svg("line", { x1: x(v), x2: x(v), y1: t, y2: h - b, stroke: "#e2e2de" }, plot);
    svg("line", { x1: l, x2: w - r, y1: y(v), y2: y(v), stroke: "#e2e2de" }, plot);
    svg("text", { x: x(v), y: h - b + 14, "text-anchor": "middle", "font-size": 11, fill: "#444" }, plot).textContent = format(v);
    svg("text", { x: l - 5, y: y(v) + 4, "text-anchor": "end", "font-size": 11, fill: "#444" }, plot).textContent = format(v);
  }
  svg("line", { x1: x(lo), y1: y(lo), x2: x(hi), y2: y(hi), stroke: "#aaa", "stroke-dasharray": "4 3" }, plot);
  svg("text", { x: (l + w - r) / 2, y: h - 5, "text-anchor": "middle", "font-size": 12 }, plot).textContent = "Input" + unit;
  const my = (t + h - b) / 2;
  svg("text", { x: 12, y: my, "text-anchor": "middle", "font-size": 12, transform: `rotate(-90 12 ${my})` }, plot).textContent = "Output" + unit;
  svg("rect", { x: l, y: t, width: w - l - r, height: h - t - b, fill: "none", stroke: "#333" }, plot);
  return [x, y];
}
// The two bands often share a curve: the low one wide and pale under the high one's dashes.
const dynamicsStyles = () => ({ low: { stroke: facts.plotColours[0], dash: "", width: 5, opacity: 0.5 },
                                high: { stroke: facts.plotColours[1], dash: "7 4", width: 2, opacity: 1 } });
const signedDb = v => (v > 0 ? "+" : "") + v.toFixed(1) + " dB";
function drawDynamics() {
  if (!dynamics) return;
  const comp = document.getElementById("compressor-plot");
  const floor = facts.compressor.table.firstDb - facts.compressor.table.stepDb;
  const top = facts.compressor.table.firstDb + facts.compressor.table.stepDb * (facts.compressor.table.points - 1);
  const [x, y] = dynamicsAxes(comp, floor, top, 12, " (dB)", v => v.toFixed(0));
  const caption = document.getElementById("compressor-caption");
  caption.textContent = "";
  const styles = dynamicsStyles();
  dynamics.compressors.forEach(c => {
    const style = styles[c.band];
    const line = document.createElement("div");
    const key = document.createElement("span");
    key.className = "key"; key.style.borderColor = style.stroke; key.style.borderTopStyle = style.dash ? "dashed" : "solid";
    key.style.borderTopWidth = Math.min(style.width, 4) + "px"; key.style.opacity = style.opacity;
    line.appendChild(key);
    if (c.problem) {
      line.append(`${c.band} band: ${c.problem}`);
      caption.appendChild(line);
      return;
    }
    // A silenced input (the gate) drops to the floor.
    const d = c.inputDb.map((v, i) => (i ? "L" : "M") + x(v).toFixed(1) + "," + y(c.outputDb[i] === null ? floor : c.outputDb[i]).toFixed(1)).join("");
    svg("path", { d: d, fill: "none", stroke: style.stroke, "stroke-width": style.width, "stroke-opacity": style.opacity, "stroke-dasharray": style.dash, class: "dyn-curve", "data-curve": c.band }, comp);
    const gate = c.outputDb.filter(v => v === null).length;
    line.append(`${c.band} band (${c.cell}): pre ${c.preGainDb === null ? "?" : signedDb(c.preGainDb)}, post ${c.postGainDb === null ? "?" : signedDb(c.postGainDb)}` +
      (gate ? `, silenced up to ${c.inputDb[gate - 1].toFixed(0)} dB` : ""));
    caption.appendChild(line);
  });
  const sw = document.createElement("div");
  sw.textContent = `Compressor switch: ${dynamics.compressorSwitch.state}` + (dynamics.enhancement ? ` · selected here: ${dynamics.enhancement}` : "");
  caption.appendChild(sw);

  const clip = dynamics.softClip;
  const plot = document.getElementById("clip-plot");
  const reach = clip.input.length ? clip.input[clip.input.length - 1] : 1;
  const step = reach <= 1 ? 0.5 : reach <= 4 ? 1 : 4;
  const [cx, cy] = dynamicsAxes(plot, -reach, reach, step, " (full scale 1)", v => (Math.abs(v) < 1e-9 ? 0 : v).toString());
  const clipCaption = document.getElementById("clip-caption");
  clipCaption.textContent = "";
  const on = dynamics.limiterSwitch.state === "on";
  if (clip.problem) {
    clipCaption.textContent = "Soft clip: " + clip.problem;
  } else {
    const d = clip.input.map((v, i) => (i ? "L" : "M") + cx(v).toFixed(1) + "," + cy(clip.output[i]).toFixed(1)).join("");
    svg("path", { d: d, fill: "none", stroke: facts.plotColours[2], "stroke-width": on ? 2.5 : 1.5, "stroke-dasharray": on ? "" : "5 4", class: "dyn-curve", "data-curve": "soft-clip" }, plot);
    clipCaption.textContent = `Soft clip: alpha ${clip.alpha.toFixed(3)}, knee at ±${(1 / clip.alpha).toFixed(2)}, output within ±${(2 * clip.inverse / 3).toFixed(2)}. `;
  }
  clipCaption.append(`Limiter switch: ${dynamics.limiterSwitch.state}` + (on ? "" : " (the soft clip is out of the path: output = input)"));
}
