#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Loads every benchmark script of bench/ as a module, each in a fresh interpreter (a module
another script imported must not stand in for one this script no longer finds). That runs its
imports and the module paths it adds, but not its main."""

import subprocess
import sys
from pathlib import Path

LOAD = "import runpy, sys; runpy.run_path(sys.argv[1], run_name='loaded_by_the_test')"


def main():
    folder = Path(sys.argv[1])
    scripts = sorted(folder.glob("*.py"))
    failed = []
    for script in scripts:
        done = subprocess.run([sys.executable, "-c", LOAD, str(script)], capture_output=True,
                              text=True, check=False)
        if done.returncode != 0:
            last = (done.stderr.strip().splitlines() or ["no message"])[-1]
            failed.append(f"{script.name}: {last}")
    for line in failed:
        print(line)
    if not scripts:
        print(f"no benchmark scripts in {folder}")
        return 1
    if failed:
        return 1
    print(f"{len(scripts)} benchmark scripts load")
    return 0


if __name__ == "__main__":
    sys.exit(main())
