#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""docs_examples.py against small documents, each with one fault or one convention: a broken
example fails naming its document, line and command; skipped blocks say why; shown output,
named exit statuses, file blocks, the private /tmp and the block timeout hold.

Usage: docs_examples_faults_test.py WORK_DIR DOCS_EXAMPLES_PY
"""

import os
import re
import subprocess
import sys
import tempfile

FENCE = "```"
# The name of what the cases leave running; this run's own, so that another run of the test
# beside it (another build tree) is not taken for a straggler of this one.
STRAGGLER = f"docs-examples-straggler-{os.getpid()}"
# What the /tmp case writes: this run's own name, so that a file another run left behind (or
# writes meanwhile) is not taken for this one's.
PROBE = f"docs-examples-probe-{os.getpid()}"

# (name, document, expected exit status of the run, patterns its output must hold[, where the
# fixture's trees lie: the build tree's own directory unless named])
CASES = [
    ("a passing block, one status named",
     f"# t\n\n{FENCE}sh\ntrue\nsh -c 'exit 2'   # exit 2: as named\n{FENCE}\n",
     0, [r"ok   doc\.md:3: 2 commands", r"2 commands run, 0 failures"]),
    ("a failing command, named by document, line and command",
     f"# t\n\n{FENCE}sh\ntrue\necho out; false   # breaks\ntrue\n{FENCE}\n",
     1, [r"FAIL doc\.md:5: echo out; false   # breaks: exit 1, expected 0", r"\| out"]),
    ("a command that exits 0 where the text names another status",
     f"{FENCE}sh\ntrue   # exit 2: it should fail\n{FENCE}\n",
     1, [r"FAIL doc\.md:2: true .*: exit 0, expected 2"]),
    ("a continued command reported at its first line",
     f"{FENCE}sh\nfalse \\\n    --flag\n{FENCE}\n",
     1, [r"FAIL doc\.md:2: false \\ \.\.\.: exit 1, expected 0"]),
    ("a command that ends the block's shell: named, the rest not taken for run",
     f"{FENCE}sh\ntrue\nexit 0\nfalse\n{FENCE}\n",
     1, [r"FAIL doc\.md:3: exit 0: ended the block's shell"]),
    ("a background command that ignores SIGTERM is ended with the block",
     f"{FENCE}sh\n(trap '' TERM; exec -a {STRAGGLER} sleep 300) &\n{FENCE}\n",
     0, [r"1 commands run, 0 failures"]),
    ("a bare c7ectl where the text does not say it is installed",
     f"{FENCE}sh\nc7ectl init   # as if installed\n{FENCE}\n",
     1, [r"FAIL doc\.md:2: bare c7ectl .*<!-- installed -->"]),
    ("a bare c7ectl in a block marked installed: the build tree's stands in",
     f"<!-- installed -->\n{FENCE}sh\nc7ectl init | grep -x 'build tree console'\n{FENCE}\n",
     0, [r"1 commands run, 0 failures"]),
    ("a block without a language",
     f"{FENCE}\nfalse\n{FENCE}\n",
     1, [r"FAIL doc\.md:1: a block without a language"]),
    ("blocks that need a VM or are not run: skipped with the reason",
     f"<!-- needs: vm (a kernel module) -->\n{FENCE}sh\nfalse\n{FENCE}\n\n"
     f"<!-- not run: runs for an hour -->\n{FENCE}bash\nfalse\n{FENCE}\n",
     0, [r"skip doc\.md:2: needs vm \(a kernel module\)", r"skip doc\.md:7: not run: runs for an hour",
         r"0 commands run, 0 failures"]),
    ("shown output that the command prints, '...' for the rest",
     f"{FENCE}console\n$ printf 'one\\ntwo\\nthree and more\\n'\none\n...\nthree ...\n$ true\n"
     f"{FENCE}\n",
     0, [r"2 commands run, 0 failures"]),
    ("shown output in another order than printed",
     f"{FENCE}console\n$ printf 'one\\ntwo\\n'\ntwo\none\n{FENCE}\n",
     1, [r"FAIL doc\.md:2: printf .*: the document shows 'one'"]),
    ("shown output that the command does not print",
     f"{FENCE}console\n$ echo hello\ngoodbye\n{FENCE}\n",
     1, [r"FAIL doc\.md:2: echo hello: the document shows 'goodbye'"]),
    ("a JSON block that agrees with its file, elided elements standing for theirs",
     f"<!-- file: board.json -->\n{FENCE}json\n"
     '{"a": 1, "list": [{"name": "x", "...": "as in the file"}, {"name": "y", "v": 2}]}\n'
     f"{FENCE}\n",
     0, [r"0 failures"]),
    ("a JSON block that differs from its file",
     f"<!-- file: board.json -->\n{FENCE}json\n"
     '{"a": 1, "list": [{"name": "x", "...": ""}, {"name": "y", "v": 3}]}\n'
     f"{FENCE}\n",
     1, [r"FAIL doc\.md:2: the block differs from board\.json: board\.json\.list\[1\]\.v: 3"]),
    ("/tmp is the document's own, shared by its blocks in order",
     f"{FENCE}sh\necho kept > /tmp/{PROBE}\n{FENCE}\n\n"
     f"{FENCE}sh\ngrep -qx kept /tmp/{PROBE}\n{FENCE}\n",
     0, [r"2 commands run, 0 failures"]),
    # A clone in /tmp, as many make one: the tree under test lies in the /tmp that is replaced.
    ("/tmp is the document's own when the build tree lies under /tmp too",
     f"{FENCE}sh\necho kept > /tmp/{PROBE}\n{FENCE}\n\n"
     f"{FENCE}sh\ngrep -qx kept /tmp/{PROBE}\nbuild/tools/c7ectl | grep -x 'build tree console'\n"
     f"{FENCE}\n",
     0, [r"3 commands run, 0 failures"], "/tmp"),
    ("a command that does not finish: stopped, named, with what it left behind",
     f"{FENCE}sh\n(exec -a {STRAGGLER} sleep 300) &\nsleep 300\n{FENCE}\n",
     1, [r"FAIL doc\.md:3: sleep 300: did not finish in 2 s"]),
]


def make_fixture(root, document):
    source = os.path.join(root, "source")
    build = os.path.join(root, "build")
    os.makedirs(source)
    os.makedirs(os.path.join(build, "tools"))
    with open(os.path.join(source, "doc.md"), "w", encoding="utf-8") as f:
        f.write(document)
    with open(os.path.join(source, "board.json"), "w", encoding="utf-8") as f:
        f.write('{"a": 1, "list": [{"name": "x", "k": [1, 2]}, {"name": "y", "v": 2}]}\n')
    console = os.path.join(build, "tools", "c7ectl")
    # As the real one, it knows the source tree it was built from (conf/c7e.json there).
    with open(console, "w", encoding="utf-8") as f:
        f.write(f"#!/bin/sh\n[ -f '{source}/doc.md' ] || {{ echo 'no source tree'; exit 1; }}\n"
                "echo 'build tree console'\n")
    os.chmod(console, 0o755)
    return source, build


def stragglers():
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                if f.read().split(b"\0")[0] == STRAGGLER.encode():
                    found.append(int(entry))
        except (OSError, ValueError):
            continue
    return found


def main():
    work, script = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    failures = 0
    for name, document, status, patterns, *where in CASES:
        with tempfile.TemporaryDirectory(dir=where[0] if where else work) as root:
            source, build = make_fixture(root, document)
            run = subprocess.run(
                [sys.executable, script, build, source, "--block-timeout", "2", "doc.md"],
                capture_output=True, text=True, timeout=120)
            output = run.stdout + run.stderr
            wrong = [p for p in patterns if not re.search(p, output)]
            if run.returncode != status or wrong:
                failures += 1
                print(f"FAIL {name}: exit {run.returncode} (expected {status}); missing {wrong}\n"
                      + output)
            else:
                print(f"ok   {name}")
    for pid in stragglers():
        failures += 1
        print(f"FAIL process {pid} that a block left running outlived it")
        os.kill(pid, 9)
    if os.path.exists(f"/tmp/{PROBE}"):
        failures += 1
        print("FAIL an example wrote to the host's /tmp")
        os.unlink(f"/tmp/{PROBE}")  # not left to fail the runs after this one
    print(f"{len(CASES) - failures} of {len(CASES)} cases hold")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
