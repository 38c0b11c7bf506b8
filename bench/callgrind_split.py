#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Splits a callgrind profile's instructions by who they are spent for: the library, its support
# libraries (the platform stand-ins), alsa-lib, Jansson, the emulated codec, the host (the
# benchmark and its log sink). Code of the C and C++ runtimes (allocation, hashing, formatting,
# copying) counts for the object that called into it, callbacks out of the runtime (qsort's
# comparison) for their own object.
# Usage: callgrind_split.py CALLGRIND_OUT [N]   (N: runs of the measured work, to divide by)
import os
import re
import sys

GROUPS = ["library", "support", "alsa-lib", "jansson", "emulator", "host"]


def group(obj):
    base = os.path.basename(obj)
    if base.startswith("libvantrel_c7e"):
        return "library"
    if base.startswith(("libvantrel_common", "libcutils", "libsigproc")):
        return "support"
    if base.startswith(("libvantrel_emu", "libasound_module_ctl_vantrel_emu")):
        return "emulator"
    if base.startswith("libasound"):
        return "alsa-lib"
    if base.startswith("libjansson"):
        return "jansson"
    if base.startswith(("libc.", "libc-", "libstdc++", "libm.", "libm-", "libgcc", "ld-linux",
                        "libpthread", "libdl")) or base == "???":
        return "runtime"
    return "host"


def split(path):
    names = {}
    self_cost = {g: 0 for g in GROUPS + ["runtime"]}
    into_runtime = {g: 0 for g in GROUPS}
    out_of_runtime = {g: 0 for g in GROUPS}
    ob = cob = None
    call_pending = False

    def name_of(value):
        m = re.match(r"\((\d+)\)(?: (.*))?", value)
        if not m:
            return value
        if m.group(2) is not None:
            names[m.group(1)] = m.group(2)
        return names.get(m.group(1), "???")

    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("ob="):
                ob = name_of(line[3:])
                cob = None
            elif line.startswith("cob="):
                cob = name_of(line[4:])
            elif line.startswith("calls="):
                call_pending = True
            elif line and (line[0].isdigit() or line[0] in "+-*"):
                fields = line.split()
                if len(fields) < 2:
                    continue
                cost = int(fields[1])
                caller = group(ob or "???")
                if call_pending:
                    callee = group(cob if cob is not None else (ob or "???"))
                    if caller != "runtime" and callee == "runtime":
                        into_runtime[caller] += cost
                    elif caller == "runtime" and callee != "runtime":
                        out_of_runtime[callee] += cost
                    call_pending = False
                    cob = None
                else:
                    self_cost[caller] += cost
            elif line.startswith(("fn=", "fl=", "fi=", "fe=")):
                if line.startswith("fn="):
                    cob = None
                name_of(line[3:])
            elif line.startswith(("cfn=", "cfi=", "cfl=")):
                name_of(line[4:])
    total = sum(self_cost.values())
    split = {g: self_cost[g] + into_runtime[g] - out_of_runtime[g] for g in GROUPS}
    return total, split


def main():
    path = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    total, parts = split(path)
    print("total %d instructions per run (%d runs)" % (total // runs, runs))
    for g in GROUPS:
        share = 100.0 * parts[g] / total if total else 0.0
        print("  %-9s %12d  %5.1f %%" % (g, parts[g] // runs, share))


if __name__ == "__main__":
    main()
