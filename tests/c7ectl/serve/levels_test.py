#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The meters of c7ectl serve: the level cycle reads every port through the plug-in, says
# "settling" while a read waits for the readback routing, then shows the emulated signal levels.
# Polling /api/levels never waits for the plug-in thread, and requests that do (another client
# reading the trace without pause) do not stop the meters.
# Usage: levels_test.py C7ECTL CONFIG
import sys
import threading
import time

from serve_support import Server

LEVELS = {("out", True): [-12.0], ("out", False): [-12.0], ("in", True): [-30.0, -42.0],
          ("in", False): [-30.0, -42.0]}
DEADLINE_S = 30


def main():
    c7ectl, config = sys.argv[1], sys.argv[2]
    server = Server(c7ectl, config,
                    extra=["--level", "mic0=-30", "--level", "mic1=-42", "--level", "out=-12"])
    failures = []
    seen_settling = set()
    live = {}
    slowest_poll = 0.0
    stop = threading.Event()

    def busy_client():
        while not stop.is_set():
            server.api("GET", "/api/trace")

    other = threading.Thread(target=busy_client)
    other.start()
    try:
        # Until every meter has shown its level (each poll answers from the latest readings).
        end = time.monotonic() + DEADLINE_S
        while len(live) < len(LEVELS) and time.monotonic() < end:
            start = time.monotonic()
            status, board = server.api("GET", "/api/levels")
            slowest_poll = max(slowest_poll, time.monotonic() - start)
            if status != 200:
                failures.append(f"levels: status {status}")
                break
            for m in board["meters"]:
                key = (m["port"], m["processed"])
                if m["status"] == "settling":
                    seen_settling.add(key)
                if m["status"] == "failed":
                    failures.append(f"{key}: {m['message']}")
                if m["status"] == "live" and key in seen_settling:
                    live[key] = m["channels"]
            if failures:
                break
        for key, expected in LEVELS.items():
            got = live.get(key)
            if got is None:
                failures.append(f"{key} never came live after settling")
            elif len(got) != len(expected) or any(abs(a - b) > 0.1 for a, b in zip(got, expected)):
                failures.append(f"{key}: {got} dB, expected {expected}")
        # A read of the whole input waits 2 x 750 ms; a poll must not queue behind it.
        if slowest_poll > 0.7:
            failures.append(f"a poll took {slowest_poll:.2f} s: it waited for the plug-in")
    finally:
        stop.set()
        other.join()
        server.stop()
    for f in failures:
        print("FAIL", f)
    print(f"serve levels: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
