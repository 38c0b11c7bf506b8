// SPDX-License-Identifier: MIT
// The tuning page's link to its server: every request (with the token and the page's own
// header), the connection indicator and, apart from it, the status line of the last action,
// and what the page shows and allows while the server does not answer: nothing to edit, no
// change sent or left waiting to land later unseen.
// Inlined into the page by embed.cmake, like the page's other scripts.
"use strict";

const token = new URLSearchParams(location.search).get("token") || "";
// The level poll never waits for the plug-in: a server that does not answer it within this is
// taken for gone (the page says so within 2 s). Other requests can wait for a level read
// under way (up to 1.5 s), and get longer.
const POLL_MS = 1200, REQUEST_MS = 10000;
let connected = null;
// The requests under way: a server found gone ends them, so no action reads "writing…" on.
const pending = new Set();

// Any answer, refusals included, means the server is there; only a failed or timed-out fetch
// means it is not.
function api(path, body, within) {
  const headers = { "X-C7E-Token": token, "X-C7E-Request": "page" };
  if (body !== undefined && connected === false)
    return Promise.reject(new Error("disconnected: not sent"));
  const abort = new AbortController();
  pending.add(abort);
  const init = { headers: headers, signal: abort.signal };
  if (body !== undefined) {
    init.method = "POST";
    headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  const timer = setTimeout(() => abort.abort(), within || REQUEST_MS);
  return fetch(path, init).then(r => r.json().then(j => {
    clearTimeout(timer);
    pending.delete(abort);
    setConnection(true);
    return { ok: r.ok, status: r.status, json: j };
  }), e => {
    clearTimeout(timer);
    pending.delete(abort);
    setConnection(false);
    throw new Error("disconnected: " + (e.name === "AbortError" ? "no answer" : e.message));
  });
}
// A download the server may refuse (409 before any selection): fetched, so that a refusal is
// said, then handed to the browser as a file.
function download(path, filename) {
  const headers = { "X-C7E-Token": token, "X-C7E-Request": "page" };
  return fetch(path, { headers: headers }).then(r => {
    setConnection(true);
    if (!r.ok) return r.json().then(j => { throw new Error(j.error || "refused (" + r.status + ")"); });
    return r.blob().then(b => {
      const a = document.createElement("a");
      a.href = URL.createObjectURL(b);
      a.download = filename;
      document.body.appendChild(a);
      a.click();
      setTimeout(() => { URL.revokeObjectURL(a.href); a.remove(); }, 0);
      return b.size;
    });
  }, e => { setConnection(false); throw new Error("disconnected: " + e.message); });
}
function setStatus(text, bad) {
  const s = document.getElementById("status");
  s.textContent = text; s.className = bad ? "bad" : "";
}
// The page's controls while the server is gone: disabled, and given back as they were.
function holdControls(hold) {
  document.querySelectorAll("main input, main select, main button").forEach(el => {
    if (hold && !el.dataset.held) { el.dataset.held = el.disabled ? "was" : "1"; el.disabled = true; }
    if (!hold && el.dataset.held) { el.disabled = el.dataset.held === "was"; delete el.dataset.held; }
  });
}
function setConnection(up) {
  if (up === connected) return;
  const wasDown = connected === false;
  connected = up;
  document.body.classList.toggle("offline", !up);
  document.body.dataset.connection = up ? "connected" : "disconnected";
  const c = document.getElementById("connection");
  c.textContent = up ? "connected" : "disconnected: the server does not answer; retrying";
  c.className = up ? "up" : "down";
  holdControls(!up);
  if (!up) {
    pending.forEach(a => a.abort());
    pending.clear();
    // The last readings stay for reference, but nothing is live any more.
    document.querySelectorAll("#meters .meter").forEach(m => {
      m.dataset.status = "disconnected";
      const st = m.querySelector(".state");
      st.className = "state"; st.textContent = "disconnected";
    });
    return;
  }
  // A server started again may hold another card state: read everything again (page.js).
  if (wasDown) { setStatus(""); start(true); }
}
function refusal(r) {
  return r.json.error || (r.json.trace ? "the library refused: " + r.json.trace.result : "refused (" + r.status + ")");
}
