# SPDX-License-Identifier: MIT
# Shared by the serve tests: starts `c7ectl serve` on the emulated codec with its card kept in a
# state file, reads that file (the emulator's own record of the cells) and decodes biquads.
import http.client
import json
import math
import os
import re
import shutil
import subprocess
import tempfile

SKIP = 77  # ctest's SKIP_RETURN_CODE


class Server:
    def __init__(self, c7ectl, config, listen="127.0.0.1:0", extra=(), card=None, env=None):
        self.dir = tempfile.mkdtemp(prefix="c7e-serve-")
        self.state = os.path.join(self.dir, "card.state")
        self.log = open(os.path.join(self.dir, "stderr"), "w+")
        # A card named with --card goes through the system's ALSA configuration, as a real
        # card does; without it the emulated codec keeps its cells in the state file.
        where = ["--card", card] if card else ["--state", self.state]
        self.proc = subprocess.Popen(
            [c7ectl, "serve", "--listen", listen, "--config", config, *where, *extra],
            stdout=subprocess.PIPE, stderr=self.log, text=True,
            env=dict(os.environ, **(env or {})))
        self.token = ""
        self.url = None
        self.urls = []
        # The server prints its addresses once it listens (with a token, the line naming it
        # comes after them): wait for those lines.
        for line in self.proc.stdout:
            m = re.search(r"open (http://[^/\s]+/)(\?token=(\w+))?", line)
            if m:
                self.urls.append(m.group(1))
                self.token = m.group(3) or ""
                if not self.token:
                    break
            elif line.startswith("serve: token"):
                break
        if self.urls:
            self.url = self.urls[0]
        if self.url is None:
            raise RuntimeError("c7ectl serve did not start")
        self.hostport = self.url[len("http://"):-1]
        host, port = self.hostport.rsplit(":", 1)
        self.port = int(port)

    def request(self, method, path, body=None, headers=None, host=None):
        """One request with exactly the headers given (Host defaults to the server's)."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        hdrs = {"Host": host if host is not None else self.hostport}
        hdrs.update(headers or {})
        data = body.encode() if isinstance(body, str) else body
        if data is not None:
            hdrs.setdefault("Content-Length", str(len(data)))
        for k, v in hdrs.items():
            conn.putheader(k, v)
        conn.endheaders(data)
        r = conn.getresponse()
        payload = r.read()
        conn.close()
        return r.status, payload

    def api(self, method, path, obj=None):
        """A request as the server's own page makes it."""
        headers = {"Origin": f"http://{self.hostport}", "X-C7E-Request": "test"}
        if self.token:
            headers["X-C7E-Token"] = self.token
        body = None
        if obj is not None:
            headers["Content-Type"] = "application/json"
            body = json.dumps(obj)
        status, payload = self.request(method, path, body, headers)
        return status, json.loads(payload)

    def cells(self):
        return read_state(self.state)

    def rss_kib(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def stop(self):
        """Ends the server as Ctrl-C would; it must exit cleanly (status 0, which also means no
        sanitizer report)."""
        self.proc.terminate()
        try:
            self.proc.wait(timeout=20)
            self.log.seek(0)
            errors = self.log.read()
        finally:
            self.log.close()
            shutil.rmtree(self.dir, ignore_errors=True)
        if self.proc.returncode != 0:
            raise RuntimeError(f"c7ectl serve exited with {self.proc.returncode}:\n"
                               + errors[-3000:])


def console(c7ectl, *args):
    """The console run once, with only the library's errors shown."""
    return subprocess.run([c7ectl, "--log-level", "err", *args], capture_output=True, text=True)


def snapshot(c7ectl, path, *args):
    """The card's cells as `controls --save` writes them, after the console ran `args`."""
    run = console(c7ectl, *args, "-e", f"controls --save {path}")
    if run.returncode != 0:
        raise RuntimeError(f"{args}: exit {run.returncode}\n{run.stdout}{run.stderr}")
    with open(path) as f:
        return f.read()


def read_state(path):
    """The emulator's state file: name -> bytes (byte cells) or the values line (others)."""
    cells = {}
    with open(path) as f:
        for line in f:
            m = re.match(r'(\w+)\s+"([^"]+)"\s+(.*)', line.strip())
            if not m:
                continue
            kind, name, rest = m.groups()
            if kind == "bytes":
                hexpart = rest.split("=", 1)[1] if "=" in rest else ""
                cells[name] = bytes.fromhex(hexpart.replace(" ", ""))
            else:
                cells[name] = rest
    return cells


def word_523(b):
    v = int.from_bytes(b, "big") & 0x0FFFFFFF
    if v & 0x08000000:
        v -= 1 << 28
    return v / (1 << 23)


def biquad(cell):
    """b0 b1 b2 a1 a2 of a 20-byte cell (which holds b0, b1, b2, -a1, -a2)."""
    w = [word_523(cell[i:i + 4]) for i in range(0, 20, 4)]
    return [w[0], w[1], w[2], -w[3], -w[4]]


def magnitude_db(c, f, fs):
    """In dB at f, for the sample rate fs (the server's /api/facts)."""
    z1 = complex(math.cos(2 * math.pi * f / fs), -math.sin(2 * math.pi * f / fs))
    z2 = z1 * z1
    return 20 * math.log10(abs(c[0] + c[1] * z1 + c[2] * z2) / abs(1 + c[3] * z1 + c[4] * z2))
