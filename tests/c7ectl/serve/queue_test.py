#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# A run of port requests queued behind a write that holds the plug-in's thread: each one that a
# later request of the same setting finds still waiting answers "superseded" without being
# made, none gives way across a request of another kind, the session's record keeps one line a
# setting, and the card ends as a fresh console making every request of the run in turn leaves
# it. The writer is held on the emulated card's own lock (FILE.lock), taken here; every step
# waits on the server's own answers (its queue in GET /api/levels), never on a time.
# Then a request whose client gives up while it waits (as the page does with a server that does
# not answer in time, saying "not written") is not made when the worker reaches it.
# Usage: queue_test.py C7ECTL CONFIG
import fcntl
import json
import os
import shutil
import socket
import sys
import tempfile
import threading

from serve_support import Server, console

# The run, in the order sent: the console's words, and the index of the request it makes moot
# (the latest one of its setting still waiting), or None.
RUN = [
    (["gain", "out", "-10"], None),
    (["gain", "out", "-6"], 0),
    (["amp", "out", "-3"], None),
    (["gain", "out", "-4"], 1),
    (["tone", "on", "500", "-12"], None),
    (["tone", "on", "700", "-10"], 4),
    (["mixer", "out", "0=-6"], None),
    (["mixer", "out", "0=-3", "1=-9"], 6),
    (["supp-freq", "100", "8000"], None),
    (["supp-freq", "200", "none"], 8),
    (["bg-noise", "out", "-50"], None),
    # Of no setting of its own (it puts back what the port holds): kept, and nothing earlier
    # gives way across it.
    (["gain", "out", "reapply"], None),
    (["gain", "out", "-2"], None),
    (["bg-noise", "out", "-40"], None),
    (["mute", "out", "on"], None),
    (["mute", "out", "off"], 14),
    (["loopback", "on"], None),
    (["loopback", "off"], 16),
]


def cells_but_routing(path):
    """The cells of a `controls --save` file, but the readback routing the level cycle moves."""
    with open(path) as f:
        saved = json.load(f)
    return {c["name"]: c.get("values", c.get("bytes")) for c in saved["controls"]
            if not c["name"].startswith("NxNMixer1940Alg2_")}


def given_up(server, load, expect):
    """A request queued behind a held write whose client closes its connection is not made."""
    lock = open(server.state + ".lock", "a")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX)
        holder_answer = {}
        holder = threading.Thread(target=lambda: holder_answer.update(
            zip(("status", "json"), server.api("POST", "/api/request",
                                               {"command": "gain", "args": ["out", "-7"]}))))
        holder.start()
        # Held on the lock: the write itself (a value the card does not hold, so it writes).
        while load() != (0, True):
            pass
        body = json.dumps({"command": "gain", "args": ["out", "-20"]}).encode()
        head = (f"POST /api/request HTTP/1.1\r\nHost: {server.hostport}\r\n"
                f"Origin: http://{server.hostport}\r\nX-C7E-Request: test\r\n"
                + (f"X-C7E-Token: {server.token}\r\n" if server.token else "")
                + f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n")
        client = socket.create_connection(("127.0.0.1", server.port), timeout=30)
        client.sendall(head.encode() + body)
        while load() != (1, True):
            pass
        client.close()
        fcntl.flock(lock, fcntl.LOCK_UN)
        holder.join(60)
        expect(holder_answer.get("status") == 200, f"the held write: {holder_answer}")
        while load() != (0, False):
            pass
    finally:
        lock.close()
    status, trace = server.api("GET", "/api/trace")
    made = [e["action"] for e in trace["entries"]]
    expect("gain out -7" in made, f"the held write not in the trace: {made}")
    expect("gain out -20" not in made, f"the request its client gave up was made: {made}")
    status, text = server.request("GET", "/api/export/script", headers={"Host": server.hostport})
    expect("gain out -20" not in text.decode(), "the request its client gave up is recorded")


def main():
    c7ectl, config = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="c7e-queue-")
    # The held lock must hold the writer, not fail it after the emulator's usual wait.
    server = Server(c7ectl, config, env={"VANTREL_EMU_LOCK_WAIT_MS": "600000"})
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    def load():
        status, board = server.api("GET", "/api/levels")
        return board.get("queued"), board.get("busy")

    answers = [None] * len(RUN)
    done = [threading.Event() for _ in RUN]

    def send(i, words):
        answers[i] = server.api("POST", "/api/request", {"command": words[0], "args": words[1:]})
        done[i].set()

    lock = None
    threads = []
    try:
        status, answer = server.api("POST", "/api/enhancement", {"name": "music"})
        expect(status == 200, f"select music: {status} {answer}")
        lock = open(server.state + ".lock", "a")
        fcntl.flock(lock, fcntl.LOCK_EX)
        # A write that holds the worker: it waits for the card's lock.
        holder_answer = {}
        holder = threading.Thread(target=lambda: holder_answer.update(
            zip(("status", "json"), server.api("POST", "/api/request",
                                               {"command": "mute", "args": ["in", "on"]}))))
        holder.start()
        while load() != (0, True):
            pass
        waiting = 0
        for i, (words, moot) in enumerate(RUN):
            t = threading.Thread(target=send, args=(i, words))
            t.start()
            threads.append(t)
            if moot is not None:
                done[moot].wait(30)
                expect(done[moot].is_set(), f"{RUN[moot][0]} not answered when {words} came")
                continue
            waiting += 1
            while load()[0] != waiting:
                # None of those waiting may be answered meanwhile.
                moot_now = {m for _, m in RUN[:i + 1]}
                early = [RUN[k][0] for k in range(i) if done[k].is_set() and k not in moot_now]
                if early:
                    failures.append(f"{words} made {early} moot")
                    break
            if failures:
                break
        expect(load() == (waiting, True), f"the queue before the release: {load()}")
        fcntl.flock(lock, fcntl.LOCK_UN)
        holder.join(60)
        for t in threads:
            t.join(60)
        expect(holder_answer.get("status") == 200, f"the held write: {holder_answer}")

        moots = {m for _, m in RUN if m is not None}
        for i, (words, _) in enumerate(RUN):
            status, answer = answers[i] or (None, {})
            expect(status == 200 and answer.get("ok"), f"{words}: {status} {answer}")
            expect(bool(answer.get("superseded")) == (i in moots),
                   f"{words}: superseded {answer.get('superseded')}, expected {i in moots}")

        # What was made: in the trace, each request not made moot, once.
        status, trace = server.api("GET", "/api/trace")
        made = [e["action"] for e in trace["entries"]]
        for i, (words, _) in enumerate(RUN):
            line = " ".join(words)
            expect(made.count(line) == (0 if i in moots else 1),
                   f"{line!r} made {made.count(line)} times: {made}")

        # The record: one line a setting, its latest; the reapply kept where it was made.
        status, text = server.request("GET", "/api/export/script", headers={"Host": server.hostport})
        lines = [l for l in text.decode().splitlines() if l and not l.startswith("#")]
        expected_tail = ["mute in on", "amp out -3", "tone on 700 -10", "mixer out 0=-3 1=-9",
                         "supp-freq 200 none", "gain out reapply", "gain out -2",
                         "bg-noise out -40", "mute out off", "loopback off"]
        expect(lines[-len(expected_tail):] == expected_tail,
               f"the record's requests:\n" + "\n".join(lines))

        # The card, against a fresh console making every request of the run in turn, the moot
        # ones too.
        script = os.path.join(work, "run.c7e")
        with open(script, "w") as f:
            f.write("init\ninit-done\nenhancement music\nmute in on\n")
            for words, _ in RUN:
                f.write(" ".join(words) + "\n")
        served = os.path.join(work, "served.json")
        run = console(c7ectl, "--state", server.state, "-e", f"controls --save {served}")
        expect(run.returncode == 0, f"the served card: {run.stdout}{run.stderr}")
        fresh = os.path.join(work, "fresh.json")
        run = console(c7ectl, "--config", config, "-f", script, "-e", f"controls --save {fresh}")
        expect(run.returncode == 0, f"the fresh console: {run.stdout}{run.stderr}")
        if not failures:
            a, b = cells_but_routing(served), cells_but_routing(fresh)
            differ = sorted(k for k in set(a) | set(b) if a.get(k) != b.get(k))
            expect(not differ, f"the card differs from every request made in turn: {differ}")
        if not failures:
            given_up(server, load, expect)
    finally:
        if lock is not None:
            lock.close()
        for t in threads:
            t.join(60)
        server.stop()
    for f in failures:
        print("FAIL", f)
    print(f"serve queue: {len(failures)} failures")
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
