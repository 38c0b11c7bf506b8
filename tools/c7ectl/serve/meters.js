// SPDX-License-Identifier: MIT
// The tuning page's level meters: a bar and a value per channel for each meter of
// GET /api/levels, on a scale from the level readbacks' floor (the server's facts) to 0 dB,
// each read in turn or one followed alone (POST /api/meters), and the limit the library's
// settling sets, as the server measured it on the reads. Inlined into the page by embed.cmake.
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
    // Read alone, as often as the library lets it, or in turn with the others again.
    const key = div.dataset.meter, follow = document.createElement("button");
    follow.type = "button"; follow.className = "follow";
    follow.textContent = board.follow === key ? "in turn" : "follow";
    follow.title = board.follow === key ? "read every meter in turn again" : "read this meter alone";
    follow.disabled = connected === false;
    follow.onclick = () => followMeter(board.follow === key ? null : key);
    name.append(title, when, st, follow);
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
  following = board.follow;
  document.body.dataset.follow = board.follow || "";
  document.getElementById("meter-limit").textContent = meterLimit(board);
  const waiting = document.getElementById("queue");
  waiting.textContent = board.queued ? `${board.queued} request${board.queued > 1 ? "s" : ""} waiting` : "";
}
// The reads' own times, as the server measured them: a read that moves the readback (each
// in turn does) waits the library's settling; the whole input waits at every read.
const settleSeen = { out: null, in: null };
const seconds = (ms, digits) => ms === null ? "…" : (ms / 1000).toFixed(digits) + " s";
function meterLimit(board) {
  board.meters.forEach(m => {
    if (m.readMs !== null && m.status !== "failed" && (board.follow === null || m.port === "in"))
      settleSeen[m.port] = m.readMs;
  });
  const every = board.meters.map(m => m.everyMs).filter(v => v !== null);
  let text = `A read that moves the readback waits the library's settling: ${seconds(settleSeen.out, 2)} ` +
    `for the output, ${seconds(settleSeen.in, 2)} for the whole input, whose two microphones share one readback and are read one after the other (measured on the reads). `;
  if (board.follow === null) {
    text += `Read in turn, each meter is new every ${every.length ? seconds(Math.max(...every), 1) : "…"}, ` +
      "the least a round of all four can take; follow one meter to read it alone.";
  } else {
    const m = board.meters.find(x => `${x.port}-${x.processed ? "processed" : "raw"}` === board.follow);
    text += `Followed alone, ${board.follow} is new every ${m ? seconds(m.everyMs, 2) : "…"}` +
      (board.follow.startsWith("out") ? ": once its readback is in place it waits no settling." : ": the whole input settles at every read.");
  }
  return text + " The bar's mark is the peak of the last 3 s.";
}
let following = null;
function followMeter(key) {
  api("/api/meters", { follow: key }).then(r => {
    if (!r.ok) { setStatus("meters: " + refusal(r), true); return; }
    following = r.json.follow;
    document.body.dataset.follow = following || "";
  }).catch(e => setStatus(e.message, true));
}
// Faster while a meter is followed (it is new about every 0.05 s), slower while the server
// does not answer.
function pollLevels() {
  api("/api/levels", undefined, POLL_MS).then(r => drawMeters(r.json)).catch(() => {})
    .then(() => setTimeout(pollLevels, connected === false ? 500 : following ? 100 : 250));
}
