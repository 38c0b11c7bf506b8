#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# c7ectl serve refuses what it must, and a refused request leaves the card as it was: the
# emulator's state file and the action trace are compared before and after every case.
# Usage: refusals_test.py C7ECTL CONFIG EMULATOR_ALSA_CONFIG
import json
import socket
import sys

from serve_support import Server

# The bound a failing case is given to show itself (every answer here is at once).
GIVE_UP_S = 10
# What the page's own POSTs carry (a browser adds Sec-Fetch-Site on the loopback).
JSON = {"Content-Type": "application/json", "Sec-Fetch-Site": "same-origin"}
SAME = {"Sec-Fetch-Site": "same-origin"}
PEAK = {"chain": "speaker", "band": 2, "type": "peak", "frequency": 1000, "gain": 6, "q": 1}


def band(**change):
    body = dict(PEAK)
    body.update(change)
    return json.dumps(body)


# name, method, path, body, extra headers, Host override, expected status
CASES = [
    ("unknown path", "GET", "/nothing", None, {}, None, 404),
    ("unknown api path", "POST", "/api/nothing", "{}", JSON, None, 404),
    ("path traversal", "GET", "/../../../etc/passwd", None, {}, None, 404),
    ("encoded traversal", "GET", "/%2e%2e/%2e%2e/etc/passwd", None, {}, None, 404),
    ("page file name", "GET", "/page.html", None, {}, None, 404),
    ("bad JSON", "POST", "/api/band", "{\"chain\": ", JSON, None, 400),
    ("JSON not an object", "POST", "/api/band", "[1, 2]", JSON, None, 400),
    ("duplicate key", "POST", "/api/enhancement", '{"name":"music","name":"flat"}', JSON, None,
     400),
    ("frequency above range", "POST", "/api/band", band(frequency=100000), JSON, None, 400),
    ("frequency not a number", "POST", "/api/band", band(frequency="1k"), JSON, None, 400),
    ("gain above range", "POST", "/api/band", band(gain=60), JSON, None, 400),
    ("q zero", "POST", "/api/band", band(q=0), JSON, None, 400),
    ("shelf slope too steep", "POST", "/api/band", band(type="lowshelf", q=10, gain=24), JSON,
     None, 400),
    ("unknown band type", "POST", "/api/band", band(type="notch"), JSON, None, 400),
    ("unknown chain", "POST", "/api/band", band(chain="woofer"), JSON, None, 400),
    ("band beyond the chain", "POST", "/api/band", band(band=99), JSON, None, 400),
    ("negative band", "POST", "/api/band", band(band=-1), JSON, None, 400),
    ("pass filter is not a band", "POST", "/api/band", band(band=22), JSON, None, 400),
    ("unknown enhancement", "POST", "/api/enhancement", '{"name":"loud"}', JSON, None, 400),
    ("enhancement name not a string", "POST", "/api/enhancement", '{"name":3}', JSON, None, 400),
    ("unknown band member", "POST", "/api/band", band(gian=6), JSON, None, 400),
    ("unknown enhancement member", "POST", "/api/enhancement", '{"name":"music","now":true}',
     JSON, None, 400),
    ("oversized body", "POST", "/api/band", '{"pad":"' + "x" * 40000 + '"}', JSON, None, 413),
    ("form post", "POST", "/api/enhancement", "name=music",
     dict(SAME, **{"Content-Type": "application/x-www-form-urlencoded"}), None, 415),
    ("text/plain post", "POST", "/api/enhancement", '{"name":"music"}',
     dict(SAME, **{"Content-Type": "text/plain"}), None, 415),
    ("no content type", "POST", "/api/enhancement", '{"name":"music"}', SAME, None, 415),
    ("post with no proof of origin", "POST", "/api/enhancement", '{"name":"music"}',
     {"Content-Type": "application/json"}, None, 403),
    ("post from another site", "POST", "/api/band", band(),
     {"Content-Type": "application/json", "Sec-Fetch-Site": "cross-site"}, None, 403),
    ("post from a sibling site", "POST", "/api/band", band(),
     {"Content-Type": "application/json", "Sec-Fetch-Site": "same-site"}, None, 403),
    ("meter followed from another site", "POST", "/api/meters", '{"follow":"in-raw"}',
     {"Content-Type": "application/json", "Sec-Fetch-Site": "cross-site"}, None, 403),
    ("meter not one of the four", "POST", "/api/meters", '{"follow":"in"}', JSON, None, 400),
    ("empty origin", "POST", "/api/enhancement", '{"name":"music"}', dict(JSON, Origin=""),
     None, 403),
    ("empty origin reading", "GET", "/api/state", None, {"Origin": ""}, None, 403),
    ("dynamics read from another site", "GET", "/api/dynamics", None,
     {"Origin": "http://attacker.example"}, None, 403),
    # The meters' poll starts the level cycle, which writes the readback routing.
    ("meters from an <img> elsewhere", "GET", "/api/levels", None,
     {"Sec-Fetch-Site": "cross-site"}, None, 403),
    ("meters without the request header", "GET", "/api/levels", None, SAME, None, 403),
    ("meters with no proof of origin", "GET", "/api/levels", None, {"X-C7E-Request": "1"}, None,
     403),
    ("meters from another origin", "GET", "/api/levels", None,
     {"X-C7E-Request": "1", "Origin": "http://evil.example"}, None, 403),
    ("foreign origin", "POST", "/api/enhancement", '{"name":"music"}',
     dict(JSON, Origin="http://evil.example"), None, 403),
    ("foreign origin reading", "GET", "/api/state", None, {"Origin": "http://evil.example"}, None,
     403),
    ("null origin", "POST", "/api/enhancement", '{"name":"music"}', dict(JSON, Origin="null"),
     None, 403),
    ("rebound host name", "POST", "/api/enhancement", '{"name":"music"}', JSON,
     "evil.example:PORT", 403),
    ("host on another port", "GET", "/", None, {}, "127.0.0.1:1", 403),
    ("no host", "GET", "/api/state", None, {}, "", 403),
    ("foreign origin reading the facts", "GET", "/api/facts", None,
     {"Origin": "http://evil.example"}, None, 403),
]


# Framing the server must not read two ways, sent as raw bytes: a header that may come once
# twice (its checks would read one, a next hop the other; two lengths would leave the rest to be
# read as a next request) is 400, a transfer coding other than chunked alone 501, each at once
# and with the connection closed after the answer (nothing after it read as a next request).
# HP stands for the server's host:port.
ENHANCE = ("POST /api/enhancement HTTP/1.1\r\nHost: HP\r\nOrigin: http://HP\r\n"
           "Content-Type: application/json\r\n")
MUSIC = '{"name":"music"}'
GET_CHECK = "GET /api/check HTTP/1.1\r\nHost: HP\r\n"
HIDDEN = ENHANCE + f"Content-Length: {len(MUSIC)}\r\n\r\n{MUSIC}"
# name, request, expected status
FRAMING = [
    ("two differing lengths", ENHANCE + f"Content-Length: {len(MUSIC)}\r\nContent-Length: 0\r\n"
     f"\r\n{MUSIC}", 400),
    ("two equal lengths, one in lower case", ENHANCE + f"Content-Length: {len(MUSIC)}\r\n"
     f"content-length: {len(MUSIC)}\r\n\r\n{MUSIC}", 400),
    ("a length that hides a request", GET_CHECK + f"Content-Length: 0\r\nContent-Length: "
     f"{len(HIDDEN)}\r\n\r\n{HIDDEN}", 400),
    ("two hosts", GET_CHECK + "Host: evil.example\r\n\r\n", 400),
    ("two origins", GET_CHECK + "Origin: http://HP\r\nOrigin: http://evil.example\r\n\r\n", 400),
    ("two origins, the foreign first", ENHANCE.replace("Origin: http://HP", "Origin: http://evil."
     "example") + f"Origin: http://HP\r\nContent-Length: {len(MUSIC)}\r\n\r\n{MUSIC}", 400),
    ("identity coding", GET_CHECK + "Transfer-Encoding: identity\r\n\r\n", 501),
    ("gzip under chunked", ENHANCE + "Transfer-Encoding: gzip, chunked\r\n\r\n"
     f"{len(MUSIC):x}\r\n{MUSIC}\r\n0\r\n\r\n", 501),
    ("codings in two headers", ENHANCE + "Transfer-Encoding: gzip\r\n"
     "Transfer-Encoding: chunked\r\n\r\n", 501),
    ("chunked twice", ENHANCE + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n"
     f"\r\n{len(MUSIC):x}\r\n{MUSIC}\r\n0\r\n\r\n", 501),
]


def exchange(server, request):
    """Sends `request` and reads until the server closes: every status line it answered with,
    and whether it closed (False when it kept the connection open past GIVE_UP_S)."""
    conn = socket.create_connection(("127.0.0.1", server.port), timeout=GIVE_UP_S)
    conn.sendall(request.replace("HP", server.hostport).encode())
    data = b""
    closed = True
    try:
        while chunk := conn.recv(65536):
            data += chunk
    except socket.timeout:
        closed = False
    except ConnectionResetError:
        pass
    conn.close()
    statuses = [int(line.split()[1]) for line in data.split(b"\r\n")
                if line.startswith(b"HTTP/1.1 ")]
    return statuses, closed


def run_framing(server):
    failures = []
    for name, request, expected in FRAMING:
        before = snapshot(server)
        statuses, closed = exchange(server, request)
        after = snapshot(server)
        problems = []
        if statuses != [expected]:
            problems.append(f"answered {statuses}, expected [{expected}]")
        if not closed:
            problems.append("the connection was kept open")
        if after != before:
            problems.append("the card changed or an action was traced")
        if problems:
            failures.append(f"{name}: " + "; ".join(problems))
    # Chunked alone, in any case, is read as always.
    statuses, _ = exchange(server, ENHANCE + "Transfer-Encoding: Chunked\r\nConnection: close"
                           f"\r\n\r\n{len(MUSIC):x}\r\n{MUSIC}\r\n0\r\n\r\n")
    if statuses != [200]:
        failures.append(f"a chunked body: answered {statuses}")
    return failures


def snapshot(server):
    _, trace = server.api("GET", "/api/trace")
    return server.cells(), len(trace["entries"])


def run_cases(server):
    failures = []
    for name, method, path, body, headers, host, expected in CASES:
        before = snapshot(server)
        if host is not None:
            host = host.replace("PORT", str(server.port))
        status, payload = server.request(method, path, body, headers, host)
        after = snapshot(server)
        problems = []
        if status != expected:
            problems.append(f"status {status}, expected {expected}: {payload[:200]!r}")
        if status >= 400:
            try:
                if "error" not in json.loads(payload):
                    problems.append("no error message in the body")
            except ValueError:
                problems.append(f"the body is not JSON: {payload[:100]!r}")
        if after[0] != before[0]:
            changed = [k for k in after[0] if after[0][k] != before[0].get(k)]
            problems.append(f"the card changed: {changed}")
        if after[1] != before[1]:
            problems.append("an action was traced")
        if problems:
            failures.append(f"{name}: " + "; ".join(problems))
    return failures


def run_accepted(server):
    """The same server does take well-formed requests from its own page."""
    failures = []
    status, body = server.request("POST", "/api/enhancement", '{"name":"music"}',
                                  dict(JSON, Origin=f"http://{server.hostport}"))
    if status != 200:
        failures.append(f"same-origin enhancement: status {status} {body[:200]!r}")
    status, body = server.request("POST", "/api/band", band(), JSON,
                                  host=f"localhost:{server.port}")
    if status != 200:
        failures.append(f"band via localhost: status {status} {body[:200]!r}")
    for label, headers in [("Sec-Fetch-Site", dict(SAME, **{"X-C7E-Request": "page"})),
                           ("Origin", {"X-C7E-Request": "page",
                                       "Origin": f"http://{server.hostport}"})]:
        status, body = server.request("GET", "/api/levels", None, headers)
        if status != 200 or "meters" not in json.loads(body):
            failures.append(f"meters with {label}: status {status} {body[:200]!r}")
    return failures


def run_token(c7ectl, config):
    """Off the loopback address every request needs the printed token."""
    failures = []
    server = Server(c7ectl, config, listen="0.0.0.0:0")
    try:
        if len(server.token) != 32:
            failures.append(f"token {server.token!r} is not 128 bits of hex")
        # A wildcard bind shows the machine's own addresses, which another machine can open.
        hosts = [u[len("http://"):].rsplit(":", 1)[0] for u in server.urls]
        if "127.0.0.1" not in hosts or "0.0.0.0" in hosts or len(set(hosts)) != len(hosts):
            failures.append(f"the wildcard bind printed {server.urls}")
        before = server.cells()
        for label, headers, path in [
            ("no token", {}, "/"),
            ("no token, api", {}, "/api/state"),
            ("no token, facts", {}, "/api/facts"),
            ("wrong token", {"X-C7E-Token": "0" * 32}, "/api/state"),
            ("token cut short", {"X-C7E-Token": server.token[:-1]}, "/api/state"),
        ]:
            status, _ = server.request("GET", path, None, headers)
            if status != 403:
                failures.append(f"{label}: status {status}, expected 403")
        status, _ = server.request("POST", "/api/enhancement", '{"name":"music"}', JSON)
        if status != 403:
            failures.append(f"post without token: status {status}, expected 403")
        if server.cells() != before:
            failures.append("a request without the token changed the card")
        status, _ = server.request("GET", "/?token=" + server.token)
        if status != 200:
            failures.append(f"page with the token: status {status}")
        status, _ = server.api("POST", "/api/enhancement", {"name": "music"})
        if status != 200:
            failures.append(f"post with the token: status {status}")
        # Off the loopback a browser sends no Sec-Fetch-Site, nor Origin on a GET: the token in
        # its header is the page's proof; in the query (a link, an <img>) it is not.
        page = {"X-C7E-Request": "page"}
        status, _ = server.request("GET", "/api/levels", None,
                                   dict(page, **{"X-C7E-Token": server.token}))
        if status != 200:
            failures.append(f"meters with the token header: status {status}")
        status, _ = server.request("GET", "/api/levels?token=" + server.token, None, page)
        if status != 403:
            failures.append(f"meters with the token in the query: status {status}, expected 403")
    finally:
        server.stop()
    return failures


def run_card_trace(c7ectl, config, alsa_config):
    """On a card named with --card (here the emulated one reached through its ALSA
    configuration, so that the console does not know it) the trace lists the cells that
    changed."""
    failures = []
    server = Server(c7ectl, config, card="emu", env={"ALSA_CONFIG_PATH": alsa_config})
    try:
        status, state = server.api("GET", "/api/state")
        if status != 200 or state["emulating"]:
            failures.append(f"card emu: status {status}, emulating {state.get('emulating')}")
        status, answer = server.api("POST", "/api/enhancement", {"name": "music"})
        cells = [w["cell"] for w in answer.get("trace", {}).get("writes", [])]
        if status != 200 or answer["trace"]["source"] != "cells that changed" or \
                "LowCutFilter" not in cells or any(c.startswith("ReadBack") for c in cells):
            failures.append(f"card trace of music: status {status}, {answer.get('trace')}")
        status, answer = server.api("POST", "/api/band", json.loads(band()))
        cells = [w["cell"] for w in answer.get("trace", {}).get("writes", [])]
        if status != 200 or cells != ["SpEQBand2"]:
            failures.append(f"card trace of a band: status {status}, cells {cells}")
    finally:
        server.stop()
    return failures


def main():
    c7ectl, config, alsa_config = sys.argv[1], sys.argv[2], sys.argv[3]
    server = Server(c7ectl, config)
    try:
        failures = run_cases(server) + run_framing(server) + run_accepted(server)
    finally:
        server.stop()
    failures += run_token(c7ectl, config)
    failures += run_card_trace(c7ectl, config, alsa_config)
    for f in failures:
        print("FAIL", f)
    print(f"serve refusals: {len(CASES) + len(FRAMING)} cases, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
