#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The tuning page in a real browser: headless Chromium (Debian's, driven by chromedriver over
# the WebDriver protocol) opens c7ectl serve on the emulated codec, selects an enhancement,
# drags a band's gain slider and checks the curve and the emulator's cells; keeps a screenshot.
# Usage: browser_test.py C7ECTL CONFIG SCREENSHOT.png
import base64
import json
import math
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import urllib.request

from serve_support import SKIP, Server, biquad, magnitude_db

TIMEOUT_MS = 15000


class WebDriver:
    """The few WebDriver commands the test needs, over chromedriver's HTTP interface."""

    def __init__(self, chromedriver, chromium):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        self.profile = tempfile.mkdtemp(prefix="c7e-chromium-")
        self.proc = subprocess.Popen([chromedriver, f"--port={port}"], stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        # chromedriver says when it listens.
        for line in self.proc.stdout:
            if "started successfully" in line:
                break
        else:
            raise RuntimeError("chromedriver did not start")
        self.base = f"http://127.0.0.1:{port}"
        args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", f"--user-data-dir={self.profile}", "--window-size=1360,980"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "goog:chromeOptions": {"binary": chromium, "args": args}}}}
        self.session = self.command("POST", "/session", caps)["sessionId"]
        self.command("POST", f"/session/{self.session}/timeouts", {"script": TIMEOUT_MS})

    def command(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return json.loads(r.read())["value"]
        except urllib.error.HTTPError as e:
            raise RuntimeError(f"WebDriver {method} {path}: {e.read()[:400]!r}") from None

    def s(self, path, body=None, method="POST"):
        return self.command(method, f"/session/{self.session}{path}", body)

    def js(self, script, *args):
        return self.s("/execute/sync", {"script": script, "args": list(args)})

    def wait(self, condition, what):
        """Resolves in the page as soon as the condition holds (checked every frame)."""
        script = ("const done = arguments[arguments.length - 1];"
                  "(function check() { let ok = false; try { ok = (" + condition + "); }"
                  " catch (e) {} if (ok) done(true); else requestAnimationFrame(check); })();")
        try:
            self.s("/execute/async", {"script": script, "args": []})
        except RuntimeError as e:
            raise AssertionError(f"waiting for {what}: {e}") from None

    def element(self, css):
        found = self.s("/element", {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def click(self, css):
        self.s(f"/element/{self.element(css)}/click", {})

    def actions(self, steps):
        self.s("/actions", {"actions": [{"type": "pointer", "id": "mouse",
                                         "parameters": {"pointerType": "mouse"},
                                         "actions": steps}]})

    def close(self):
        try:
            self.s("", method="DELETE")
        finally:
            self.proc.terminate()
            self.proc.wait(timeout=20)
            shutil.rmtree(self.profile, ignore_errors=True)


def find_browser():
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    chromedriver = shutil.which("chromedriver")
    return chromium, chromedriver


def curve(driver, chain):
    return driver.js(f"return document.querySelector('path.curve[data-chain=\"{chain}\"]')"
                     ".getAttribute('d');")


def y_at_1k(d, nyquist):
    """The curve's y at the point nearest 1 kHz (the page's x axis is log 20 Hz .. Nyquist)."""
    points = [tuple(map(float, p[1:].split(","))) for p in d.replace("L", " L").split()]
    x = 56 + (860 - 56 - 14) * math.log10(1000 / 20) / math.log10(nyquist / 20)
    return min(points, key=lambda p: abs(p[0] - x))[1]


def main():
    c7ectl, config, screenshot = sys.argv[1], sys.argv[2], sys.argv[3]
    chromium, chromedriver = find_browser()
    if not chromium or not chromedriver:
        print("SKIP: no chromium/chromedriver on PATH (scripts/test installs the Debian packages "
              "chromium and chromium-driver when run as root)")
        return SKIP
    server = Server(c7ectl, config)
    driver = None
    try:
        status, facts = server.api("GET", "/api/facts")
        assert status == 200, f"/api/facts answered {status}"
        fs, nyquist = facts["sample_rate_hz"], facts["nyquist_hz"]
        driver = WebDriver(chromedriver, chromium)
        driver.s("/url", {"url": server.url})
        driver.wait("document.body.dataset.ready === '1'", "the page to load the card's state")
        # The page computes with the server's facts and the inlined biquad script.
        assert driver.js("return facts.sample_rate_hz;") == fs
        assert driver.js("return typeof design === 'function' && typeof biquadDb === 'function';")
        before = server.cells()
        flat = curve(driver, "speaker")

        # An enhancement by the page's own button: the library writes the pass filter.
        driver.click('button.enh[data-name="music"]')
        driver.wait("document.querySelector('button.enh.active[data-name=\"music\"]')",
                    "music to be shown in force")
        driver.wait("[...document.querySelectorAll('#trace .entry b')].some(b => "
                    "b.textContent.includes('enhancement music: VL_OK'))", "the trace of music")
        cells = server.cells()
        assert cells["LowCutFilter"] != before["LowCutFilter"], "music wrote no pass filter"
        low_cut = biquad(cells["LowCutFilter"])
        assert magnitude_db(low_cut, 20, fs) < -10 and \
            abs(magnitude_db(low_cut, 1000, fs)) < 0.5, \
            f"the pass filter of music is not a high-pass: {low_cut}"
        with_music = curve(driver, "speaker")
        assert with_music != flat, "the speaker curve did not follow the pass filter"

        # Band 2 of the speaker chain, a peak at 1 kHz, Q 1; then drag the gain slider up.
        driver.js("const c = document.getElementById('chain'); c.value = 'speaker';"
                  "c.dispatchEvent(new Event('change'));"
                  "const b = document.getElementById('band'); b.value = '2';"
                  "b.dispatchEvent(new Event('change'));")
        # The band is a bypass on the card, and the editor starts from that.
        assert driver.js("return document.getElementById('type').value;") == "bypass"
        assert driver.js("return document.getElementById('freq-number').value;") == "1000"
        writes = int(driver.js("return document.body.dataset.writes || '0';"))
        driver.js("const t = document.getElementById('type'); t.value = 'peak';"
                  "t.dispatchEvent(new Event('change'));")
        writes += 1
        driver.wait(f"document.body.dataset.writes === '{writes}'", "the type's write")
        assert abs(magnitude_db(biquad(server.cells()["SpEQBand2"]), 1000, fs)) < 0.01, \
            "a 0 dB peak is not flat"
        cells = server.cells()
        slider = driver.element("#gain")
        rect = driver.s(f"/element/{slider}/rect", method="GET")
        cx, cy = int(rect["x"] + rect["width"] / 2), int(rect["y"] + rect["height"] / 2)
        origin = {"type": "pointerMove", "origin": "viewport", "x": cx, "y": cy}
        right = dict(origin, x=cx + int(rect["width"] * 0.3), duration=100)
        driver.actions([origin, {"type": "pointerDown", "button": 0}, right])
        # Still held: the curve has moved up at 1 kHz, and nothing was written yet.
        dragged = curve(driver, "speaker")
        assert y_at_1k(dragged, nyquist) < y_at_1k(with_music, nyquist) - 5, \
            "the curve did not follow the drag"
        assert server.cells()["SpEQBand2"] == cells["SpEQBand2"], "written before the release"
        driver.actions([{"type": "pointerUp", "button": 0}])
        driver.wait(f"document.body.dataset.writes === '{writes + 1}'", "the band write")
        gain = float(driver.js("return document.getElementById('gain-number').value;"))
        assert 5 < gain <= 24, f"the drag set a gain of {gain} dB"
        band = biquad(server.cells()["SpEQBand2"])
        assert abs(magnitude_db(band, 1000, fs) - gain) < 0.05, \
            f"SpEQBand2 gives {magnitude_db(band, 1000, fs):.2f} dB at 1 kHz, the page set {gain}"
        assert abs(magnitude_db(band, 100, fs)) < 0.5, "SpEQBand2 is not a peak at 1 kHz"
        written = curve(driver, "speaker")
        assert abs(y_at_1k(written, nyquist) - y_at_1k(dragged, nyquist)) < 2, \
            "the card's curve differs from the drag"
        # The trace of the release (the newest entry) holds that one write. (The card's other
        # cells cannot be compared: the level cycle moves the readback routing meanwhile.)
        driver.wait("document.querySelector('#trace .entry b').textContent.includes("
                    "'+' + document.getElementById('gain-number').value.replace(/\\.0$/, '') + ' dB')",
                    "the band's trace")
        traced = driver.js("return [...document.querySelector('#trace .entry')"
                           ".querySelectorAll('.write')].map(w => w.textContent);")
        assert len(traced) == 1 and traced[0].startswith("SpEQBand2 [bytes 20] biquad"), \
            f"the release traced {traced}"

        # The meters come from the level cycle.
        driver.wait("document.querySelector('[data-meter=\"out-processed\"][data-status=\"live\"]')",
                    "a live output meter")
        driver.js("window.scrollTo(0, 0);")
        png = base64.b64decode(driver.s("/screenshot", method="GET"))
        with open(screenshot, "wb") as f:
            f.write(png)
        print(f"browser test passed; screenshot {screenshot}")
        return 0
    finally:
        if driver:
            driver.close()
        server.stop()


if __name__ == "__main__":
    sys.exit(main())
