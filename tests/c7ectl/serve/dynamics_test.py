#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# GET /api/dynamics shows what the card holds: an enhancement selected through the library
# writes its compressors, and the served curves are the profile's own (its curve's knee and
# ratio, its gate, its pre- and post-gain); the soft clip is the limiter's clip setting, the
# switches follow the compressors; a card without a cell says so instead of a curve.
# Usage: dynamics_test.py C7ECTL CONFIG
import json
import os
import shutil
import sys
import tempfile

from serve_support import Server

# Output levels come back through 5.23 gains: a few millionths of a dB.
TOLERANCE_DB = 1e-3


def expected_output(x, profile, curves):
    """The static curve a compression profile defines, at input x dB (None: silenced)."""
    knee = curves[profile["curve"]]
    if x <= profile["noiseThreshold"]:
        return None
    if x <= knee["thresholdDb"]:
        return x
    return (x - knee["thresholdDb"]) / knee["ratio"] + knee["thresholdDb"]


def check_compressor(served, profile, curves, what):
    problems = []
    if served["problem"]:
        return [f"{what}: {served['problem']}"]
    for x, y in zip(served["inputDb"], served["outputDb"]):
        want = expected_output(x, profile, curves)
        if (want is None) != (y is None) or (want is not None and abs(y - want) > TOLERANCE_DB):
            problems.append(f"{what}: at {x} dB in, {y} dB out; the profile gives {want}")
    for key, served_key in (("preGain", "preGainDb"), ("postGain", "postGainDb")):
        if served[served_key] is None or abs(served[served_key] - profile[key]) > TOLERANCE_DB:
            problems.append(f"{what}: {served_key} {served[served_key]}, the profile's "
                            f"{key} is {profile[key]}")
    return problems


def check_soft_clip(clip, alpha, what):
    """The clip the limiter's setting defines: unity gain at small levels, the knee at 1/alpha,
    beyond it flat at 2/(3 alpha)."""
    if clip["problem"]:
        return [f"{what}: {clip['problem']}"]
    problems = []
    if abs(clip["alpha"] - alpha) > 1e-6:
        problems.append(f"{what}: alpha {clip['alpha']}, the clip setting is {alpha}")
    ceiling = 2 / (3 * alpha)
    for x, y in zip(clip["input"], clip["output"]):
        if abs(x) >= 1 / alpha and abs(abs(y) - ceiling) > 1e-6:
            problems.append(f"{what}: {x} in gives {y}, beyond the knee it is ±{ceiling}")
        if abs(x) <= 0.02 and abs(y - x) > 1e-3:
            problems.append(f"{what}: {x} in gives {y}: not unity at small levels")
        if (x < 0) != (y < 0) and y != 0:
            problems.append(f"{what}: {x} in gives {y}: the clip changed the sign")
    if not any(abs(x) >= 1 / alpha for x in clip["input"]):
        problems.append(f"{what}: the curve stops before the knee at {1 / alpha}")
    return problems


def profiles_of(config, name):
    e = next(e for e in config["enhancements"] if e["name"] == name)
    return [e["lowCompression"]["compression"], e["highCompression"]["compression"]]


def run_cases(server, config, cases, failures):
    _, facts = server.api("GET", "/api/facts")
    curves = facts["compressor"]["curves"]
    alpha = config["limiter"]["softClip"]["clipSetting"]
    # The curves the card holds: what the last enhancement that wrote its compressors set.
    written = None
    for name, switches in cases:
        status, answer = server.api("POST", "/api/enhancement", {"name": name})
        if status != 200:
            failures.append(f"{name}: POST /api/enhancement {status} {answer}")
            continue
        status, d = server.api("GET", "/api/dynamics")
        if status != 200:
            failures.append(f"{name}: GET /api/dynamics {status} {d}")
            continue
        profiles = profiles_of(config, name)
        if all(p["enabled"] for p in profiles):
            written = profiles
        for served, profile in zip(d["compressors"], written or []):
            failures += check_compressor(served, profile, curves, f"{name} {served['band']}")
        got = (d["compressorSwitch"]["state"], d["limiterSwitch"]["state"])
        if got != switches:
            failures.append(f"{name}: compressor and limiter switches {got}, not {switches}")
        if d["enhancement"] != name:
            failures.append(f"{name}: the answer names {d['enhancement']!r}")
        failures += check_soft_clip(d["softClip"], alpha, f"{name} soft clip")


def main():
    c7ectl, config_path = sys.argv[1], sys.argv[2]
    with open(config_path) as f:
        shipped = json.load(f)
    failures = []
    scratch = tempfile.mkdtemp(prefix="c7e-dynamics-")
    try:
        # The shipped profiles; "flat" writes no compressor (both are off), so the card keeps
        # the curves before it and the switches take them out of the path.
        server = Server(c7ectl, config_path)
        try:
            run_cases(server, shipped, [
                ("speech", ("on", "on")),
                ("night", ("on", "on")),
                ("flat", ("bypassed", "bypassed")),
                ("music", ("on", "on")),
            ], failures)
        finally:
            server.stop()

        # A gate inside the table (-60 dB: the inputs up to it silenced, -57 dB at unity), the
        # steepest curve, gains of both signs and another clip setting.
        edge = json.loads(json.dumps(shipped))
        edge["limiter"]["softClip"]["clipSetting"] = 0.5
        low, high = profiles_of(edge, "night")
        low.update(curve=3, noiseThreshold=-60.0, preGain=-3.5, postGain=2.25)
        high.update(curve=4, noiseThreshold=-144.0, preGain=6.0, postGain=-1.0)
        path = os.path.join(scratch, "edge.json")
        with open(path, "w") as f:
            json.dump(edge, f)
        server = Server(c7ectl, path)
        try:
            run_cases(server, edge, [("night", ("on", "on"))], failures)
        finally:
            server.stop()

        # A card without the high band's table and the soft clip's inverse: those say what is
        # missing, the rest is still shown.
        server = Server(c7ectl, config_path,
                        extra=["--remove", "MonoNoPostGain2", "--remove", "SoftClipAlg1alpham1"])
        try:
            status, d = server.api("GET", "/api/dynamics")
            low, high = d["compressors"] if status == 200 else ({}, {})
            if status != 200 or low.get("problem") or len(low.get("outputDb", [])) != 34:
                failures.append(f"missing cells: the low band is not shown: {status} {low}")
            if "MonoNoPostGain2" not in high.get("problem", "") or high.get("outputDb"):
                failures.append(f"missing cells: the high band {high}")
            if "SoftClipAlg1alpham1" not in d.get("softClip", {}).get("problem", ""):
                failures.append(f"missing cells: the soft clip {d.get('softClip')}")
        finally:
            server.stop()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    print(f"serve dynamics: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
