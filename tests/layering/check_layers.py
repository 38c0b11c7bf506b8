#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Reads the includes of every layer of the library and every room of the console and fails on
one that names a layer or room above it, so that a reviewer sees the rule broken by name.

  check_layers.py ROOT --layers facts,common,...  --rooms support,card,...  --internal H,H,...

--layers and --rooms are bottom first, as the build links them. The link of each layer (and
room) refuses an upward call; this check refuses the upward include, which the compiler
accepts as long as the header compiles.

Rules:
- src/LAYER/*: an include "OTHER/..." of a layer after LAYER is refused.
- Nothing but src/alsa includes alsa-lib, nothing but src/config includes Jansson.
- tools/c7ectl/ROOM/*: an include "OTHER/..." of a room after ROOM is refused (main.cpp comes
  after every room).
- tools/: an include of a library header must be one of the internal interface's (--internal).
- tools/kcard: it includes its own headers, the public headers and the emulator's public
  interface (emu/include), never the emulator's own sources.
- README.md and docs/architecture.md, where a tree has them, name the layers and the rooms in
  the build's order: prose that lists an order nothing checks goes stale unseen.
"""

import argparse
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCES = ("*.h", "*.cpp")


def includes(path):
    """(line number, kind, target) of each include of a file."""
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), start=1):
        match = INCLUDE.match(line)
        if match:
            yield number, match.group(1), match.group(2)


def files_of(folder):
    for pattern in SOURCES:
        yield from sorted(folder.glob(pattern))


def check_ordered(root, base, order, what, findings):
    """Each member of `order` (a folder under base) includes only members before it."""
    rank = {name: i for i, name in enumerate(order)}
    units = [(name, files_of(root / base / name)) for name in order]
    for name, files in units:
        for path in files:
            for number, kind, target in includes(path):
                head = target.split("/", 1)[0]
                if kind == '"' and head in rank and rank[head] > rank[name]:
                    findings.append(
                        f"{path.relative_to(root)}:{number}: {what} {name} includes {target} "
                        f"of the {what} {head}, above it (order: {', '.join(order)})")


def check_library_only(root, layers, findings):
    owners = {"alsa/": "alsa", "jansson.h": "config"}
    for layer in layers:
        for path in files_of(root / "src" / layer):
            for number, kind, target in includes(path):
                for prefix, owner in owners.items():
                    if kind == "<" and target.startswith(prefix) and layer != owner:
                        findings.append(
                            f"{path.relative_to(root)}:{number}: layer {layer} includes "
                            f"<{target}>: only the layer {owner} uses that library")


def tool_files(root):
    for path in sorted((root / "tools").rglob("*")):
        if path.suffix in (".h", ".cpp") and path.is_file():
            yield path


def check_internal(root, layers, internal, findings):
    """Tools reach the library only through the internal interface's headers."""
    for path in tool_files(root):
        for number, kind, target in includes(path):
            head = target.split("/", 1)[0]
            if kind == '"' and head in layers and target not in internal:
                findings.append(
                    f"{path.relative_to(root)}:{number}: {target} is not part of the library's "
                    f"internal interface ({', '.join(internal)})")


def check_kcard(root, findings):
    kcard = root / "tools" / "kcard"
    public = [kcard, root / "include", root / "emu" / "include"]
    for path in files_of(kcard):
        for number, kind, target in includes(path):
            if kind != '"':
                continue
            if not any((folder / target).is_file() for folder in public):
                findings.append(
                    f"{path.relative_to(root)}:{number}: c7e-kcard includes {target}, which is "
                    "not its own, a public header or the emulator's public interface")


def docs_orders(root):
    """(file, what, the order it states) for each order the docs state."""
    readme = root / "README.md"
    if readme.is_file():
        text = " ".join(readme.read_text(encoding="utf-8").split())
        match = re.search(r"in layers, bottom first: ([^;.]+)", text)
        yield "README.md", "layers", match and match.group(1).split(", ")
        match = re.search(r"rooms run the same way \(([^)]+)\)", text)
        yield "README.md", "rooms", match and match.group(1).split(", ")
    architecture = root / "docs" / "architecture.md"
    if architecture.is_file():
        text = architecture.read_text(encoding="utf-8")
        yield ("docs/architecture.md", "layers",
               re.findall(r"^\| (\w+) \| `src/\1/` \|", text, re.MULTILINE))
        yield ("docs/architecture.md", "rooms",
               re.findall(r"^\| `(\w+)/` \|", text, re.MULTILINE) + ["main"])


def check_docs(root, layers, rooms, findings):
    """The docs state the layers' and rooms' orders as the build has them (rooms, then main)."""
    expected = {"layers": layers, "rooms": rooms + ["main"]}
    for name, what, stated in docs_orders(root):
        if stated != expected[what]:
            findings.append(
                f"{name}: the {what}' order reads {', '.join(stated or ['nothing'])}; the build's "
                f"is {', '.join(expected[what])}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root", type=Path)
    parser.add_argument("--layers", required=True)
    parser.add_argument("--rooms", required=True)
    parser.add_argument("--internal", required=True)
    args = parser.parse_args()
    root = args.root.resolve()
    layers = args.layers.split(",")
    rooms = args.rooms.split(",")
    internal = args.internal.split(",")

    missing = [f"src/{name}" for name in layers if not (root / "src" / name).is_dir()]
    missing += [f"tools/c7ectl/{name}" for name in rooms
                if not (root / "tools" / "c7ectl" / name).is_dir()]
    if missing:
        print("check_layers: no such folder: " + ", ".join(missing), file=sys.stderr)
        return 2

    findings = []
    check_ordered(root, "src", layers, "layer", findings)
    check_library_only(root, layers, findings)
    # main.cpp is the last room: it may include any of them.
    check_ordered(root, "tools/c7ectl", rooms, "room", findings)
    check_internal(root, layers, internal, findings)
    check_kcard(root, findings)
    check_docs(root, layers, rooms, findings)
    for finding in findings:
        print(finding)
    if findings:
        print(f"check_layers: {len(findings)} include(s) against the layers' order",
              file=sys.stderr)
        return 1
    print(f"check_layers: {len(layers)} layers and {len(rooms)} rooms include downward only")
    return 0


if __name__ == "__main__":
    sys.exit(main())
