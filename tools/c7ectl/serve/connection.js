// SPDX-License-Identifier: MIT
// The tuning page's link to its server: every request (with the token and the page's own
// header), the status line, and what the page shows while the server does not answer.
// Inlined into the page by embed.cmake, like the page's other scripts.
"use strict";

const token = new URLSearchParams(location.search).get("token") || "";
// The level poll never waits for the plug-in: a server that does not answer it within this is
// taken for gone (the page says so within 2 s). Other requests can wait for a level read
// under way (up to 1.5 s), and get longer.
const POLL_MS = 1200, REQUEST_MS = 10000;
let connected = null;

// Any answer, refusals included, means the server is there; only a failed or timed-out fetch
// means it is not.
function api(path, body, within) {
  const headers = { "X-C7E-Token": token, "X-C7E-Request": "page" };
  const abort = new AbortController();
  const init = { headers: headers, signal: abort.signal };
  if (body !== undefined) {
    init.method = "POST";
    headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  const timer = setTimeout(() => abort.abort(), within || REQUEST_MS);
  return fetch(path, init).then(r => r.json().then(j => {
    clearTimeout(timer);
    setConnection(true);
    return { ok: r.ok, status: r.status, json: j };
  }), e => {
    clearTimeout(timer);
    setConnection(false);
    throw new Error("disconnected: " + (e.name === "AbortError" ? "no answer" : e.message));
  });
}
function setStatus(text, bad) {
  const s = document.getElementById("status");
  s.textContent = text; s.className = bad ? "bad" : "";
}
function setConnection(up) {
  if (up === connected) return;
  const wasDown = connected === false;
  connected = up;
  document.body.classList.toggle("offline", !up);
  document.body.dataset.connection = up ? "connected" : "disconnected";
  if (!up) {
    setStatus("disconnected: the server does not answer; retrying", true);
    // The last readings stay for reference, but nothing is live any more.
    document.querySelectorAll("#meters .meter").forEach(m => {
      m.dataset.status = "disconnected";
      const st = m.querySelector(".state");
      st.className = "state"; st.textContent = "disconnected";
    });
    return;
  }
  setStatus("connected");
  // A server started again may hold another card state: read everything again (page.js).
  if (wasDown) start();
}
function refusal(r) {
  return r.json.error || (r.json.trace ? "the library refused: " + r.json.trace.result : "refused (" + r.status + ")");
}
