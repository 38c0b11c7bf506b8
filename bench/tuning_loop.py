#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The tuning loop's costs on the emulated codec, with the library's mandated waits (time in
# clock_nanosleep, taken by a preloaded timer, bench/sleep_timer.c) shown apart from the rest:
# a reload of the shipped configuration with a 20-request session made again (POST /api/reload),
# and, when the server offers it, an A/B switch (POST /api/snapshot/recall). Not part of the test
# run: figures depend on the machine.
# Usage: bench/tuning_loop.py C7ECTL CONFIG [ROUNDS]
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "c7ectl", "serve"))
from serve_support import Server  # noqa: E402


def build_timer(work):
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sleep_timer.c")
    shim = os.path.join(work, "sleep_timer.so")
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", shim, source, "-ldl"], check=True)
    return shim


def slept(path):
    try:
        with open(path) as f:
            return float(f.read() or 0)
    except OSError:
        return 0.0


# Twenty requests as a tuning session makes them: a selection, bands of the speaker and
# microphone chains, two dynamic EQ bands (each a whole set of 33), another selection.
SESSION = ([("/api/enhancement", {"name": "music"})] +
           [("/api/band", {"chain": "speaker", "band": i % 8, "type": "peaking",
                           "frequency": 200 * (i + 1), "gain": (i % 5) - 2, "q": 1})
            for i in range(10)] +
           [("/api/band", {"chain": "mic0", "band": i % 4, "type": "peaking",
                           "frequency": 300 * (i + 1), "gain": 1, "q": 0.8}) for i in range(6)] +
           [("/api/band", {"chain": "dynamic0", "band": 1, "type": "peaking", "frequency": 700,
                           "gain": 3, "q": 1}),
            ("/api/band", {"chain": "dynamic2", "band": 4, "type": "lowshelf", "frequency": 150,
                           "gain": -2, "q": 0.7}),
            ("/api/enhancement", {"name": "speech"})])


def measure(server, sleep_file, path, body):
    before = slept(sleep_file)
    start = time.monotonic()
    status, answer = server.api("POST", path, body)
    wall = (time.monotonic() - start) * 1000
    waits = slept(sleep_file) - before
    if status != 200:
        raise RuntimeError(f"{path}: {status} {answer}")
    return wall, waits


def report(name, rows):
    walls = [w for w, _ in rows]
    waits = [s for _, s in rows]
    rest = [w - s for w, s in rows]
    print(f"{name}: {len(rows)} rounds; p50 whole {statistics.median(walls):.1f} ms = mandated "
          f"waits {statistics.median(waits):.1f} ms + the rest {statistics.median(rest):.1f} ms "
          f"(max whole {max(walls):.1f} ms)")


def main():
    c7ectl, config = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    work = tempfile.mkdtemp(prefix="c7e-tuning-bench-")
    sleep_file = os.path.join(work, "slept")
    env = {"LD_PRELOAD": build_timer(work), "VC7E_SLEEP_FILE": sleep_file}
    server = Server(c7ectl, config, env=env)
    try:
        session = [measure(server, sleep_file, p, b) for p, b in SESSION]
        report("the 20 requests, each", session)
        report("reload with them made again",
               [measure(server, sleep_file, "/api/reload", {}) for _ in range(rounds)])
        status, _ = server.api("POST", "/api/snapshot", {"name": "A"})
        if status == 200:
            server.api("POST", "/api/band", {"chain": "speaker", "band": 1, "type": "peaking",
                                             "frequency": 1000, "gain": 6, "q": 1})
            server.api("POST", "/api/snapshot", {"name": "B"})
            rows = []
            for i in range(rounds):
                rows.append(measure(server, sleep_file, "/api/snapshot/recall",
                                    {"name": "A" if i % 2 == 0 else "B"}))
            report("A/B switch", rows)
        else:
            print("A/B switch: this server has no snapshots")
    finally:
        server.stop()


if __name__ == "__main__":
    main()
