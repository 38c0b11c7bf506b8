#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The page says which files the library itself loaded: a broken override reads as refused, with
# its reason, and the shipped file as in force alone.
# Usage: in_force_test.py C7ECTL CONFIG
import os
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
    finally:
        server.stop()
    for f in failures:
        print("FAIL", f)
    print(f"serve in force: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
