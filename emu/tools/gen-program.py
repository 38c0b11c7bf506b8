#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Makes a larger DSP program for the emulated codec: the given program followed by COUNT more
# byte cells ("GenParam00000" ...; 4, 20 or 40 bytes in turn, as mixing words, biquads and
# filter banks come), so that benchmarks can see how the card's size weighs on each path.
# Usage: gen-program.py BASE-PROGRAM COUNT > PROGRAM
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: gen-program.py BASE-PROGRAM COUNT")
    with open(sys.argv[1]) as f:
        base = f.read()
    count = int(sys.argv[2])
    out = [base.rstrip("\n"), "", "# %d generated parameter cells" % count]
    sizes = (4, 20, 40)
    for i in range(count):
        out.append('bytes "GenParam%05d" %d' % (i, sizes[i % len(sizes)]))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
