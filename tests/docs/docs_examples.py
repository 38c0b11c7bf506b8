#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the command blocks of README.md and docs/*.md as a reader would, from a fresh tree.

How the documents mark their blocks:
  ```sh (or bash, shell)  every line is a command; a line ending in '\\' goes on on the next.
  ```console              lines starting with '$ ' are commands, the lines under one are its
                          output as shown: each shown line must appear in what the command
                          prints (its stdout, then its stderr), in order; a line '...' for any
                          lines, a shown line ending in ' ...' for any line it begins.
  ```json, ```text, ...   not run. A ```json block right after <!-- file: PATH --> must agree
                          with that file (an element holding the key "..." stands for the
                          file's element of the same name).
  ``` with no language    refused: every block says what it is.
A command must exit 0, or the status its trailing comment names ('# exit 2: ...').
HTML comments right above a block change how it runs:
  <!-- needs: vm|root|network|hardware|installed [reason] -->   skipped, the reason printed
  <!-- not run: reason -->                                      skipped (long-running, ...)
  <!-- installed -->   bare c7ectl and c7e-kcard are the installed ones: the build tree's
                       stand in for them on PATH. Anywhere else a bare one is refused (a
                       reader in the clone would get exit 127).
Each document runs in its own copy of the source tree, with `build` a link to the build tree
under test, and with a private /tmp of its own (a mount namespace) shared by its blocks in
order, so that /tmp paths in the examples touch nothing outside.

Usage: docs_examples.py BUILD_DIR SOURCE_DIR [--skip-amixer REASON] [--block-timeout S] [DOC...]
"""

import argparse
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

RUN_LANGUAGES = {"sh", "bash", "shell"}
BLOCK_TIMEOUT = 90  # seconds (--block-timeout); a block that needs longer is marked not run
FENCE = re.compile(r"^```(\S*)\s*$")
MARKER = re.compile(r"^<!--\s*(.*?)\s*-->\s*$")
EXIT_COMMENT = re.compile(r"#\s*exit (\d+)\b")
BARE_TOOL = re.compile(r"(?:^|[;&|(]\s*|\bsudo\s+|\benv\s+)(c7ectl|c7e-kcard)\b")


class Block:
    def __init__(self, doc, line, language, markers, lines):
        self.doc = doc
        self.line = line  # the line of the opening fence
        self.language = language
        self.markers = markers
        self.lines = lines  # (line number, text) of the block's body

    def marker(self, key):
        for m in self.markers:
            if m == key or m.startswith(key + ":") or m.startswith(key + " "):
                return m[len(key) :].lstrip(": ").strip()
        return None

    def where(self, line=None):
        return f"{self.doc}:{line or self.line}"


class Command:
    def __init__(self, line, text, expected, shown):
        self.line = line
        self.text = text
        self.expected = expected
        self.shown = shown  # output lines the document shows under it (console blocks)


def read_blocks(path, name):
    """The fenced blocks of one document, with the markers right above each."""
    blocks, problems = [], []
    with open(path, encoding="utf-8") as f:
        text = f.read().splitlines()
    i = 0
    while i < len(text):
        m = FENCE.match(text[i])
        if not m:
            i += 1
            continue
        markers = []
        j = i - 1
        while j >= 0 and MARKER.match(text[j]):
            markers.insert(0, MARKER.match(text[j]).group(1))
            j -= 1
        start = i
        body = []
        i += 1
        while i < len(text) and not text[i].startswith("```"):
            body.append((i + 1, text[i]))
            i += 1
        if i == len(text):
            problems.append(f"{name}:{start + 1}: the block is never closed")
        blocks.append(Block(name, start + 1, m.group(1), markers, body))
        i += 1
    return blocks, problems


def commands_of(block):
    """The commands of a runnable block, continuation lines joined."""
    commands = []
    pending, first = None, 0
    for number, raw in block.lines:
        if block.language == "console":
            if raw.startswith("$ "):
                raw = raw[2:]
            elif pending is None:
                if commands:
                    commands[-1].shown.append(raw.rstrip())
                continue
        line = raw.rstrip()
        if pending is None:
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            pending, first = line, number
        else:
            pending += "\n" + line
        if line.endswith("\\"):
            continue
        m = EXIT_COMMENT.search(pending)
        commands.append(Command(first, pending, int(m.group(1)) if m else 0, []))
        pending = None
    if pending is not None:
        commands.append(Command(first, pending, 0, []))
    return commands


def check_json_block(block, source_dir):
    """A ```json block that shows a file of the tree agrees with it."""
    path = block.marker("file")
    if path is None:
        return []
    where = block.where()
    try:
        shown = json.loads("\n".join(t for _, t in block.lines))
    except ValueError as e:
        return [f"{where}: the block is not JSON: {e}"]
    try:
        with open(os.path.join(source_dir, path), encoding="utf-8") as f:
            actual = json.load(f)
    except (OSError, ValueError) as e:
        return [f"{where}: {path}: {e}"]
    differences = []
    compare_json(shown, actual, path, differences)
    return [f"{where}: the block differs from {path}: {d}" for d in differences]


def compare_json(shown, actual, at, differences):
    if isinstance(shown, dict) and isinstance(actual, dict):
        if "..." in shown:
            return  # stands for the file's object of this name, whatever it holds
        for key in shown.keys() | actual.keys():
            if key not in actual:
                differences.append(f"{at}.{key} is not in the file")
            elif key not in shown:
                differences.append(f"{at}.{key} is in the file, not in the block")
            else:
                compare_json(shown[key], actual[key], f"{at}.{key}", differences)
    elif isinstance(shown, list) and isinstance(actual, list):
        if len(shown) != len(actual):
            differences.append(f"{at}: {len(shown)} elements shown, {len(actual)} in the file")
            return
        for n, (s, a) in enumerate(zip(shown, actual)):
            if isinstance(s, dict) and "..." in s and isinstance(a, dict):
                if s.get("name") != a.get("name"):
                    differences.append(f"{at}[{n}] is named {s.get('name')!r} in the block, "
                                       f"{a.get('name')!r} in the file")
                continue
            compare_json(s, a, f"{at}[{n}]", differences)
    elif shown != actual or type(shown) is not type(actual):
        differences.append(f"{at}: {shown!r} in the block, {actual!r} in the file")


def shown_output_missing(shown, printed):
    """The first shown line that does not follow, in order, in what was printed."""
    lines = [l.rstrip() for l in printed.splitlines()]
    at = 0
    for want in shown:
        if not want.strip() or want.strip() == "...":
            continue
        matches = (lambda l: l.startswith(want[:-3])) if want.endswith(" ...") else want.__eq__
        while at < len(lines) and not matches(lines[at]):
            at += 1
        if at == len(lines):
            return want
        at += 1
    return None


def copy_tree(source_dir, to):
    """The tree a reader has after a clone: tracked and new (not ignored) files."""
    try:
        listing = subprocess.run(
            ["git", "-C", source_dir, "ls-files", "-z", "--cached", "--others",
             "--exclude-standard"], check=True, capture_output=True).stdout
        files = [f for f in listing.decode().split("\0") if f]
    except (OSError, subprocess.CalledProcessError):
        files = []
        for root, dirs, names in os.walk(source_dir):
            dirs[:] = [d for d in dirs if not d.startswith(("build", ".git"))]
            files += [os.path.relpath(os.path.join(root, n), source_dir) for n in names]
    for f in files:
        src = os.path.join(source_dir, f)
        if not os.path.isfile(src) or os.path.islink(src):
            continue
        dst = os.path.join(to, f)
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        shutil.copy2(src, dst)


def private_tmp_prefix(scratch, build_dir, source_dir):
    """The command prefix that gives a block the document's own /tmp, when it can."""
    if shutil.which("unshare") is None:
        return None
    probe = ["unshare", "--mount", "--map-root-user", "true"]
    if subprocess.run(probe, capture_output=True).returncode != 0:
        return None
    # The scratch directory is bound over /tmp, then the block's script runs there. The trees
    # under test may lie under /tmp (a clone in /tmp): the build tree holds the block's own tree
    # and script, the source tree what the build knows of it (conf/c7e.json). Each is bound
    # first at its own path inside the scratch directory, so that it stays where it was.
    keep = []
    for tree in sorted({os.path.realpath(build_dir), os.path.realpath(source_dir)}):
        inside = [k for k in keep if tree.startswith(k + "/")]
        if tree.startswith("/tmp/") and not inside:
            keep.append(tree)
    binds = ""
    for tree in keep:
        mirror = os.path.join(scratch, os.path.relpath(tree, "/tmp"))
        os.makedirs(mirror, exist_ok=True)
        binds += f"mount --bind {shlex.quote(tree)} {shlex.quote(mirror)} && "
    return ["unshare", "--mount", "--map-root-user", "sh", "-c",
            binds + 'mount --rbind "$0" /tmp && exec bash "$1"', scratch]


def block_script(block, commands, out_dir):
    """A bash script that runs the block's commands in order and stops at the first wrong
    exit status, leaving each command's output and status in out_dir."""
    lines = ["exec </dev/null"]
    for n, c in enumerate(commands):
        out = os.path.join(out_dir, f"{n}")
        lines.append(f"echo {n} >'{out_dir}/started'")
        lines.append("{\n" + c.text + "\n} >'" + out + ".out' 2>'" + out + ".err'")
        lines.append(f"s=$?; echo $s >'{out_dir}/{n}.status'; [ $s -eq {c.expected} ] || exit 0")
    return "\n".join(lines) + "\n"


def run_block(block, commands, tree, build_dir, scratch, prefix):
    """Failures of one block, as messages naming the document, line and command."""
    out_dir = tempfile.mkdtemp(prefix="block-", dir=os.path.dirname(tree))
    script = os.path.join(out_dir, "block.sh")
    with open(script, "w", encoding="utf-8") as f:
        f.write(block_script(block, commands, out_dir))
    env = dict(os.environ)
    for name in ("ALSA_CONFIG_PATH", "VANTREL_EMU_STATE", "C7ECTL_HISTORY"):
        env.pop(name, None)
    if block.marker("installed") is not None:
        env["PATH"] = os.pathsep.join(
            [os.path.join(build_dir, "tools"), os.path.join(build_dir, "tools", "kcard"),
             env.get("PATH", "")])
    if prefix is None:
        env["TMPDIR"] = scratch
    argv = prefix + [script] if prefix else ["bash", script]
    # Its own process group, so that a command left running is stopped with the block.
    proc = subprocess.Popen(argv, cwd=tree, env=env, start_new_session=True)
    try:
        proc.wait(timeout=BLOCK_TIMEOUT)
        stop_group(proc)  # anything an example left in the background
    except subprocess.TimeoutExpired:
        stop_group(proc)
        started = read_int(os.path.join(out_dir, "started"))
        c = commands[started or 0]
        return [f"{block.where(c.line)}: {first_line(c.text)}: did not finish in "
                f"{BLOCK_TIMEOUT} s (a long-running example is marked <!-- not run: reason -->)"]
    failures = []
    for n, c in enumerate(commands):
        if not os.path.exists(os.path.join(out_dir, f"{n}.out")):
            if n == 0:  # the block's script never ran (its shell could not start it)
                failures.append(f"{block.where()}: the block did not run (exit "
                                f"{proc.returncode})")
            break  # not reached: an earlier command failed
        status = read_int(os.path.join(out_dir, f"{n}.status"))
        printed = ""
        for stream in ("out", "err"):  # each whole: their interleaving depends on buffering
            with open(os.path.join(out_dir, f"{n}.{stream}"), encoding="utf-8",
                      errors="replace") as f:
                printed += f.read()
        if status is None:
            failures.append(f"{block.where(c.line)}: {first_line(c.text)}: ended the block's "
                            f"shell (exit {proc.returncode}), the commands after it did not run\n"
                            + indent_tail(printed))
            break
        if status != c.expected:
            failures.append(f"{block.where(c.line)}: {first_line(c.text)}: exit {status}, "
                            f"expected {c.expected}\n" + indent_tail(printed))
            break
        missing = shown_output_missing(c.shown, printed)
        if missing is not None:
            failures.append(f"{block.where(c.line)}: {first_line(c.text)}: the document shows "
                            f"{missing!r}, the command did not print it\n" + indent_tail(printed))
    shutil.rmtree(out_dir, ignore_errors=True)
    return failures


def stop_group(proc, grace=5.0):
    """Ends every process of the block's group: SIGTERM, then SIGKILL for what outlives it."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            return
        if proc.returncode is None:
            proc.wait()
        # The leader is reaped; what remains of the group has no parent to tell us it ended,
        # so its end is looked for until the grace is over.
        deadline = time.monotonic() + grace
        while time.monotonic() < deadline:
            try:
                os.killpg(proc.pid, 0)
            except ProcessLookupError:
                return
            time.sleep(0.05)


def read_int(path):
    try:
        with open(path, encoding="utf-8") as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


def first_line(text):
    line = text.splitlines()[0]
    return line if len(text.splitlines()) == 1 else line + " ..."


def indent_tail(printed, count=15):
    lines = printed.rstrip().splitlines()[-count:]
    return "\n".join("    | " + l for l in lines)


def without_comments(text):
    """The command with its '#' comments taken out (a '#' inside quotes stays)."""
    out, quote, at_word = [], None, True
    for line in text.splitlines():
        kept = []
        for ch in line:
            if quote:
                quote = None if ch == quote else quote
            elif ch in "'\"":
                quote = ch
            elif ch == "#" and at_word:
                break
            kept.append(ch)
            at_word = ch.isspace()
        out.append("".join(kept))
        at_word = True
    return "\n".join(out)


def lint_block(block, commands):
    """What makes a block wrong before it runs."""
    problems = []
    if block.marker("installed") is None:
        for c in commands:
            m = BARE_TOOL.search(without_comments(c.text))
            if m:
                problems.append(
                    f"{block.where(c.line)}: bare {m.group(1)} in a block the text does not mark "
                    f"as installed (exit 127 from the clone): write build/tools/... or mark the "
                    f"block <!-- installed -->")
    return problems


def run_document(path, name, source_dir, build_dir, work, skip_amixer):
    blocks, failures = read_blocks(path, name)
    runnable = []
    for b in blocks:
        if b.language == "":
            failures.append(f"{b.where()}: a block without a language: tag it sh or console "
                            f"(run), or json, text ... (not run)")
            continue
        if b.language == "json":
            failures += check_json_block(b, source_dir)
        if b.language not in RUN_LANGUAGES and b.language != "console":
            continue
        skip = None
        if b.marker("needs") is not None:
            skip = "needs " + b.marker("needs")
        elif b.marker("not run") is not None:
            skip = "not run: " + b.marker("not run")
        commands = commands_of(b)
        if skip is None and skip_amixer and any(re.search(r"\bamixer\b", c.text) for c in commands):
            skip = "amixer: " + skip_amixer
        if skip is not None:
            print(f"skip {b.where()}: {skip}")
            continue
        problems = lint_block(b, commands)
        if problems:
            failures += problems
            continue
        runnable.append((b, commands))
    if not runnable:
        return failures, 0
    doc_work = tempfile.mkdtemp(prefix=os.path.basename(name) + "-", dir=work)
    tree = os.path.join(doc_work, "tree")
    scratch = os.path.join(doc_work, "tmp")
    os.makedirs(tree)
    os.makedirs(scratch)
    copy_tree(source_dir, tree)
    link = os.path.join(tree, "build")
    if os.path.lexists(link):
        shutil.rmtree(link)
    os.symlink(os.path.realpath(build_dir), link)
    prefix = private_tmp_prefix(scratch, build_dir, source_dir)
    count = 0
    for b, commands in runnable:
        block_failures = run_block(b, commands, tree, build_dir, scratch, prefix)
        failures += block_failures
        count += len(commands)
        print(f"{'FAIL' if block_failures else 'ok  '} {b.where()}: {len(commands)} commands")
    shutil.rmtree(doc_work, ignore_errors=True)
    return failures, count


def main():
    global BLOCK_TIMEOUT
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("source_dir")
    parser.add_argument("--skip-amixer", metavar="REASON")
    parser.add_argument("--block-timeout", type=int, default=BLOCK_TIMEOUT, metavar="SECONDS")
    parser.add_argument("docs", nargs="*", help="documents (default README.md and docs/*.md)")
    args = parser.parse_intermixed_args()
    BLOCK_TIMEOUT = args.block_timeout
    source_dir = os.path.realpath(args.source_dir)
    build_dir = os.path.realpath(args.build_dir)
    docs = args.docs or ["README.md"] + sorted(
        os.path.join("docs", d) for d in os.listdir(os.path.join(source_dir, "docs"))
        if d.endswith(".md"))
    work = os.path.join(build_dir, "docs-examples")
    os.makedirs(work, exist_ok=True)
    failures, count = [], 0
    for d in docs:
        path = d if os.path.isabs(d) else os.path.join(source_dir, d)
        name = os.path.relpath(path, source_dir) if not os.path.isabs(d) else d
        f, n = run_document(path, name, source_dir, build_dir, work, args.skip_amixer)
        failures += f
        count += n
    for f in failures:
        print(f"FAIL {f}")
    print(f"docs examples: {count} commands run, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
