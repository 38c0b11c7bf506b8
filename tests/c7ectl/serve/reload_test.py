#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The tuning loop on the server: a reload (from the page, or --watch when a file changes on
# disk) re-hosts the library on the files as they stand, makes the session's requests again and
# leaves the card as a fresh start on those files with the same requests does; a reload that
# changed nothing says so; a refused file keeps the library running, with the reason.
# Usage: reload_test.py C7ECTL CONFIG
import json
import os
import shutil
import sys
import tempfile

from serve_support import Server, console, snapshot


def save_as_an_editor_does(path, text):
    """Another file renamed over the first: one event, on a whole file."""
    with open(path + ".new", "w") as f:
        f.write(text)
    os.rename(path + ".new", path)


def override_text(post_gain, clip):
    return json.dumps({
        "limiter": {"softClip": {"clipSetting": clip}},
        "enhancements": [{"name": "music", "lowCompression": {"crossoverFreq": 250, "compression": {
            "enabled": True, "curve": 0, "attack": 20, "hold": 20, "release": 800,
            "noiseThreshold": -90.0, "preGain": 0.0, "postGain": post_gain}}}]})


def card_b_parts(work):
    """The state kept as B, as `controls --save` wrote it, in parts that each fit a request's
    body, without what only explains the values (the page sends the same: raw values and
    shapes, a part at a time)."""
    with open(os.path.join(work, "b.json")) as f:
        saved = json.load(f)
    for cell in saved["controls"]:
        for key in ("meaning", "unit", "decoded", "text"):
            cell.pop(key, None)
    cells = saved["controls"]
    return [json.dumps(dict(saved, controls=cells[i:i + 40])) for i in range(0, len(cells), 40)]


POST_GAIN = "enhancements.music.lowCompression.compression.postGain"


def edits_over_a_watched_file(c7ectl, config, work, expect):
    """A value edited on the page, then the board's override edited on disk: the watch reloads
    on the board's new file with the page's edit still on top, and the check says which files
    stand on which; a refused board file keeps the library, edit and all."""
    board = os.path.join(work, "edited-board.json")
    with open(board, "w") as f:
        f.write(override_text(1.5, 1.5))
    server = Server(c7ectl, config, extra=["--config-override", board, "--watch"])

    def watch_line():
        for line in server.proc.stdout:
            if "changed:" in line:
                return line.strip()
        return ""

    def in_force(check):
        settings = check.get("settings", {})
        music = [e for e in settings.get("enhancements", []) if e.get("name") == "music"]
        return (settings.get("limiter", {}).get("softClip", {}).get("clipSetting"),
                music[0]["lowCompression"]["compression"]["postGain"] if music else None)

    try:
        status, answer = server.api("POST", "/api/enhancement", {"name": "music"})
        expect(status == 200, f"select music: {status} {answer}")
        status, answer = server.api("POST", "/api/config", {"path": POST_GAIN, "value": 3.25})
        expect(status == 200 and answer.get("ok"), f"the edit: {status} {answer}")
        save_as_an_editor_does(board, override_text(1.5, 2))
        line = watch_line()
        expect(line.endswith("changed: reloaded"), f"watch after an edit: {line!r}")
        status, check = server.api("GET", "/api/check")
        expect(in_force(check) == (2.0, 3.25),
               f"clip setting and post gain in force after the watch: {in_force(check)}")
        layers = check.get("layers", {})
        expect(layers.get("boardOverride") == board and layers.get("edits") == [POST_GAIN] and
               (layers.get("override") or "").endswith("/override.json") and
               not layers.get("fragment") and layers.get("override") in check.get("inForce", ""),
               f"the files in force: {layers}, the library's {check.get('inForce')}")
        # The card, against a fresh start on the board's new file with the edit made in it.
        expected = os.path.join(work, "board-and-edit.json")
        with open(expected, "w") as f:
            f.write(override_text(3.25, 2))
        card = snapshot(c7ectl, os.path.join(work, "watched.json"), "--state", server.state)
        fresh = snapshot(c7ectl, os.path.join(work, "fresh-edit.json"), "--config", config,
                         "--config-override", expected, "-e", "init; init-done; enhancement music")
        expect(card == fresh, f"the card after the watch differs from the board's file with the "
                              f"page's edit on top (see {work})")
        # The board's file refused: nothing reloads, the edit stays in force.
        save_as_an_editor_does(board, override_text(1.5, 99))
        line = watch_line()
        expect("not reloaded" in line and "clipSetting" in line, f"a refused board file: {line!r}")
        status, check = server.api("GET", "/api/check")
        expect(in_force(check) == (2.0, 3.25), f"after a refused board file: {in_force(check)}")
        kept = snapshot(c7ectl, os.path.join(work, "kept-edit.json"), "--state", server.state)
        expect(kept == card, "a refused board file changed the card")
        # A snapshot keeps the edits it was taken with: recalled after another edit, its card
        # and its edit come back, and the next reload puts that edit on the board's new file.
        save_as_an_editor_does(board, override_text(1.5, 2))
        expect(watch_line().endswith("changed: reloaded"), "the good board file again")
        status, answer = server.api("POST", "/api/snapshot", {"name": "A"})
        expect(status == 200, f"keep A: {status} {answer}")
        card_a = snapshot(c7ectl, os.path.join(work, "edit-a.json"), "--state", server.state)
        status, answer = server.api("POST", "/api/config", {"path": POST_GAIN, "value": 5.5})
        expect(status == 200 and answer.get("ok"), f"the second edit: {status} {answer}")
        status, answer = server.api("POST", "/api/snapshot/recall", {"name": "A"})
        expect(status == 200 and answer.get("ok"), f"recall A: {status} {answer}")
        recalled = snapshot(c7ectl, os.path.join(work, "edit-recalled.json"), "--state", server.state)
        expect(recalled == card_a, f"recalling A leaves another card (see {work})")
        status, check = server.api("GET", "/api/check")
        expect(in_force(check) == (2.0, 3.25), f"after recalling A: {in_force(check)}")
        save_as_an_editor_does(board, override_text(1.5, 1.8))
        expect(watch_line().endswith("changed: reloaded"), "the board's file after the recall")
        status, check = server.api("GET", "/api/check")
        expect(in_force(check) == (1.8, 3.25),
               f"the board's new file under A's edit after the recall: {in_force(check)}")
    finally:
        server.stop()


def main():
    c7ectl, config = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="c7e-reload-")
    override = os.path.join(work, "board.json")
    with open(override, "w") as f:
        f.write(override_text(1.5, 1.5))
    server = Server(c7ectl, config, extra=["--config-override", override, "--watch"])
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    def watch_line():
        """The server's line for the next change the watch saw."""
        for line in server.proc.stdout:
            if "changed:" in line:
                return line.strip()
        return ""

    def fresh(name, *setup):
        script = os.path.join(work, "session.c7e")
        status, text = server.request("GET", "/api/export/script", headers={"Host": server.hostport})
        with open(script, "wb") as f:
            f.write(text)
        return snapshot(c7ectl, os.path.join(work, name), "--config", config,
                        "--config-override", override, *setup, "-f", script)

    try:
        status, answer = server.api("POST", "/api/enhancement", {"name": "music"})
        expect(status == 200, f"select music: {status} {answer}")
        band = {"chain": "speaker", "band": 1, "type": "peaking", "frequency": 1000, "gain": 4.5,
                "q": 0.7}
        status, answer = server.api("POST", "/api/band", band)
        expect(status == 200, f"band: {status} {answer}")

        # The files as they were: nothing changes on the card, and the answer says so.
        status, answer = server.api("POST", "/api/reload", {})
        expect(status == 200 and answer.get("ok") and answer.get("cellsChanged") == 0,
               f"reload of unchanged files: {status} {answer}")
        expect(answer.get("requests", 0) >= 2, f"requests made again: {answer}")
        expect(override in answer.get("libraryFiles", ""), f"the library's files: {answer}")

        # An edited file, seen by the watch: the card becomes what a fresh start makes.
        save_as_an_editor_does(override, override_text(4.5, 2))
        line = watch_line()
        expect(line.endswith("changed: reloaded"), f"watch: {line!r}")
        status, state = server.api("GET", "/api/state")
        reload = state.get("reload") or {}
        expect(reload.get("origin") == "watch" and reload.get("ok") and
               (reload.get("cellsChanged") or 0) > 0, f"the state's reload: {reload}")
        expect(state.get("enhancement") == "music", f"enhancement after reload: {state.get('enhancement')}")
        card = snapshot(c7ectl, os.path.join(work, "served.json"), "--state", server.state)
        expect(card == fresh("fresh.json"),
               f"the reloaded card differs from a fresh start on the edited files (see {work})")
        status, check = server.api("GET", "/api/check")
        expect(override in check.get("inForce", ""), f"check after reload: {check.get('inForce')}")

        # A refused file: the library in force stays, and the page is told why.
        save_as_an_editor_does(override, override_text(4.5, 99))
        line = watch_line()
        expect("not reloaded" in line and "clipSetting" in line, f"watch of a refused file: {line!r}")
        status, state = server.api("GET", "/api/state")
        reload = state.get("reload") or {}
        expect(reload.get("ok") is False and "the library in force stays" in reload.get("reason", ""),
               f"refused reload in the state: {reload}")
        after = snapshot(c7ectl, os.path.join(work, "kept.json"), "--state", server.state)
        expect(after == card, "a refused file changed the card")

        status, answer = server.api("POST", "/api/reload", {"force": True})
        expect(status == 400, f"reload with an unknown member: {status} {answer}")

        # Back to files the check passes, then two snapshots of the whole tuning, A and B,
        # each recalled onto the card it was kept from.
        save_as_an_editor_does(override, override_text(4.5, 2))
        expect(watch_line().endswith("changed: reloaded"), "the watch of the good file again")
        status, answer = server.api("POST", "/api/snapshot", {"name": "A"})
        expect(status == 200, f"keep A: {status} {answer}")
        card_a = snapshot(c7ectl, os.path.join(work, "a.json"), "--state", server.state)
        server.api("POST", "/api/band", dict(band, gain=-7))
        server.api("POST", "/api/band", {"chain": "mic0", "band": 1, "type": "highpass",
                                         "frequency": 150, "q": 0.7})
        status, answer = server.api("POST", "/api/snapshot", {"name": "B"})
        expect(status == 200, f"keep B: {status} {answer}")
        card_b = snapshot(c7ectl, os.path.join(work, "b.json"), "--state", server.state)
        expect(card_a != card_b, "A and B are the same card")
        for name, card in [("A", card_a), ("B", card_b), ("A", card_a)]:
            status, answer = server.api("POST", "/api/snapshot/recall", {"name": name})
            expect(status == 200 and answer.get("ok"), f"recall {name}: {status} {answer}")
            now = snapshot(c7ectl, os.path.join(work, "recalled.json"), "--state", server.state)
            expect(now == card, f"recalling {name} leaves another card (see {work})")
        status, state = server.api("GET", "/api/state")
        expect([s["name"] for s in state.get("snapshots", [])] == ["A", "B"],
               f"the snapshots in the state: {state.get('snapshots')}")
        status, answer = server.api("POST", "/api/snapshot/recall", {"name": "C"})
        expect(status == 400, f"recall of C: {status} {answer}")

        # A saved session script loaded into the running page: first the difference, then
        # applied, the card as a fresh start with that script leaves it.
        script = os.path.join(work, "b.c7e")
        with open(script, "w") as f:
            f.write("# a session kept earlier\ninit\ninit-done\nenhancement music\n"
                    "eq out comp 2 lowshelf 300 -4 0.8\n")
        with open(script) as f:
            text = f.read()
        status, preview = server.api("POST", "/api/load", {"kind": "script", "text": text})
        expect(status == 200 and preview.get("applied") is False and
               "eq out comp 2 lowshelf 300 -4 0.8" in preview.get("added", []) and
               "eq out comp 1 peaking 1000 4.5 0.7" in preview.get("removed", []),
               f"the preview of a script: {status} {preview}")
        unchanged = snapshot(c7ectl, os.path.join(work, "unchanged.json"), "--state", server.state)
        expect(unchanged == card_a, "a preview changed the card")
        status, applied = server.api("POST", "/api/load",
                                     {"kind": "script", "text": text, "apply": True})
        expect(status == 200 and applied.get("ok"), f"the script applied: {status} {applied}")
        loaded = snapshot(c7ectl, os.path.join(work, "loaded.json"), "--state", server.state)
        fresh_load = snapshot(c7ectl, os.path.join(work, "fresh-load.json"), "--config", config,
                              "--config-override", override, "-f", script)
        expect(loaded == fresh_load, f"the loaded script leaves another card (see {work})")

        # A saved card state: the cells that would change, then written.
        changes = []
        for part in card_b_parts(work):
            status, preview = server.api("POST", "/api/load", {"kind": "card", "text": part})
            expect(status == 200, f"the preview of a card state: {status} {preview}")
            changes += preview.get("changes", [])
        expect(any(c.strip().startswith("SpEQBand1") for c in changes),
               f"the preview of a card state: {changes}")
        for part in card_b_parts(work):
            status, applied = server.api("POST", "/api/load",
                                         {"kind": "card", "text": part, "apply": True})
            expect(status == 200 and applied.get("ok"), f"the card state applied: {status} {applied}")
        now = snapshot(c7ectl, os.path.join(work, "card-loaded.json"), "--state", server.state)
        expect(now == card_b, f"the loaded card state leaves another card (see {work})")

        # A configuration fragment: the settings it changes, then the library re-hosted on it,
        # the card as a fresh start on those files with the session's record leaves it.
        piece = json.dumps({"limiter": {"softClip": {"clipSetting": 3}}})
        status, preview = server.api("POST", "/api/load", {"kind": "fragment", "text": piece})
        expect(status == 200 and "limiter.softClip.clipSetting: 2.0 -> 3.0" in preview.get("changes", []),
               f"the preview of a fragment: {status} {preview}")
        status, applied = server.api("POST", "/api/load",
                                     {"kind": "fragment", "text": piece, "apply": True})
        expect(status == 200 and applied.get("ok"), f"the fragment applied: {status} {applied}")
        with_fragment = snapshot(c7ectl, os.path.join(work, "fragment.json"), "--state", server.state)
        piece_file = os.path.join(work, "piece.json")
        with open(piece_file, "w") as f:
            f.write(piece)
        status, text = server.request("GET", "/api/export/script", headers={"Host": server.hostport})
        replay = os.path.join(work, "after-fragment.c7e")
        with open(replay, "wb") as f:
            f.write(text)
        fresh_piece = snapshot(c7ectl, os.path.join(work, "fresh-piece.json"), "--config", config,
                               "--config-override", piece_file, "-f", replay)
        expect(with_fragment == fresh_piece,
               f"the loaded fragment leaves another card than a fresh start (see {work})")
        status, refused = server.api("POST", "/api/load", {"kind": "fragment",
                                     "text": json.dumps({"limiter": {"softClip": {"clipSetting": 99}}})})
        expect(status == 409 and refused.get("applied") is False, f"a refused fragment: {status} {refused}")
    finally:
        server.stop()
    edits_over_a_watched_file(c7ectl, config, work, expect)
    for f in failures:
        print("FAIL", f)
    print(f"serve reload: {len(failures)} failures")
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
