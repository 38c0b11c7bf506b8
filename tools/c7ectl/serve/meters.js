// SPDX-License-Identifier: MIT
// The tuning page's level meters: a bar and a value per channel for each meter of
// GET /api/levels, polled four times a second, on a scale from the level readbacks' floor
// (the server's facts) to 0 dB. Inlined into the page by embed.cmake.
"use strict";

// The meters' scale: the level readbacks' floor (the bar's empty end: what a silent readback
// reads) to 0 dB, a tick every 12 dB.
const METER_TICK_DB = 12, METER_LABEL_DB = 24;
const meterPercent = (v, floor) => Math.max(0, Math.min(100, (v - floor) / -floor * 100));
function meterScale(floor) {
  const row = document.createElement("div");
  row.className = "chan";
  const scale = document.createElement("div");
  scale.className = "scale";
  for (let v = floor; v <= 0; v += METER_TICK_DB) {
    const tick = document.createElement("span");
    tick.className = "tick";
    tick.style.left = meterPercent(v, floor) + "%";
    scale.appendChild(tick);
    if (v % METER_LABEL_DB) continue;
    const label = document.createElement("span");
    label.className = "label" + (v === floor ? " first" : v === 0 ? " last" : "");
    label.style.left = meterPercent(v, floor) + "%";
    label.textContent = v === 0 ? "0 dB" : v;
    scale.appendChild(label);
  }
  row.append(document.createElement("span"), scale, document.createElement("span"));
  return row;
}
const METER_NAMES = { out: "Output", in: "Input" };
// The highest reading of each channel, held for PEAK_HOLD_MS and then let go to the reading.
const PEAK_HOLD_MS = 3000, peaks = {};
function heldPeak(key, v) {
  const now = Date.now(), p = peaks[key];
  if (v !== null && (!p || v >= p.db || now - p.at > PEAK_HOLD_MS)) peaks[key] = { db: v, at: now };
  return peaks[key] || null;
}
const clock = ms => new Date(ms).toTimeString().slice(0, 8) + "." + String(new Date(ms).getMilliseconds()).padStart(3, "0").slice(0, 1);
function drawMeters(board) {
  // The scale comes with the facts, the page's first request.
  if (!facts) return;
  const floor = facts.levelFloorDb;
  const box = document.getElementById("meters");
  box.textContent = "";
  board.meters.forEach(m => {
    const div = document.createElement("div");
    div.className = "meter";
    div.dataset.meter = m.port + "-" + (m.processed ? "processed" : "raw");
    div.dataset.status = m.status;
    const name = document.createElement("div");
    name.className = "name";
    const title = document.createElement("span");
    title.textContent = `${METER_NAMES[m.port]} ${m.processed ? "processed" : "unprocessed"}`;
    const st = document.createElement("span");
    st.className = "state " + m.status;
    const held = m.status === "live" && m.ageMs > 1500;
    st.textContent = m.status === "failed" ? "failed: " + m.message : held ? `held ${(m.ageMs / 1000).toFixed(1)} s` : m.status;
    if (!board.running && m.status !== "failed") st.textContent = "paused";
    // When the reading was made (the answer's age of it, on this page's clock).
    const when = document.createElement("small");
    when.className = "when";
    when.textContent = m.reads && m.ageMs !== null ? "read " + clock(Date.now() - m.ageMs) : "";
    name.append(title, when, st);
    div.appendChild(name);
    (m.channels.length ? m.channels : [null]).forEach((v, ch) => {
      const row = document.createElement("div");
      row.className = "chan";
      const label = document.createElement("span");
      label.textContent = `ch ${ch}`;
      const bar = document.createElement("div");
      bar.className = "bar";
      const fill = document.createElement("div");
      fill.className = "fill";
      fill.style.width = v === null ? "0" : meterPercent(v, floor) + "%";
      bar.appendChild(fill);
      const p = heldPeak(div.dataset.meter + ch, v);
      if (p) {
        const mark = document.createElement("span");
        mark.className = "peak";
        mark.style.left = `calc(${meterPercent(p.db, floor)}% - 2px)`;
        mark.title = `peak ${p.db.toFixed(1)} dB`;
        mark.dataset.db = p.db;
        bar.appendChild(mark);
      }
      for (let t = floor + METER_TICK_DB; t < 0; t += METER_TICK_DB) {
        const tick = document.createElement("span");
        tick.className = "tick";
        tick.style.left = meterPercent(t, floor) + "%";
        bar.appendChild(tick);
      }
      const value = document.createElement("span");
      value.className = "value";
      value.textContent = v === null ? "—" : `${v.toFixed(1)} dB`;
      row.append(label, bar, value);
      div.appendChild(row);
    });
    div.appendChild(meterScale(floor));
    box.appendChild(div);
  });
}
// Faster while the server answers.
function pollLevels() {
  api("/api/levels", undefined, POLL_MS).then(r => drawMeters(r.json)).catch(() => {})
    .then(() => setTimeout(pollLevels, connected === false ? 500 : 250));
}
