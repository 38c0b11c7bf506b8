// SPDX-License-Identifier: MIT
// The tuning page's SVG helpers, shared by the EQ plot (eq_plot.js) and the dynamics plots
// (dynamics_plot.js). Inlined into the page by embed.cmake.
"use strict";

function svg(tag, attrs, parent) {
  const e = document.createElementNS("http://www.w3.org/2000/svg", tag);
  for (const k in attrs) e.setAttribute(k, attrs[k]);
  if (parent) parent.appendChild(e);
  return e;
}
function clear(e) { while (e.firstChild) e.removeChild(e.firstChild); }
// The drawing size of a plot: its box's width in CSS pixels, and a height from it.
function sizeOf(plot, ratio, lo, hi) {
  const w = Math.max(240, Math.round(plot.getBoundingClientRect().width || 860));
  const h = Math.round(Math.min(hi, Math.max(lo, w * ratio)));
  plot.setAttribute("viewBox", `0 0 ${w} ${h}`);
  plot.setAttribute("height", h);
  return [w, h];
}
