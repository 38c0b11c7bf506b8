#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# c7ectl serve against slow and hostile clients on the loopback: a second server on its port,
# clients that trickle headers, too many connections, the headers' deadline and the whole
# request's, floods of headers and of chunked body, and SIGTERM / SIGINT while clients hold
# connections. Each case waits on the event it needs (an
# answer, a closed socket, a process exit), bounded so that a fault fails instead of hanging.
# Usage: floods_test.py C7ECTL CONFIG [--sanitized]
import json
import os
import signal
import socket
import subprocess
import sys
import time

from serve_support import Server

# The server's bounds (http_server.h).
PER_CLIENT = 32
IN_ALL = 512
# The crowd a real client must be answered beside: 32 from each of 127.0.0.2 to 127.0.0.9.
CROWD = [f"127.0.0.{2 + i // PER_CLIENT}" for i in range(256)]
BODY_BYTES = 16 * 1024
# A whole request, or its headers, must arrive within this (--request-timeout,
# --header-timeout) where a case needs the cut.
SHORT_MS = 300
# Far off, so that no deadline can close a connection in the case.
FAR_OFF = ["--header-timeout", "600000", "--request-timeout", "600000"]
RSS_LIMIT_KIB = 32 * 1024
# The bound a failing case is given to show itself (the behaviour under test is far quicker).
GIVE_UP_S = 10
SANITIZED = "--sanitized" in sys.argv


def trickler(server, source="127.0.0.1"):
    """A connection that has sent half a request's headers and holds on."""
    s = socket.socket()
    s.bind((source, 0))
    s.connect(("127.0.0.1", server.port))
    s.sendall(f"GET /api/state HTTP/1.1\r\nHost: {server.hostport}\r\nX-Slow: 1\r\n".encode())
    return s


def spread(count):
    """Loopback source addresses for `count` connections, within the per-client bound."""
    return [f"127.0.1.{1 + i // PER_CLIENT}" for i in range(count)]


def closed_by_server(s, timeout=GIVE_UP_S):
    """Waits until the server ends the connection; True if it did (not a timeout)."""
    s.settimeout(timeout)
    try:
        while True:
            data = s.recv(65536)
            if not data:
                return True
    except (ConnectionResetError, BrokenPipeError):
        return True
    except socket.timeout:
        return False


def answered(server, timeout):
    """A real client's GET /api/state; its status, or None when none came in `timeout`."""
    conn = socket.create_connection(("127.0.0.1", server.port), timeout=timeout)
    try:
        conn.sendall(f"GET /api/state HTTP/1.1\r\nHost: {server.hostport}\r\n"
                     "Connection: close\r\n\r\n".encode())
        head = conn.recv(64)
        return int(head.split()[1]) if head.startswith(b"HTTP/1.1 ") else None
    except (socket.timeout, ConnectionResetError):
        return None
    finally:
        conn.close()


def case_port_in_use(c7ectl, config, server):
    """A second server on a port in use exits at once, non-zero, without starting the library."""
    proc = subprocess.Popen([c7ectl, "serve", "--listen", f"127.0.0.1:{server.port}", "--config",
                             config, "--state", os.path.join(server.dir, "second.state")],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    problems = []
    try:
        out, err = proc.communicate(timeout=GIVE_UP_S)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        problems.append("the second server kept running")
    if proc.returncode == 0:
        problems.append("the second server exited 0")
    if "address in use" not in err:
        problems.append(f"no 'address in use': {err.strip()[-200:]!r}")
    if "init" in out:
        problems.append("the second server started the library")
    status = answered(server, 5)
    if status != 200:
        problems.append(f"the first server answered {status}")
    return problems


def still_open(s):
    """True while the server has neither closed nor cut the connection (asks, never waits)."""
    s.setblocking(False)
    try:
        return s.recv(1, socket.MSG_PEEK) != b""
    except BlockingIOError:
        return True
    except (ConnectionResetError, BrokenPipeError):
        return False
    finally:
        s.setblocking(True)


def case_trickling_crowd(c7ectl, config, server):
    """256 connections from eight addresses trickle headers and are never cut; a real client on
    another address is answered all the same, while every one of them is still held. (How long
    it waits is measured by bench/serve_latency.py, against its bar of a second.)"""
    crowd = [trickler(server, source) for source in CROWD]
    problems = []
    try:
        status = answered(server, GIVE_UP_S)
        if status != 200:
            problems.append(f"beside {len(crowd)} tricklers the client got {status}")
        held = sum(still_open(s) for s in crowd)
        if held != len(crowd):
            problems.append(f"{len(crowd) - held} of the tricklers were closed: the client was "
                            "answered in a slot they left")
    finally:
        for s in crowd:
            s.close()
    return problems


def case_per_client(c7ectl, config, server):
    """One address gets PER_CLIENT connections; the next one is closed, others still served."""
    held = [trickler(server, "127.0.2.1") for _ in range(PER_CLIENT)]
    problems = []
    try:
        extra = trickler(server, "127.0.2.1")
        if not closed_by_server(extra):
            problems.append(f"connection {PER_CLIENT + 1} of one address was kept")
        extra.close()
        if answered(server, 5) != 200:
            problems.append("another address was not answered")
    finally:
        for s in held:
            s.close()
    return problems


def case_in_all(c7ectl, config, server):
    """At IN_ALL connections a new one is not served until one of them goes."""
    held = [trickler(server, source) for source in spread(IN_ALL)]
    problems = []
    try:
        late = socket.create_connection(("127.0.0.1", server.port), timeout=GIVE_UP_S)
        late.sendall(f"GET /api/state HTTP/1.1\r\nHost: {server.hostport}\r\n"
                     "Connection: close\r\n\r\n".encode())
        late.settimeout(0.5)
        try:
            early = late.recv(64)
            # Refused outright (closed) is the other way to hold the bound.
            if early:
                problems.append(f"connection {IN_ALL + 1} was served: {early!r}")
            late.close()
            late = None
        except socket.timeout:
            pass
        except ConnectionResetError:
            late.close()
            late = None
        if late is not None:
            held.pop().close()
            late.settimeout(GIVE_UP_S)
            head = late.recv(64)
            if not head.startswith(b"HTTP/1.1 200"):
                problems.append(f"the waiting connection got {head!r} once one went")
            late.close()
    finally:
        for s in held:
            s.close()
    return problems


def cut_while_trickling(s):
    """Sends a header line every 50 ms until the server cuts the connection; True once it did,
    False when it never did within GIVE_UP_S."""
    s.settimeout(0.05)
    start = time.monotonic()
    while time.monotonic() - start < GIVE_UP_S:
        try:
            s.sendall(b"X-More: 1\r\n")
            if s.recv(1) == b"":
                return True
        except socket.timeout:
            pass
        except (ConnectionResetError, BrokenPipeError):
            return True
    return False


def case_deadline(c7ectl, config, server):
    """A client trickling a header line every 50 ms is cut at the request deadline (whatever it
    sends); a kept-alive connection left idle too."""
    problems = []
    s = trickler(server)
    if not cut_while_trickling(s):
        problems.append("a trickling client was never cut")
    s.close()
    idle = socket.create_connection(("127.0.0.1", server.port))
    idle.sendall(f"GET /api/check HTTP/1.1\r\nHost: {server.hostport}\r\n\r\n".encode())
    if not closed_by_server(idle):
        problems.append("an idle kept-alive connection was never closed")
    idle.close()
    if answered(server, 5) != 200:
        problems.append("no answer after the cuts")
    return problems


def case_header_deadline(c7ectl, config, server):
    """The headers have a deadline of their own: a client trickling them is cut at it, while a
    client whose headers came in time still sends its body slowly after it (the whole request's
    deadline is far off) and is answered; once answered, its connection left idle is closed at
    the headers' deadline again."""
    problems = []
    body = json.dumps({"chain": "speaker", "band": 2, "type": "peak", "frequency": 1000,
                       "gain": 3, "q": 1}).encode()
    slow_body = socket.create_connection(("127.0.0.1", server.port), timeout=GIVE_UP_S)
    slow_body.sendall((f"POST /api/band HTTP/1.1\r\nHost: {server.hostport}\r\n"
                       f"Origin: http://{server.hostport}\r\nContent-Type: application/json\r\n"
                       f"Content-Length: {len(body)}\r\n\r\n").encode() + body[:10])
    # Opened after the slow body's: its cut means that deadline has passed for both.
    s = trickler(server)
    if not cut_while_trickling(s):
        problems.append("a client trickling its headers was never cut")
    s.close()
    if not still_open(slow_body):
        problems.append("a body sent after the headers' deadline was cut")
    else:
        slow_body.sendall(body[10:])
        head = slow_body.recv(64)
        if not head.startswith(b"HTTP/1.1 200"):
            problems.append(f"the slow body was answered {head!r}")
        # The rest of the answer, then nothing: only the headers' deadline can close it.
        if not closed_by_server(slow_body):
            problems.append("a connection left idle after its answer was never closed")
    slow_body.close()
    if answered(server, GIVE_UP_S) != 200:
        problems.append("no answer after the cuts")
    return problems


def flood(server, head, piece, total):
    """Sends `head`, then `piece` until `total` bytes or the server stops reading; returns the
    bytes sent and the server's first answer line (b"" when it closed without one)."""
    s = socket.create_connection(("127.0.0.1", server.port), timeout=GIVE_UP_S)
    sent = 0
    try:
        s.sendall(head)
        while sent < total:
            s.sendall(piece)
            sent += len(piece)
    except (ConnectionResetError, BrokenPipeError):
        pass
    try:
        answer = s.recv(256).split(b"\r\n")[0]
    except (ConnectionResetError, socket.timeout):
        answer = b""
    s.close()
    return sent, answer


def case_floods(c7ectl, config, server):
    """Header and body floods are cut at their bounds: nothing written, memory kept small."""
    problems = []
    origin = f"Origin: http://{server.hostport}\r\nContent-Type: application/json\r\n"
    post = f"POST /api/band HTTP/1.1\r\nHost: {server.hostport}\r\n{origin}"
    before = server.cells()
    rss_before = server.rss_kib()
    chunk = b"x" * 65536
    chunked = b"%x\r\n" % len(chunk) + chunk + b"\r\n"
    floods = [
        # name, head, piece, total, answers allowed
        ("200 MiB of header lines", f"GET / HTTP/1.1\r\nHost: {server.hostport}\r\n".encode(),
         b"X-Pad: " + b"y" * 1000 + b"\r\n", 200 << 20, (b"HTTP/1.1 431", b"HTTP/1.1 400", b"")),
        ("4 MiB chunked body", (post + "Transfer-Encoding: chunked\r\n\r\n").encode(), chunked,
         4 << 20, (b"HTTP/1.1 413", b"")),
        ("300 MiB chunked body", (post + "Transfer-Encoding: chunked\r\n\r\n").encode(), chunked,
         300 << 20, (b"HTTP/1.1 413", b"")),
        ("declared 300 MiB", (post + f"Content-Length: {300 << 20}\r\n\r\n").encode(), chunk,
         300 << 20, (b"HTTP/1.1 413",)),
    ]
    for name, head, piece, total, allowed in floods:
        sent, answer = flood(server, head, piece, total)
        if not any(answer.startswith(a) if a else answer == a for a in allowed):
            problems.append(f"{name}: answered {answer!r}")
        # The server stopped reading long before the end (the kernel's buffers hold a few MiB).
        if total > 64 << 20 and sent >= total:
            problems.append(f"{name}: read whole")
    if server.cells() != before:
        problems.append("a flood changed the card")
    rss = server.rss_kib()
    if not SANITIZED and rss > RSS_LIMIT_KIB:
        problems.append(f"RSS {rss} KiB after the floods")
    if SANITIZED and rss - rss_before > RSS_LIMIT_KIB // 2:
        problems.append(f"RSS grew {rss - rss_before} KiB in the floods")
    if answered(server, 5) != 200:
        problems.append("no answer after the floods")
    return problems


def stops_at_once(c7ectl, config, sig):
    """SIGTERM / SIGINT with 64 tricklers and a kept-alive client end the server within a second,
    exit status 0 (the library freed), the port free again."""
    server = Server(c7ectl, config)
    problems = []
    crowd = [trickler(server, source) for source in spread(64)]
    kept = socket.create_connection(("127.0.0.1", server.port))
    kept.sendall(f"GET /api/check HTTP/1.1\r\nHost: {server.hostport}\r\n\r\n".encode())
    kept.recv(65536)
    start = time.monotonic()
    server.proc.send_signal(sig)
    try:
        server.proc.wait(timeout=GIVE_UP_S)
    except subprocess.TimeoutExpired:
        problems.append(f"{sig.name}: still running after {GIVE_UP_S} s")
    took = time.monotonic() - start
    if took > (5.0 if SANITIZED else 1.0):
        problems.append(f"{sig.name}: took {took:.2f} s")
    for s in crowd + [kept]:
        s.close()
    if server.proc.returncode is None:
        server.proc.kill()
        server.proc.wait()
    try:
        # As the server binds: its old connections' TIME_WAIT is no hold, a listener would be.
        with socket.socket() as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind(("127.0.0.1", server.port))
            s.listen()
    except OSError as e:
        problems.append(f"{sig.name}: port not released: {e}")
    try:
        server.stop()
    except RuntimeError as e:
        problems.append(f"{sig.name}: {e}")
    return problems


CASES = [
    # name, case, server options
    ("port in use", case_port_in_use, []),
    # The deadlines kept far off, so that only the bounds can close a connection.
    ("256 trickling connections", case_trickling_crowd, FAR_OFF),
    ("connections per client", case_per_client, FAR_OFF),
    ("connections in all", case_in_all, FAR_OFF),
    ("request deadline", case_deadline, ["--request-timeout", str(SHORT_MS)]),
    ("headers' deadline", case_header_deadline,
     ["--header-timeout", str(SHORT_MS), "--request-timeout", "600000"]),
    ("floods", case_floods, []),
]


def main():
    c7ectl, config = sys.argv[1], sys.argv[2]
    failures = []
    for name, case, extra in CASES:
        server = Server(c7ectl, config, extra=extra)
        try:
            failures += [f"{name}: {p}" for p in case(c7ectl, config, server)]
        finally:
            server.stop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        failures += stops_at_once(c7ectl, config, sig)
    for f in failures:
        print("FAIL", f)
    print(f"serve floods: {len(CASES) + 2} cases, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
