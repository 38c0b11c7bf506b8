#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The latency of c7ectl serve on the emulated codec: GET /api/state and POST /api/band, each on
# one kept-alive connection (as a browser talks) and on a fresh connection per request, side by
# side in one run, as p50 and p99 against the page's limits (2 ms and 5 ms). Not part of the
# test run: figures depend on the machine.
# Usage: bench/serve_latency.py C7ECTL CONFIG [REQUESTS]
import json
import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "serve"))
from serve_support import Server  # noqa: E402

P50_LIMIT_MS = 2.0
P99_LIMIT_MS = 5.0
WARM_UP = 20


def read_answer(sock, pending):
    """One HTTP answer from `sock` (Content-Length framed); returns (status, rest of buffer)."""
    while b"\r\n\r\n" not in pending:
        data = sock.recv(65536)
        if not data:
            raise RuntimeError("closed before an answer")
        pending += data
    head, _, pending = pending.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    while len(pending) < length:
        pending += sock.recv(65536)
    return int(lines[0].split()[1]), pending[length:]


def requests(server, count):
    state = (f"GET /api/state HTTP/1.1\r\nHost: {server.hostport}\r\n\r\n").encode()

    def band(i):
        body = json.dumps({"chain": "speaker", "band": 2, "type": "peak", "frequency": 1000,
                           "gain": (i % 12) - 6, "q": 1}).encode()
        return (f"POST /api/band HTTP/1.1\r\nHost: {server.hostport}\r\n"
                f"Origin: http://{server.hostport}\r\nContent-Type: application/json\r\n"
                f"Content-Length: {len(body)}\r\n\r\n").encode() + body

    return {"GET /api/state": lambda i: state, "POST /api/band": band}


def connect(port):
    s = socket.create_connection(("127.0.0.1", port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def measure(server, make, count, kept_alive):
    times = []
    sock = connect(server.port) if kept_alive else None
    pending = b""
    for i in range(WARM_UP + count):
        start = time.perf_counter()
        if not kept_alive:
            sock = connect(server.port)
            pending = b""
        sock.sendall(make(i))
        status, pending = read_answer(sock, pending)
        if not kept_alive:
            sock.close()
        took = (time.perf_counter() - start) * 1000
        if status != 200:
            raise RuntimeError(f"status {status}")
        if i >= WARM_UP:
            times.append(took)
    if kept_alive:
        sock.close()
    times.sort()
    return times[len(times) // 2], times[min(len(times) - 1, (len(times) * 99) // 100)]


def main():
    c7ectl, config = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 500
    server = Server(c7ectl, config)
    worst = True
    try:
        print(f"c7ectl serve latency, {count} requests each (ms; limits p50 {P50_LIMIT_MS}, "
              f"p99 {P99_LIMIT_MS} kept-alive)")
        print(f"{'request':<16} {'kept-alive p50':>15} {'p99':>7} {'fresh p50':>10} {'p99':>7}"
              f" {'kept/fresh p50':>15}")
        for name, make in requests(server, count).items():
            kept = measure(server, make, count, True)
            fresh = measure(server, make, count, False)
            ok = kept[0] <= P50_LIMIT_MS and kept[1] <= P99_LIMIT_MS
            worst = worst and ok
            print(f"{name:<16} {kept[0]:>15.3f} {kept[1]:>7.3f} {fresh[0]:>10.3f} {fresh[1]:>7.3f}"
                  f" {kept[0] / fresh[0]:>15.2f}  {'within' if ok else 'OVER'}")
    finally:
        server.stop()
    return 0 if worst else 1


if __name__ == "__main__":
    sys.exit(main())
