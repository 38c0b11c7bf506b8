#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Splits a callgrind profile's instructions by who they are spent for: the library, its support
# libraries (the platform stand-ins), alsa-lib, Jansson, the emulated codec, the host (the
# benchmark and its log sink). Code of the C and C++ runtimes (allocation, hashing, formatting,
# copying) counts for the object that called into it, callbacks out of the runtime (qsort's
# comparison) for their own object; stubs without an object (the PLT) for their target's.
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
                        "libpthread", "libdl")):
        return "runtime"
    if base == "???":
        return "stub"
    return "host"


def parse(path):
    """Self costs by (object, function) and call edges (caller object, caller function,
    callee object, callee function, inclusive cost)."""
    names = {}
    self_cost = {}
    edges = []
    ob = fn = cob = cfn = None
    call_pending = False

    def name_of(kind, value):
        m = re.match(r"\((\d+)\)(?: (.*))?", value)
        if not m:
            return value
        key = (kind, m.group(1))
        if m.group(2) is not None:
            names[key] = m.group(2)
        return names.get(key, "???")

    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("ob="):
                ob = name_of("ob", line[3:])
            elif line.startswith("fn="):
                fn = name_of("fn", line[3:])
                cob = None
            elif line.startswith("cob="):
                cob = name_of("ob", line[4:])
            elif line.startswith("cfn="):
                cfn = name_of("fn", line[4:])
            elif line.startswith("calls="):
                call_pending = True
            elif line and (line[0].isdigit() or line[0] in "+-*"):
                fields = line.split()
                if len(fields) < 2:
                    continue
                cost = int(fields[1])
                if call_pending:
                    edges.append((ob, fn, cob if cob is not None else ob, cfn, cost))
                    call_pending = False
                    cob = None
                else:
                    self_cost[(ob, fn)] = self_cost.get((ob, fn), 0) + cost
    return self_cost, edges


def split(path):
    self_cost, edges = parse(path)
    # The callers above the measured function (main and what starts it) carry the region's
    # whole cost on their call edges: those edges are not the region's own.
    callers = {}
    for ob, fn, cob, cfn, cost in edges:
        callers.setdefault(cfn, set()).add(fn)
    above, todo = set(), [f for f in callers if f and "vc7e_bench_measured" in f]
    while todo:
        for caller in callers.get(todo.pop(), ()):
            if caller not in above:
                above.add(caller)
                todo.append(caller)
    edges = [e for e in edges if e[1] not in above]
    # Stubs without an object ("???": the PLT and the like) pass a call on to one target; an
    # edge into a stub counts as an edge into the stub's target.
    stub_target = {}
    for ob, fn, cob, cfn, cost in edges:
        if group(ob) == "stub":
            stub_target.setdefault((ob, fn), group(cob))
    total = sum(self_cost.values())
    parts = {g: 0 for g in GROUPS}
    for (ob, fn), cost in self_cost.items():
        g = group(ob)
        if g in parts:
            parts[g] += cost
    for ob, fn, cob, cfn, cost in edges:
        caller, callee = group(ob), group(cob)
        if caller == "stub":
            continue
        if callee == "stub":
            callee = stub_target.get((cob, cfn), "runtime")
        if caller != "runtime" and callee == "runtime":
            parts[caller] += cost
        elif caller == "runtime" and callee != "runtime":
            parts[callee] -= cost
    return total, parts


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
