// SPDX-License-Identifier: MIT
// The tuning page's trace: for each action, newest first, the cells it wrote as the console
// decodes them (GET /api/trace). Inlined into the page by embed.cmake.
"use strict";

function drawTrace(entries) {
  const box = document.getElementById("trace");
  box.textContent = entries.length ? "" : "no action yet";
  entries.slice().reverse().forEach(e => {
    const div = document.createElement("div");
    div.className = "entry";
    div.dataset.number = e.number;
    const head = document.createElement("b");
    head.textContent = `#${e.number} ${e.action}: ${e.result}, ${e.writes.length} write${e.writes.length === 1 ? "" : "s"} (${e.source})`;
    div.appendChild(head);
    e.writes.forEach(w => {
      const line = document.createElement("div");
      line.className = "write";
      line.textContent = (w.refused ? "REFUSED " : "") + w.decoded;
      div.appendChild(line);
    });
    box.appendChild(div);
  });
}
