#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# What one cell request of c7ectl costs beside amixer on the same card: one write per process
# (c7ectl controls set against amixer cset), a batch of writes in one process (c7ectl -f -
# against amixer -s) and `controls` of the whole card against its size. Prints the ratios and
# whether they meet the console's limits. Not part of the test run: figures depend on the
# machine.
# Usage: bench/cell_requests.py C7ECTL [--card NAME] [--runs N] [--batch N]
#   without --card: the emulated codec, reached by both tools through the emulator's ALSA
#   configuration beside the console (build/emu/asound.conf); --card C7E: a kernel card (the VM).
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

ONE_WRITE_LIMIT = 1.3  # c7ectl controls set / amixer cset, one process each
BATCH_LIMIT = 2.0  # c7ectl -f - / amixer -s, the whole batch in one process
LINEAR_LIMIT = 1.5  # cost of one cell more on the larger cards / on the smaller
CELL = "Gain1940AlgNS6"
# Two 5.23 words written in turn, so that every write changes the cell.
WORDS = [("0x00,0x40,0x26,0xE7", "-6dB"), ("0x00,0x80,0x00,0x00", "0dB")]


def timed(command, env, stdin=None):
    start = time.perf_counter()
    done = subprocess.run(command, env=env, input=stdin, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, check=False)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)}: exit {done.returncode}: {done.stderr.strip()}")
    return elapsed


def median_of(runs, make):
    """The median time of `runs` runs; `make(i)` gives the command, env and input of run i."""
    return statistics.median(timed(*make(i)) for i in range(runs))


def program_with(cells, path, base):
    """The C7E program with `cells` cells in all: its own, then plain gain cells."""
    lines = [line for line in open(base, encoding="utf-8")]
    own = sum(1 for line in lines if line.split() and line.split()[0] in
              ("bytes", "integer", "boolean", "enumerated"))
    with open(path, "w", encoding="utf-8") as out:
        out.writelines(lines)
        for i in range(max(0, cells - own)):
            out.write(f'bytes "BenchGain{i}" 4 = 00800000\n')
    return max(cells, own)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("c7ectl")
    parser.add_argument("--card")
    parser.add_argument("--runs", type=int, default=41)
    parser.add_argument("--batch", type=int, default=200)
    a = parser.parse_args()
    build = os.path.dirname(os.path.dirname(os.path.abspath(a.c7ectl)))
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    env = dict(os.environ)
    env.pop("VANTREL_EMU_STATE", None)
    if a.card:
        card = a.card
        env.pop("ALSA_CONFIG_PATH", None)
        where = f"kernel card hw:{card}"
    else:
        card = "emu"
        env["ALSA_CONFIG_PATH"] = os.path.join(build, "emu", "asound.conf")
        where = "emulated codec hw:emu (both through " + env["ALSA_CONFIG_PATH"] + ")"
    c7ectl = [a.c7ectl, "--card", card]
    amixer = ["amixer", "-q", "-D", "hw:" + card]
    print(f"cell requests on the {where}, medians of {a.runs} runs")
    failures = []

    def verdict(name, ratio, limit):
        ok = ratio <= limit
        if not ok:
            failures.append(name)
        return f"{ratio:.2f}x (limit {limit}x) {'ok' if ok else 'OVER'}"

    # Warm the page cache and the loader before anything is timed.
    for _ in range(3):
        timed(c7ectl + ["controls", "get", CELL], env)
        timed(amixer + ["cget", "name=" + CELL], env)

    ours = median_of(a.runs, lambda i: (c7ectl + ["controls", "set", CELL, WORDS[i % 2][1]], env))
    theirs = median_of(a.runs, lambda i: (amixer + ["cset", "name=" + CELL, WORDS[i % 2][0]], env))
    print(f"one write a process: c7ectl {ours * 1e3:.2f} ms, amixer cset {theirs * 1e3:.2f} ms: "
          + verdict("one write", ours / theirs, ONE_WRITE_LIMIT))

    script = "".join(f"controls set {CELL} {WORDS[i % 2][1]}\n" for i in range(a.batch))
    batch = "".join(f"cset name={CELL} {WORDS[i % 2][0]}\n" for i in range(a.batch))
    runs = max(5, a.runs // 4)
    ours_b = median_of(runs, lambda i: (c7ectl + ["-f", "-"], env, script))
    theirs_b = median_of(runs, lambda i: (["amixer", "-D", "hw:" + card, "-s"], env, batch))
    per_ours = (ours_b - ours) / (a.batch - 1) * 1e3
    per_theirs = (theirs_b - theirs) / (a.batch - 1) * 1e3
    print(f"{a.batch} writes in one process: c7ectl -f - {ours_b * 1e3:.2f} ms, amixer -s "
          f"{theirs_b * 1e3:.2f} ms: " + verdict("batch", ours_b / theirs_b, BATCH_LIMIT) +
          f"; each write after the first {per_ours:.3f} ms against {per_theirs:.3f} ms")

    if a.card:
        print("controls against the card's size: emulated codec only (--program); skipped")
    else:
        base = os.path.join(source, "emu", "programs", "c7e.program")
        sizes = []
        with tempfile.TemporaryDirectory() as tmp:
            for size in (131, 1131, 10131, 30131):
                path = os.path.join(tmp, f"c7e-{size}.program")
                cells = program_with(size, path, base)
                spent = median_of(max(5, a.runs // 8),
                                  lambda i: ([a.c7ectl, "--program", path, "controls"], env))
                sizes.append((cells, spent))
                print(f"controls of {cells} cells: {spent * 1e3:.1f} ms")
        # The cost of a cell beyond the process's own: between the two smaller cards and
        # between the two larger; a card read in time linear in its cells gives the same.
        small = (sizes[1][1] - sizes[0][1]) / (sizes[1][0] - sizes[0][0])
        large = (sizes[3][1] - sizes[2][1]) / (sizes[3][0] - sizes[2][0])
        print(f"controls a cell more: {small * 1e6:.2f} us at 131..1131 cells, "
              f"{large * 1e6:.2f} us at 10131..30131: " +
              verdict("controls", large / small, LINEAR_LIMIT))
    if failures:
        print("OVER its limit: " + ", ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
