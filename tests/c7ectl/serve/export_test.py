#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# What was tuned on the page can be kept: the session's script, replayed by the console on a
# fresh card, leaves the cells the page left; the enhancement in force, exported as a
# configuration, passes the check clean and, loaded on a fresh library and selected, puts the
# same cells on the card as the configuration in use did.
# Usage: export_test.py C7ECTL CONFIG
import http.client
import json
import os
import shutil
import sys
import tempfile

from serve_support import Server, console, snapshot


def get(server, path):
    """GET as a browser's download does: status, headers (lower-case names) and body."""
    conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
    conn.request("GET", path, headers={"Host": server.hostport})
    r = conn.getresponse()
    body = r.read()
    headers = {k.lower(): v for k, v in r.getheaders()}
    conn.close()
    return r.status, headers, body


def main():
    c7ectl, config = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="c7e-export-")
    server = Server(c7ectl, config)
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    def download(path, content_type, filename):
        status, headers, body = get(server, path)
        expect(status == 200, f"GET {path}: {status} {body[:200]!r}")
        expect(headers.get("content-type") == content_type,
               f"GET {path}: Content-Type {headers.get('content-type')!r}")
        expect(headers.get("content-disposition") == f'attachment; filename="{filename}"',
               f"GET {path}: Content-Disposition {headers.get('content-disposition')!r}")
        return body.decode()

    try:
        status, _, body = get(server, "/api/export/config")
        expect(status == 409 and b"no enhancement is in force" in body,
               f"export before any selection: {status} {body!r}")

        status, answer = server.api("POST", "/api/enhancement", {"name": "music"})
        expect(status == 200, f"select music: {status} {answer}")
        selected = snapshot(c7ectl, os.path.join(work, "selected.json"), "--state", server.state)

        # The enhancement in force as a configuration of its own.
        fragment = os.path.join(work, "c7e-enhancement.json")
        with open(fragment, "w") as f:
            f.write(download("/api/export/config", "application/json", "c7e-enhancement.json"))
        checked = console(c7ectl, "check", "--json", fragment)
        report = json.loads(checked.stdout) if checked.stdout.startswith("{") else {}
        expect(checked.returncode == 0 and report.get("findings") == [],
               f"check of the exported configuration: exit {checked.returncode}, "
               f"findings {report.get('findings')}")
        with open(fragment) as f:
            names = [e.get("name") for e in json.load(f).get("enhancements", [])]
        expect(names == ["music"], f"exported enhancements: {names}")
        reloaded = snapshot(c7ectl, os.path.join(work, "reloaded.json"), "--config", fragment,
                            "-e", "init; init-done; enhancement music")
        expect(reloaded == selected,
               "the exported configuration, selected on a fresh library, leaves other cells "
               f"(see {work})")

        # Bands of each kind the page writes, then another selection.
        bands = [
            {"chain": "speaker", "band": 1, "type": "peaking", "frequency": 1000, "gain": 4.5,
             "q": 0.7},
            {"chain": "mic0", "band": 1, "type": "highpass", "frequency": 123.4, "q": 0.9},
            {"chain": "dynamic1", "band": 2, "type": "lowshelf", "frequency": 200, "gain": -3,
             "q": 1},
            {"chain": "speaker", "band": 2, "type": "bypass"},
        ]
        for band in bands:
            status, answer = server.api("POST", "/api/band", band)
            expect(status == 200, f"band {band}: {status} {answer}")
        # A tuning session's many edits of a few bands: the record keeps the latest write of
        # each band (a dynamic band's set whole and in order), not one line per write.
        for i in range(120):
            status, answer = server.api("POST", "/api/band", {
                "chain": "speaker", "band": 3, "type": "peaking", "frequency": 2000,
                "gain": -6 + i / 10, "q": 1})
            expect(status == 200, f"repeated band {i}: {status} {answer}")
        for i in range(6):
            status, answer = server.api("POST", "/api/band", {
                "chain": "dynamic0", "band": i % 3, "type": "peaking", "frequency": 500 + i,
                "gain": 2, "q": 1})
            expect(status == 200, f"repeated dynamic band {i}: {status} {answer}")
        status, answer = server.api("POST", "/api/enhancement", {"name": "flat"})
        expect(status == 200, f"select flat: {status} {answer}")
        tuned = snapshot(c7ectl, os.path.join(work, "tuned.json"), "--state", server.state)

        script = os.path.join(work, "c7e-session.c7e")
        text = download("/api/export/script", "text/plain; charset=utf-8", "c7e-session.c7e")
        with open(script, "w") as f:
            f.write(text)
        for line in ["init", "init-done", "enhancement music", "eq out comp 1 peaking 1000 4.5 0.7",
                     "eq out dynamic:0 2 peaking 505 2 1", "enhancement flat"]:
            expect(f"\n{line}\n" in text, f"the script has no line {line!r}:\n{text}")
        expect(f"--config {config} -f FILE" in text, f"the replay line:\n{text}")
        lines = text.splitlines()
        repeated = [line for line in lines if line.startswith("eq out comp 3 ")]
        expect(repeated == ["eq out comp 3 peaking 2000 5.9 1"],
               f"the record of a band written 120 times: {repeated}")
        dynamic = [line.split()[2:4] for line in lines if line.startswith("eq out dynamic:")]
        expect(len(dynamic) == len({tuple(d) for d in dynamic}),
               f"a dynamic band recorded twice: {dynamic}")
        expect(sum(line.startswith("# dynamic") for line in lines) == 1,
               f"the dynamic set's note more than once:\n{text}")
        replay = console(c7ectl, "--config", config, "-f", script, "-e",
                         f"controls --save {os.path.join(work, 'replayed.json')}")
        expect(replay.returncode == 0,
               f"replay: exit {replay.returncode}\n{replay.stdout}{replay.stderr}")
        with open(os.path.join(work, "replayed.json")) as f:
            expect(f.read() == tuned, f"the replayed card differs from the page's (see {work})")

        # A cell of the enhancement changed by another program: the configuration no longer
        # says what the card holds, and the export says so rather than put it back unasked.
        half = ",".join(["0x00", "0x40"] + ["0x00"] * 18)
        run = console(c7ectl, "--state", server.state, "-e", f"controls set LowCutFilter {half}")
        expect(run.returncode == 0, f"controls set elsewhere: {run.stdout}{run.stderr}")
        status, _, body = get(server, "/api/export/config")
        expect(status == 409 and b"LowCutFilter changed since" in body,
               f"export after a change elsewhere: {status} {body!r}")
        status, answer = server.api("POST", "/api/enhancement", {"name": "flat"})
        status, _, body = get(server, "/api/export/config")
        expect(status == 200, f"export after selecting again: {status} {body!r}")
    finally:
        server.stop()
    for f in failures:
        print("FAIL", f)
    print(f"serve export: {len(failures)} failures")
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
