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
import subprocess
import sys
import tempfile

from serve_support import Server


def console(c7ectl, *args):
    return subprocess.run([c7ectl, "--log-level", "err", *args], capture_output=True, text=True)


def snapshot(c7ectl, path, *args):
    run = console(c7ectl, *args, "-e", f"controls --save {path}")
    if run.returncode != 0:
        raise RuntimeError(f"{args}: exit {run.returncode}\n{run.stdout}{run.stderr}")
    with open(path) as f:
        return f.read()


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
    finally:
        server.stop()
    for f in failures:
        print("FAIL", f)
    print(f"serve reload: {len(failures)} failures")
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
