#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The options of each program three ways, so that none can drift from the others: the ones
its source parses, the ones its --help lists (option lines and usage lines), and the ones its
manual page describes (the .TP headings of the sections that hold options). Each must hold
exactly the others' options.

Usage: manual_options_test.py SOURCE_DIR BUILD_DIR
"""

import os
import re
import subprocess
import sys

# (program, binary in the build tree, manual page, source, manual sections holding options)
PROGRAMS = [
    ("c7ectl", "tools/c7ectl", "tools/c7ectl/c7ectl.1", "tools/c7ectl/main.cpp",
     ("OPTIONS", "SERVE")),
    ("c7e-kcard", "tools/kcard/c7e-kcard", "tools/kcard/c7e-kcard.1", "tools/kcard/main.cpp",
     ("OPTIONS", "VARIANTS")),
]

OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z-]*[a-z]|-[a-zA-Z])(?![\w-])")


def source_options(text):
    """getopt_long's table and short-option string, or the options compared by hand."""
    found = {"--" + m for m in re.findall(r'\{"([a-z][a-z-]*)",\s*(?:no|required|optional)_argument',
                                          text)}
    for short in re.findall(r'getopt(?:_long)?\([^,]+,[^,]+,\s*"([^"]*)"', text):
        found |= {"-" + c for c in short if c.isalnum()}
    found |= set(re.findall(r'arg == "(-[^"]+)"', text))
    return found


def help_options(text):
    """The options that start the --help's option lines, and those of its usage lines."""
    found = set()
    in_usage = False
    for line in text.splitlines():
        if line.startswith("Usage:"):
            in_usage = True
        elif not line.strip():
            in_usage = False
        if in_usage:
            found |= set(OPTION.findall(line))
            continue
        m = re.match(r"^\s+((?:-[a-zA-Z], )?--?[a-zA-Z][\w-]*)", line)
        if m:
            found |= set(OPTION.findall(m.group(1)))
    return found


def manual_options(text, sections):
    """The options in the .TP headings of the given sections of a manual page."""
    found = set()
    section = None
    lines = text.splitlines()
    for n, line in enumerate(lines):
        if line.startswith(".SH "):
            section = line[4:].strip().strip('"')
        elif line.startswith(".TP") and section in sections and n + 1 < len(lines):
            heading = re.sub(r"\\f[BIRP]", "", lines[n + 1]).replace("\\-", "-")
            found |= set(OPTION.findall(heading))
    return found


def main():
    source_dir, build_dir = sys.argv[1], sys.argv[2]
    failures = []
    for program, binary, manual, source, sections in PROGRAMS:
        with open(os.path.join(source_dir, source), encoding="utf-8") as f:
            parsed = source_options(f.read())
        run = subprocess.run([os.path.join(build_dir, binary), "--help"], capture_output=True,
                             text=True, timeout=60, check=False)
        if run.returncode != 0:
            failures.append(f"{program} --help: exit {run.returncode}\n{run.stderr}")
            continue
        listed = help_options(run.stdout)
        with open(os.path.join(source_dir, manual), encoding="utf-8") as f:
            described = manual_options(f.read(), sections)
        for a_name, a, b_name, b in ((source, parsed, f"{program} --help", listed),
                                     (f"{program} --help", listed, manual, described)):
            for option in sorted(a - b):
                failures.append(f"{b_name} lacks {option}, which {a_name} has")
            for option in sorted(b - a):
                failures.append(f"{b_name} has {option}, which {a_name} lacks")
        print(f"{program}: {len(parsed)} options parsed, {len(listed)} in --help, "
              f"{len(described)} in {os.path.basename(manual)}")
    for f in failures:
        print(f"FAIL {f}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
