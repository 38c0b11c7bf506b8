// SPDX-License-Identifier: MIT
// The tuning page's entry, inlined last by embed.cmake: what the page knows of the server
// (the facts, the card's state, its dynamics), how it reads them, and its start. The other
// scripts (connection, EQ plot, editor, dynamics plot, meters, trace, configuration) only
// define; this one sets the page going.
"use strict";

// The parameter map's facts (sample rate, bank cells, level floor, plot colours), from the
// server before anything else; then the card's state and its dynamics, read again after each
// action.
let facts = null, state = null, dynamics = null;

function refresh() {
  return Promise.all([api("/api/state"), api("/api/trace"), api("/api/dynamics")]).then(([s, t, d]) => {
    state = s.json;
    document.getElementById("card").textContent = `hw:${state.card}${state.emulating ? " (emulated codec)" : ""}`;
    if (state.cardError) setStatus("cannot read the card: " + state.cardError, true);
    setupEditor();
    // The chains and their bands stay the same; only the first answer fills the selectors.
    if (!document.getElementById("chain").options.length) fillChains(); else showCoeffs();
    drawLegend(); drawEnhancements(); drawTrace(t.json.entries);
    noteReload(state.reload);
    drawSnapshots(); drawUndo(); drawConfigForm();
    if (!dragging || pendingWrite) drawPlot();
    dynamics = d.ok ? d.json : null;
    if (!d.ok) document.getElementById("compressor-caption").textContent = refusal(d);
    drawDynamics();
    document.body.dataset.ready = "1";
  }).catch(e => { if (connected !== false) setStatus(e.message, true); });
}
// again: after a reconnection, when the editor's band, its errors and the selectors are the
// old server's and read afresh.
function start(again) {
  if (again) resetEditor();
  loadPorts();
  loadSchema();
  api("/api/facts").then(r => { facts = r.json; return refresh(); })
    .catch(e => setStatus(e.message, true));
  api("/api/check").then(r => drawCheck(r.json)).catch(e => setStatus(e.message, true));
}

wireEditor();
wireReload();
wireKeep();
wireReadout();
wireExports();
start();
pollLevels();
// The card may change from elsewhere (another console on the same state file, amixer): read it
// again now and then, except while a band is being dragged or written.
setInterval(() => { if (facts && connected && !dragging && !pendingWrite) refresh(); }, 5000);
let resizing = null;
window.addEventListener("resize", () => {
  clearTimeout(resizing);
  resizing = setTimeout(() => { if (state && facts) { drawPlot(); drawDynamics(); } }, 100);
});
