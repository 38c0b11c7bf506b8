// SPDX-License-Identifier: MIT
// The biquad maths of the tuning page, at the sample rate the server gives (/api/facts):
// embed.cmake inlines this file where the page names it, and tests/c7ectl/serve/page_design_test.py
// holds it against the console's own design and response code.
"use strict";

// Magnitude of one biquad (b0 b1 b2 a1 a2, a0 = 1) in dB, as the console computes it.
function biquadDb(c, f, fs) {
  const w = 2 * Math.PI * f / fs, c1 = Math.cos(w), s1 = Math.sin(w), c2 = Math.cos(2 * w), s2 = Math.sin(2 * w);
  const nr = c[0] + c[1] * c1 + c[2] * c2, ni = -(c[1] * s1 + c[2] * s2);
  const dr = 1 + c[3] * c1 + c[4] * c2, di = -(c[3] * s1 + c[4] * s2);
  const m = Math.sqrt((nr * nr + ni * ni) / (dr * dr + di * di));
  return m > 0 && isFinite(m) ? 20 * Math.log10(m) : -200;
}
// Phase of one biquad in degrees, (-180, 180], as the console computes a chain's phase.
function biquadPhase(c, f, fs) {
  const w = 2 * Math.PI * f / fs, c1 = Math.cos(w), s1 = Math.sin(w), c2 = Math.cos(2 * w), s2 = Math.sin(2 * w);
  const nr = c[0] + c[1] * c1 + c[2] * c2, ni = -(c[1] * s1 + c[2] * s2);
  const dr = 1 + c[3] * c1 + c[4] * c2, di = -(c[3] * s1 + c[4] * s2);
  return wrapDegrees((Math.atan2(ni, nr) - Math.atan2(di, dr)) * 180 / Math.PI);
}
// Within one turn, 180 rather than -180.
function wrapDegrees(d) {
  d = d % 360;
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}
// The cookbook designs of the console (biquad_design.cpp), for the curve while dragging.
function design(type, f, g, q, fs) {
  if (type === "bypass") return [1, 0, 0, 0, 0];
  const w0 = 2 * Math.PI * f / fs, cw = Math.cos(w0), sw = Math.sin(w0), A = Math.pow(10, g / 40);
  let b0, b1, b2, a0, a1, a2;
  if (type === "peak") {
    const al = sw / (2 * q);
    [b0, b1, b2, a0, a1, a2] = [1 + al * A, -2 * cw, 1 - al * A, 1 + al / A, -2 * cw, 1 - al / A];
  } else if (type === "lowshelf" || type === "highshelf") {
    const root = Math.max(0, (A + 1 / A) * (1 / q - 1) + 2), al = sw / 2 * Math.sqrt(root), k = 2 * Math.sqrt(A) * al;
    if (type === "lowshelf")
      [b0, b1, b2, a0, a1, a2] = [A * ((A + 1) - (A - 1) * cw + k), 2 * A * ((A - 1) - (A + 1) * cw), A * ((A + 1) - (A - 1) * cw - k),
                                  (A + 1) + (A - 1) * cw + k, -2 * ((A - 1) + (A + 1) * cw), (A + 1) + (A - 1) * cw - k];
    else
      [b0, b1, b2, a0, a1, a2] = [A * ((A + 1) + (A - 1) * cw + k), -2 * A * ((A - 1) + (A + 1) * cw), A * ((A + 1) + (A - 1) * cw - k),
                                  (A + 1) - (A - 1) * cw + k, 2 * ((A - 1) - (A + 1) * cw), (A + 1) - (A - 1) * cw - k];
  } else {
    const al = sw / (2 * q), hp = type === "highpass";
    [b0, b1, b2, a0, a1, a2] = hp ? [(1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + al, -2 * cw, 1 - al]
                                  : [(1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + al, -2 * cw, 1 - al];
  }
  return [b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0];
}

if (typeof module !== "undefined") module.exports = { biquadDb: biquadDb, biquadPhase: biquadPhase, design: design };
