#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The meters of c7ectl serve: the level cycle reads every port through the plug-in, says
# "settling" while a read waits for the readback routing, then shows the emulated signal levels;
# in turn each meter is read once a round, and one followed alone is read as often as the
# library's settling lets it (the reads' own measured times).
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


def meters_when(server, condition, what):
    """Polls the meters until `condition(board)` holds; the board, or None after the deadline."""
    end = time.monotonic() + DEADLINE_S
    while time.monotonic() < end:
        status, board = server.api("GET", "/api/levels")
        if status == 200 and condition(board):
            return board
    print("FAIL waiting for", what)
    return None


def timing(server):
    """The reads' own times: in turn, every read moves the readback and waits the library's
    settling (the whole input twice), and each meter is read once a round, so that it is new
    every round of the four reads' waits, no later; followed alone, an output meter waits no
    settling and is read again and again; the whole input settles at every read."""
    problems = []
    by_name = lambda board: {f"{m['port']}-{'processed' if m['processed'] else 'raw'}": m
                             for m in board["meters"]}
    # In turn: each meter read at least twice more, so that its interval is of a whole round.
    status, first = server.api("GET", "/api/levels")
    reads = {k: m["reads"] for k, m in by_name(first).items()}
    board = meters_when(server, lambda b: all(m["reads"] >= reads[k] + 2 and m["everyMs"] is not None
                                              for k, m in by_name(b).items()), "two rounds")
    if board is None:
        return ["the meters were not read in turn"]
    meters = by_name(board)
    for name, m in meters.items():
        floor = 1400 if name.startswith("in") else 700
        if m["readMs"] < floor:
            problems.append(f"in turn, {name}'s read took {m['readMs']} ms: it did not wait the settling")
        others = sum(o["readMs"] for k, o in meters.items() if k != name)
        if m["everyMs"] < others:
            problems.append(f"in turn, {name} is new every {m['everyMs']} ms, less than the other "
                            f"three reads' {others} ms: it was read more than once a round")
    if board.get("follow") is not None:
        problems.append(f"followed before any was asked: {board['follow']}")
    # One output meter followed alone.
    status, answer = server.api("POST", "/api/meters", {"follow": "out-processed"})
    if status != 200 or answer.get("follow") != "out-processed":
        return problems + [f"follow out-processed: {status} {answer}"]
    alone = meters_when(server, lambda b: b.get("follow") == "out-processed" and (
        lambda m: m["readMs"] is not None and m["readMs"] < 100 and m["everyMs"] < 400)(
        by_name(b)["out-processed"]), "out-processed read alone")
    if alone is None:
        problems.append("followed alone, the output meter was not read again without settling")
    else:
        others = {k: m["reads"] for k, m in by_name(alone).items() if k != "out-processed"}
        again = meters_when(server, lambda b: by_name(b)["out-processed"]["reads"] >=
                            by_name(alone)["out-processed"]["reads"] + 5, "five more reads")
        if again is None or {k: m["reads"] for k, m in by_name(again).items()
                             if k != "out-processed"} != others:
            problems.append("while one meter was followed, another was read")
    # The whole input followed: every read still waits the settling, twice.
    server.api("POST", "/api/meters", {"follow": "in-raw"})
    status, now = server.api("GET", "/api/levels")
    start = by_name(now)["in-raw"]["reads"]
    board = meters_when(server, lambda b: by_name(b)["in-raw"]["reads"] >= start + 2, "in-raw read alone")
    if board is None or by_name(board)["in-raw"]["readMs"] < 1400:
        problems.append(f"followed alone, the whole input did not settle at its read: {board}")
    for bad in [{"follow": "out"}, {"follow": 1}, {}]:
        status, answer = server.api("POST", "/api/meters", bad)
        if status != 400:
            problems.append(f"POST /api/meters {bad}: {status} {answer}")
    status, answer = server.api("POST", "/api/meters", {"follow": None})
    if status != 200 or answer.get("follow") is not None:
        problems.append(f"back in turn: {status} {answer}")
    return problems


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
        # The reads' times, without another client's stream of requests in between.
        stop.set()
        other.join()
        if not failures:
            failures += timing(server)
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
