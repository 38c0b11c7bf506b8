#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The layer check on a small tree: clean, then with one include against the order at a time,
each of which must fail the check with the layer or room by name."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECK = Path(__file__).with_name("check_layers.py")
LAYERS = "facts,common,util,config,dsp"
ROOMS = "support,card,commands"
INTERNAL = "facts/facts.h,config/config_schema.h"

CLEAN = {
    "src/facts/facts.h": '#include "vantrel_c7e/dsp_def.h"\n',
    "src/util/gain.cpp": '#include "facts/facts.h"\n#include <cmath>\n',
    "src/config/read.cpp": '#include "util/gain.h"\n#include <jansson.h>\n',
    "src/dsp/eq.cpp": '#include "config/read.h"\n#include "facts/facts.h"\n',
    "src/common/log.cpp": "#include <syslog.h>\n",
    "tools/c7ectl/support/text.cpp": '#include "support/text.h"\n',
    "tools/c7ectl/card/words.cpp": '#include "support/text.h"\n#include "facts/facts.h"\n',
    "tools/c7ectl/commands/set.cpp": '#include "card/words.h"\n#include "config/config_schema.h"\n',
    "tools/c7ectl/main.cpp": '#include "commands/set.h"\n',
    "tools/kcard/main.cpp": '#include "kernel_card.h"\n#include "vantrel_emu/program.h"\n',
    "tools/kcard/kernel_card.h": "",
    "emu/include/vantrel_emu/program.h": "",
    "emu/src/card.h": "",
    "README.md": "The library is built in layers, bottom first: facts, common, util, config,\n"
                 "dsp; the console's rooms run the same way (support, card, commands, main).\n",
    "docs/architecture.md": "| facts | `src/facts/` | x |\n| common | `src/common/` | x |\n"
                            "| util | `src/util/` | x |\n| config | `src/config/` | x |\n"
                            "| dsp | `src/dsp/` | x |\n\n| `support/` | x |\n| `card/` | x |\n"
                            "| `commands/` | x |\n| `main.cpp` | x |\n",
}

# (file, text replaced, its replacement, what the finding must name): the docs' orders.
MISORDERED = [
    ("README.md", "util, config", "config, util",
     "README.md: the layers' order reads facts, common, config, util, dsp"),
    ("README.md", "card, commands", "commands, card", "README.md: the rooms' order reads"),
    ("docs/architecture.md", "| common | `src/common/` | x |\n", "",
     "docs/architecture.md: the layers' order reads facts, util"),
    ("docs/architecture.md", "| `card/` | x |\n| `commands/` | x |",
     "| `commands/` | x |\n| `card/` | x |", "docs/architecture.md: the rooms' order reads"),
    ("README.md", "bottom first", "lowest first", "README.md: the layers' order reads nothing"),
]

# (file, line added, what the finding must name)
PLANTED = [
    ("src/config/read.cpp", '#include "dsp/dsp_state.h"', "layer config includes dsp/dsp_state.h"),
    ("src/facts/facts.h", '#include "util/gain.h"', "layer facts includes util/gain.h"),
    ("src/dsp/eq.cpp", "#include <alsa/asoundlib.h>", "only the layer alsa"),
    ("src/util/gain.cpp", "#include <jansson.h>", "only the layer config"),
    ("tools/c7ectl/card/words.cpp", '#include "commands/set.h"', "room card includes commands"),
    ("tools/c7ectl/support/text.cpp", '#include "card/words.h"', "room support includes card"),
    ("tools/c7ectl/card/words.cpp", '#include "config/read.h"',
     "config/read.h is not part of the library's internal interface"),
    ("tools/kcard/main.cpp", '#include "card.h"', "c7e-kcard includes card.h"),
]


def run(root):
    return subprocess.run([sys.executable, str(CHECK), str(root), "--layers", LAYERS,
                           "--rooms", ROOMS, "--internal", INTERNAL],
                          capture_output=True, text=True, check=False)


class LayerCheck(unittest.TestCase):
    def make_tree(self, folder, planted=None):
        for name, text in CLEAN.items():
            path = folder / name
            path.parent.mkdir(parents=True, exist_ok=True)
            if planted and planted[0] == name:
                text += planted[1] + "\n"
            path.write_text(text, encoding="utf-8")

    def test_a_tree_that_includes_downward_passes(self):
        with tempfile.TemporaryDirectory() as folder:
            self.make_tree(Path(folder))
            result = run(folder)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_each_include_against_the_order_is_named(self):
        for planted in PLANTED:
            with self.subTest(planted=planted), tempfile.TemporaryDirectory() as folder:
                self.make_tree(Path(folder), planted)
                result = run(folder)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(planted[0], result.stdout)
                self.assertIn(planted[2], result.stdout)
                self.assertEqual(len(result.stdout.splitlines()), 1, result.stdout)

    def test_docs_that_state_another_order_are_named(self):
        for name, old, new, finding in MISORDERED:
            with self.subTest(name=name, new=new), tempfile.TemporaryDirectory() as folder:
                self.make_tree(Path(folder))
                path = Path(folder) / name
                text = path.read_text(encoding="utf-8")
                self.assertIn(old, text)
                path.write_text(text.replace(old, new), encoding="utf-8")
                result = run(folder)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(finding, result.stdout)
                self.assertEqual(len(result.stdout.splitlines()), 1, result.stdout)

    def test_a_missing_layer_folder_is_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            self.make_tree(Path(folder))
            (Path(folder) / "src" / "common" / "log.cpp").unlink()
            (Path(folder) / "src" / "common").rmdir()
            result = run(folder)
            self.assertEqual(result.returncode, 2)
            self.assertIn("src/common", result.stderr)


if __name__ == "__main__":
    unittest.main()
