#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The latency of c7ectl serve on the emulated codec: GET /api/state and POST /api/band, each on
# one kept-alive connection (as a browser talks) and on a fresh connection per request, side by
# side in one run, as p50 and p99 against the page's limits (2 ms and 5 ms). Then a real client's
# wait beside slow ones that trickle headers and connect again whenever they are cut: 256 from
# 127.0.0.2 to .9 (32 each), against the bar of a second, and a crowd that fills every slot
# (its wait is the headers' deadline). Not part of the test run: figures depend on the machine.
# Usage: bench/serve_latency.py C7ECTL CONFIG [REQUESTS]
import json
import os
import selectors
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "c7ectl", "serve"))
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


def requests_of(server):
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


CROWD_BAR_MS = 1000.0
PER_CLIENT = 32  # the server's bound per address (http_server.h)


class Crowd:
    """`count` connections, PER_CLIENT from each address from 127.0.0.2 on, each holding half a
    request's headers and connecting again as soon as the server cuts it."""

    def __init__(self, server, count):
        self.server = server
        self.selector = selectors.DefaultSelector()
        self.stopping = False
        self.cuts = 0
        for i in range(count):
            self.open(f"127.0.0.{2 + i // PER_CLIENT}")
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def open(self, source):
        s = socket.socket()
        s.bind((source, 0))
        s.connect(("127.0.0.1", self.server.port))
        s.sendall(f"GET /api/state HTTP/1.1\r\nHost: {self.server.hostport}\r\n"
                  "X-Slow: 1\r\n".encode())
        self.selector.register(s, selectors.EVENT_READ, source)

    def run(self):
        while not self.stopping:
            for key, _ in self.selector.select(timeout=0.1):
                try:
                    data = key.fileobj.recv(4096)
                except OSError:
                    data = b""
                if not data:
                    self.selector.unregister(key.fileobj)
                    key.fileobj.close()
                    self.cuts += 1
                    self.open(key.data)

    def close(self):
        self.stopping = True
        self.thread.join()
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()


def beside_crowd(server, count, requests, spread_s):
    """A fresh client's GET /api/state on 127.0.0.1, `requests` times over `spread_s` seconds,
    beside a Crowd of `count`: (p50, worst) in ms and the crowd's cuts."""
    make = requests_of(server)["GET /api/state"]
    crowd = Crowd(server, count)
    times = []
    try:
        for i in range(requests):
            start = time.perf_counter()
            sock = connect(server.port)
            sock.sendall(make(i))
            status, _ = read_answer(sock, b"")
            sock.close()
            times.append((time.perf_counter() - start) * 1000)
            if status != 200:
                raise RuntimeError(f"status {status}")
            time.sleep(spread_s / requests)
    finally:
        crowd.close()
    times.sort()
    return times[len(times) // 2], times[-1], crowd.cuts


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
        for name, make in requests_of(server).items():
            kept = measure(server, make, count, True)
            fresh = measure(server, make, count, False)
            ok = kept[0] <= P50_LIMIT_MS and kept[1] <= P99_LIMIT_MS
            worst = worst and ok
            print(f"{name:<16} {kept[0]:>15.3f} {kept[1]:>7.3f} {fresh[0]:>10.3f} {fresh[1]:>7.3f}"
                  f" {kept[0] / fresh[0]:>15.2f}  {'within' if ok else 'OVER'}")
        # Long enough for the headers' deadline (2 s) to cut the crowd and see it come back.
        for count, bar in ((256, CROWD_BAR_MS), (512, None)):
            p50, longest, cuts = beside_crowd(server, count, 50, 5.0)
            ok = bar is None or longest <= bar
            worst = worst and ok
            print(f"beside {count} trickling (reconnecting, cut {cuts} times): fresh GET "
                  f"/api/state p50 {p50:.3f} ms, worst {longest:.1f} ms"
                  + (f" (bar {bar:.0f} ms) {'within' if ok else 'OVER'}" if bar else
                     " (every slot taken: the headers' deadline)"))
    finally:
        server.stop()
    return 0 if worst else 1


if __name__ == "__main__":
    sys.exit(main())
