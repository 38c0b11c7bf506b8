#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# What the page shows is the library's and the card's own: which files the library loaded (a
# broken override reads as refused, with its reason, and the shipped file as in force alone), and
# the card as it is now, changed from elsewhere too.
# Usage: in_force_test.py C7ECTL CONFIG
import os
import subprocess
import sys
import tempfile

from serve_support import Server


def main():
    c7ectl, config = sys.argv[1], sys.argv[2]
    broken = os.path.join(tempfile.mkdtemp(prefix="c7e-in-force-"), "override.json")
    with open(broken, "w") as f:
        f.write('{"limiter": {"enabled": tr')
    server = Server(c7ectl, config, extra=("--config-override", broken))
    failures = []
    try:
        status, check = server.api("GET", "/api/check")
        if status != 200:
            failures.append(f"GET /api/check: {status}")
        files = check.get("libraryFiles", [])
        uses = [(f.get("role"), f.get("use")) for f in files]
        if uses != [("default", "used"), ("override", "refused")]:
            failures.append(f"the library's files: {uses}")
        if not any("JSON syntax" in f.get("reason", "") for f in files):
            failures.append(f"no reason for the refused override: {files}")
        if "the default file is in force alone" not in check.get("inForce", ""):
            failures.append(f"in force: {check.get('inForce')!r}")

        # A band written by another process on the same card shows in the next state.
        def speaker_band(state):
            chain = next(c for c in state["chains"] if c["id"] == "speaker")
            return chain["bands"][0]["coeffs"]
        _, before = server.api("GET", "/api/state")
        subprocess.run([c7ectl, "--state", server.state, "--log-level", "err", "-e",
                        "init; eq out comp 0 peak 1000 6 1"], check=True, capture_output=True)
        _, after = server.api("GET", "/api/state")
        if speaker_band(after) == speaker_band(before):
            failures.append(f"a band written elsewhere does not show: {speaker_band(after)}")
    finally:
        server.stop()
    for f in failures:
        print("FAIL", f)
    print(f"serve in force: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
