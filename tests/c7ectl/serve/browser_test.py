#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The tuning page in a real browser: headless Chromium (Debian's, driven by chromedriver over
# the WebDriver protocol) opens c7ectl serve on the emulated codec, selects an enhancement,
# drags a band's gain slider and checks the curve and the emulator's cells, the refusals beside
# their fields, the dynamics curves, the layout at a phone's and a desktop's width, and what the
# page says when the server goes away and comes back; keeps a screenshot.
# Usage: browser_test.py C7ECTL CONFIG SCREENSHOT.png
import base64
import json
import math
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import urllib.request

from serve_support import SKIP, Server, biquad, magnitude_db, read_state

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

    def wait(self, condition, what, within_ms=None):
        """Resolves in the page as soon as the condition holds (checked every frame); with
        within_ms, fails once that long has passed without it."""
        limit = within_ms if within_ms is not None else TIMEOUT_MS - 2000
        script = ("const done = arguments[arguments.length - 1];"
                  f"const until = performance.now() + {limit};"
                  "(function check() { let ok = false; try { ok = (" + condition + "); }"
                  " catch (e) {} if (ok) done(true); else if (performance.now() > until)"
                  " done(false); else requestAnimationFrame(check); })();")
        try:
            held = self.s("/execute/async", {"script": script, "args": []})
        except RuntimeError as e:
            raise AssertionError(f"waiting for {what}: {e}") from None
        assert held, f"{what}: not within {limit} ms"

    def cdp(self, cmd, params):
        """A Chrome DevTools command, through chromedriver."""
        return self.s("/goog/cdp/execute", {"cmd": cmd, "params": params})

    def viewport(self, width, height, mobile):
        """The page's viewport as a phone (mobile: the viewport meta applies) or a desktop."""
        self.cdp("Emulation.setDeviceMetricsOverride",
                 {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})

    def full_screenshot(self):
        """The whole page, not only the viewport."""
        width = self.js("return window.innerWidth;")
        height = self.js("return document.documentElement.scrollHeight;")
        shot = self.cdp("Page.captureScreenshot", {
            "captureBeyondViewport": True,
            "clip": {"x": 0, "y": 0, "width": width, "height": height, "scale": 1}})
        return base64.b64decode(shot["data"])

    def element(self, css):
        found = self.s("/element", {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def click(self, css):
        """Clicks the element the selector finds. The page redraws some of its lists when a
        state read answers (the enhancements, the bands), which can replace the element between
        finding and clicking it: it is then found again, as a user's next click would."""
        for attempt in range(5):
            try:
                self.s(f"/element/{self.element(css)}/click", {})
                return
            except RuntimeError as e:
                if "stale element reference" not in str(e) or attempt == 4:
                    raise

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


def points_of(d):
    return [tuple(map(float, p[1:].split(","))) for p in d.replace("L", " L").split()]


def dynamics_curve(driver, which):
    return driver.js(f"return document.querySelector('#compressor-plot path.dyn-curve"
                     f"[data-curve=\"{which}\"]').getAttribute('d');")


def y_at_1k(driver, d, nyquist):
    """The curve's y at the point nearest 1 kHz (the page's x axis is log 20 Hz .. Nyquist,
    between its margins, over the width it was drawn at)."""
    width, left, right = driver.js("return [W, L, R];")
    x = left + (width - left - right) * math.log10(1000 / 20) / math.log10(nyquist / 20)
    return min(points_of(d), key=lambda p: abs(p[0] - x))[1]


# What has to be on screen at any width, and a box of it that must be there.
VISIBLE = {
    "the EQ curves": "#plot path.curve",
    "the meters": "#meters .meter .bar",
    "the enhancement list": "#enhancements button.enh",
    "the band editor": ".editor",
    "the compressor curves": "#compressor-plot path.dyn-curve",
    "the soft-clip transfer": "#clip-plot path.dyn-curve",
    "the export links": ".exports a",
}
LAYOUT = """
const boxes = {};
for (const [what, css] of Object.entries(arguments[0])) {
  const e = document.querySelector(css);
  const r = e ? e.getBoundingClientRect() : null;
  boxes[what] = r ? [r.left, r.right, r.width, r.height] : null;
}
// The smallest text drawn in the plots, as it lands on the screen.
const plotText = Math.min(...[...document.querySelectorAll("svg.plot text")]
  .map(t => t.getBoundingClientRect().height));
// Each meter: its scale's labels, and each value beside its bar, not over it.
const meters = [...document.querySelectorAll("#meters .meter")].map(m => ({
  labels: [...m.querySelectorAll(".scale .label")].map(l => l.textContent),
  ticks: m.querySelectorAll(".scale .tick").length,
  over: [...m.querySelectorAll(".chan")].filter(row => row.querySelector(".bar")).map(row => {
    const bar = row.querySelector(".bar").getBoundingClientRect();
    const value = row.querySelector(".value").getBoundingClientRect();
    return value.width > 0 && value.left >= bar.right && value.right <= innerWidth;
  }) }));
// The band chosen: its cell name, which the option's text starts with, fits in its select.
const bandSelect = document.getElementById("band");
const measure = document.createElement("canvas").getContext("2d");
const bandStyle = getComputedStyle(bandSelect);
measure.font = bandStyle.fontSize + " " + bandStyle.fontFamily;
const bandCell = bandSelect.selectedOptions.length
  ? [measure.measureText(bandSelect.selectedOptions[0].text.split(" · ")[0]).width, bandSelect.clientWidth]
  : null;
return { scrollWidth: document.documentElement.scrollWidth, innerWidth: window.innerWidth,
         bandCell: bandCell,
         boxes: boxes, plotText: plotText, meters: meters,
         bodyText: parseFloat(getComputedStyle(document.querySelector(".editor label")).fontSize) };
"""


def meter_scale(floor):
    """The labels and tick count of a meter's scale from the level floor to 0 dB: a tick every
    12 dB, a label every 24."""
    steps = range(int(floor), 1, 12)
    return [str(v) if v else "0 dB" for v in steps if v % 24 == 0], len(steps)


def check_layout(driver, url, width, height, mobile, floor):
    """At this width nothing overflows sideways and every part of the page is on screen; the
    meters' scale starts at the server's level floor."""
    driver.viewport(width, height, mobile)
    driver.s("/url", {"url": url})
    driver.wait("document.body.dataset.ready === '1' && "
                "document.querySelector('#meters .meter .bar')", f"the page at {width} px")
    layout = driver.js(LAYOUT, VISIBLE)
    where = f"at {width} px"
    assert layout["innerWidth"] == width, f"{where} the viewport is {layout['innerWidth']} px wide"
    assert layout["scrollWidth"] <= width, \
        f"{where} the page is {layout['scrollWidth']} px wide: it overflows sideways"
    for what, box in layout["boxes"].items():
        assert box is not None, f"{where} {what} is not on the page"
        left, right, w, h = box
        assert w > 0 and h > 0, f"{where} {what} has an empty box {box}"
        assert left >= 0 and right <= width, f"{where} {what} leaves the screen: {box}"
    assert layout["meters"], f"{where} no meters"
    labels, ticks = meter_scale(floor)
    for m in layout["meters"]:
        assert m["labels"] == labels and m["ticks"] == ticks, \
            f"{where} a meter's scale reads {m['labels']} with {m['ticks']} ticks, not " \
            f"{labels} with {ticks} from the level floor {floor}"
        assert m["over"] and all(m["over"]), f"{where} a meter's value is not beside its bar"
    assert layout["plotText"] >= 10, f"{where} the plots' text is {layout['plotText']:.1f} px high"
    assert layout["bodyText"] >= 14, f"{where} the editor's text is {layout['bodyText']} px"
    assert layout["bandCell"] and layout["bandCell"][0] + 28 <= layout["bandCell"][1], \
        f"{where} the band's cell name ({layout['bandCell']}) is cut off by its select"


# Each port setting of the page, a value to set, and what the console's command for it reads.
PORT_CASES = [
    ("out-gain", "-6", "gain out -6"), ("out-mute", True, "mute out on"),
    ("out-amp", "-10", "amp out -10"), ("out-bg", "-60", "bg-noise out -60"),
    ("in-gain", "3", "gain in 3"), ("in-mute", True, "mute in on"),
    ("in-bg", "-50", "bg-noise in -50"), ("loopback", True, "loopback on"),
    ("mic-loopback", True, "mic-loopback on"), ("two-way", True, "two-way on"),
    ("vad", True, "vad on"), ("input-type", "3", "input-type 3"),
    ("tone-freq", "440", "tone off 440 -20"), ("tone-on", True, "tone on 440 -20"),
    ("tone-gain", "-30", "tone on 440 -30"), ("tone-muted", True, "tone on 440 -30 muted"),
    ("tone-on", False, "tone off 440 -30 muted"),
    ("mixer-0", "-6", "mixer out 0=-6"), ("mixer-1", "-12", "mixer out 0=-6 1=-12"),
    ("mixer-0", "", "mixer out 1=-12"), ("supp-low", "100", "supp-freq 100 none"),
    ("supp-high", "8000", "supp-freq 100 8000"),
]
# Values refused: by the page (beyond the range the port's table gives: nothing sent), or, with
# the field's range widened as if the page had been told wrongly, by the console beside it.
PORT_REFUSALS = [
    ("out-amp", "99", "page", "within -57..6"),
    ("out-amp", "9", "console", "amp"),
    ("mixer-1", "5", "page", "within -144..0"),
    ("mixer-1", "5", "console", "gain 5 dB is outside the port's range"),
    ("supp-high", "30000", "page", "within 20..24000"),
    ("supp-low", "5", "console", "low frequency 5 Hz is outside the port's range"),
]


def exercise_ports(driver, server, width):
    """Every port setting through the page, each traced as its command; a value beyond the
    table's range refused beside its field before anything is sent, and one the console
    refuses refused beside it with the console's words; the amplifier's cell as set."""
    driver.wait("document.getElementById('out-amp') && document.getElementById('out-amp').max",
                f"the port settings at {width} px")
    for field, value, words in PORT_CASES:
        sent = int(driver.js("return document.body.dataset.requests || '0';"))
        if isinstance(value, bool):
            driver.js(f"const e = document.getElementById('{field}');"
                      f"e.checked = {json.dumps(value)}; e.dispatchEvent(new Event('change'));")
        else:
            driver.js(f"const e = document.getElementById('{field}'); e.value = '{value}';"
                      "e.dispatchEvent(new Event('change'));")
        driver.wait(f"document.body.dataset.requests === '{sent + 1}'", f"{words} at {width} px")
        driver.wait(f"[...document.querySelectorAll('#trace .entry b')].some(b => "
                    f"b.textContent.startsWith('#') && b.textContent.includes({json.dumps(words + ': done')}))",
                    f"the trace of {words}")
        assert not driver.js(f"return document.getElementById('{field}-error').textContent;"), \
            f"{words}: an error beside the field"
    # What the amplifier's request wrote: its volume cells, as the trace decodes them.
    amp = driver.js("return [...document.querySelectorAll('#trace .entry')].find(e => "
                    "e.querySelector('b').textContent.includes('amp out -10: done'))"
                    ".textContent;")
    assert "Playback Volume" in amp, f"amp out -10 traced {amp!r}"
    for field, value, by, text in PORT_REFUSALS:
        sent = int(driver.js("return document.body.dataset.requests || '0';"))
        widen = "e.min = -1000; e.max = 100000;" if by == "console" else ""
        driver.js(f"const e = document.getElementById('{field}'); {widen} e.value = '{value}';"
                  "document.getElementById(e.id + '-error').textContent = '';"
                  "e.dispatchEvent(new Event('change'));")
        driver.wait(f"document.getElementById('{field}-error').textContent.includes({json.dumps(text)})",
                    f"{field} {value} refused by the {by} beside its field at {width} px")
        if by == "page":
            assert int(driver.js("return document.body.dataset.requests || '0';")) == sent, \
                f"{field} {value} was sent"


def exercise_curve(driver, server, width, fs):
    """The EQ plot's controls and the meters' at this width: speaker band 2 set to a peak
    through the editor; its handle on the curve dragged (the band follows the pointer, one write
    when let go, one step to undo); the phase shown and read back at 1 kHz; the chain bypassed
    and given back word for word; raw coefficients written and their words shown; a meter
    followed alone and the limit the page says; a configuration value edited in the form."""
    driver.wait("document.body.dataset.ready === '1' && document.getElementById('chain').options.length",
                f"the editor at {width} px")
    writes = int(driver.js("return document.body.dataset.writes || '0';"))
    driver.js("const c = document.getElementById('chain'); c.value = 'speaker';"
              "c.dispatchEvent(new Event('change'));"
              "const b = document.getElementById('band'); b.value = '2';"
              "b.dispatchEvent(new Event('change'));"
              "[['freq-number', '1000'], ['gain-number', '4'], ['q-number', '1']].forEach(([id, v]) => {"
              " document.getElementById(id).value = v; syncNumbers(id); });"
              "const t = document.getElementById('type'); t.value = 'peak';"
              "t.dispatchEvent(new Event('change'));")
    driver.wait(f"document.body.dataset.writes === '{writes + 1}' && !pendingWrite", f"the peak at {width} px")
    writes += 1
    # A band's handle on the curve, dragged right and up: the curve follows, nothing is
    # written until it is let go, then one write, one step to undo.
    fit = driver.js("return selectedBand().band.fit;")
    undo_steps = driver.js("return undoStack.length;")
    driver.js("document.getElementById('plot').scrollIntoView({block: 'center'});")
    # Where the handle is in the viewport, which the pointer's moves are given in.
    hx, hy = driver.js("const r = document.querySelector('#plot circle.handle[data-band=\"2\"]')"
                       ".getBoundingClientRect(); return [Math.round(r.left + r.width / 2), "
                       "Math.round(r.top + r.height / 2)];")
    cells = server.cells()
    moves = int(driver.js("return document.body.dataset.handleMoves || '0';"))
    driver.actions([{"type": "pointerMove", "origin": "viewport", "x": hx, "y": hy},
                    {"type": "pointerDown", "button": 0},
                    {"type": "pointerMove", "origin": "viewport", "x": hx + 40, "y": hy - 30,
                     "duration": 100}])
    driver.wait(f"+document.body.dataset.handleMoves > {moves}", "the handle to move")
    held_freq, held_gain = driver.js("return [freqValue(), num('gain-number')];")
    assert held_freq > fit["frequency"] * 1.1 and held_gain > fit["gain"] + 1, \
        f"the handle moved the band from {fit} to {held_freq} Hz {held_gain} dB"
    assert server.cells()["SpEQBand2"] == cells["SpEQBand2"], "written before the handle was let go"
    driver.actions([{"type": "pointerUp", "button": 0}])
    driver.wait(f"document.body.dataset.writes === '{writes + 1}'", f"the handle's write at {width} px")
    band = biquad(server.cells()["SpEQBand2"])
    assert abs(magnitude_db(band, held_freq, fs) - held_gain) < 0.05, \
        f"the handle's write gives {magnitude_db(band, held_freq, fs):.2f} dB at {held_freq} Hz"
    label = driver.js("return undoStack[undoStack.length - 1].label;")
    assert driver.js("return undoStack.length;") == undo_steps + 1 and \
        label == "Speaker EQ chain band 2 peak", \
        f"the handle's write is not one step to undo: {label}"

    # The phase: the chains' phase from the server, in degrees, read back at 1 kHz.
    driver.js("const p = document.getElementById('show-phase'); p.checked = true;"
              "p.dispatchEvent(new Event('change'));")
    assert driver.js("return [...document.querySelectorAll('#plot text')].some(t => "
                     "t.textContent === 'Phase (degrees)') && !document.querySelector('#plot .handle');")
    x, y = driver.js("const p = document.getElementById('plot'), b = p.getBoundingClientRect();"
                     "const x = xOf(1000) * b.width / W + b.left; return [x, b.top + b.height / 2];")
    driver.js(f"document.getElementById('plot').dispatchEvent(new MouseEvent('mousemove', "
              f"{{clientX: {x}, clientY: {y}, bubbles: true}}));")
    readout = driver.js("return document.getElementById('plot-readout').textContent;")
    speaker = [c for c in server.api("GET", "/api/state")[1]["chains"] if c["id"] == "speaker"][0]
    k = min(range(len(speaker["phase"])), key=lambda i: abs(math.log(
        server.api("GET", "/api/state")[1]["frequencies"][i] / 1000)))
    phase = speaker["phase"][k]
    assert f"Speaker EQ chain {'+' if phase >= 0 else ''}{phase:.2f}°" in readout, \
        f"the phase readout at 1 kHz: {readout!r}, the server's {phase:.2f}°"
    driver.js("document.getElementById('plot').dispatchEvent(new MouseEvent('mouseleave'));"
              "const p = document.getElementById('show-phase'); p.checked = false;"
              "p.dispatchEvent(new Event('change'));")

    # A chain bypassed (every band a bypass biquad), then given back word for word.
    speaker_cells = [b["cell"] for b in [c for c in server.api("GET", "/api/state")[1]["chains"]
                                          if c["id"] == "speaker"][0]["bands"] if b["editable"]]
    kept = {k: server.cells()[k] for k in speaker_cells}
    n = int(driver.js("return document.body.dataset.bypasses || '0';"))
    driver.click("#chain-bypass")
    driver.wait(f"document.body.dataset.bypasses === '{n + 1}'", "the chain's bypass")
    flat_band = bytes.fromhex("00800000" + "00000000" * 4)
    assert all(server.cells()[k] == flat_band for k in speaker_cells), \
        "a band of the bypassed chain is not a bypass biquad"
    driver.click("#chain-bypass")
    driver.wait(f"document.body.dataset.bypasses === '{n + 2}'", "the chain given back")
    assert {k: server.cells()[k] for k in speaker_cells} == kept, "the chain came back otherwise"
    # Raw coefficients in place of a design, and the cell's words shown as the card holds them.
    writes = int(driver.js("return document.body.dataset.writes || '0';"))
    driver.js("const t = document.getElementById('type'); t.value = 'raw';"
              "t.dispatchEvent(new Event('input'));"
              "['0.5', '-0.25', '0.125', '-1.5', '0.75'].forEach((v, i) => {"
              " document.getElementById('raw-' + ['b0', 'b1', 'b2', 'a1', 'a2'][i]).value = v; });"
              "document.getElementById('raw-a2').dispatchEvent(new Event('change'));")
    driver.wait(f"document.body.dataset.writes === '{writes + 1}'", f"the raw write at {width} px")
    cell = server.cells()["SpEQBand2"]
    assert biquad(cell) == [0.5, -0.25, 0.125, -1.5, 0.75], f"the raw write left {biquad(cell)}"
    words = driver.js("return document.getElementById('words').textContent;")
    assert words == "words: " + " ".join(cell[i:i + 4].hex().upper() for i in range(0, 20, 4)), \
        f"at {width} px the page shows {words!r} for {cell.hex()}"
    driver.js("const t = document.getElementById('type'); t.value = 'peak';"
              "t.dispatchEvent(new Event('change'));")
    driver.wait(f"document.body.dataset.writes === '{writes + 2}'", f"a peak again at {width} px")

    # The limit, said on the page from the reads' own times: the library's settling
    # (measured), and how often each meter is new in turn; then one meter followed alone.
    driver.wait("/settling: 0\\.7\\d s for the output, 1\\.[45]\\d s for the whole input/.test("
                "document.getElementById('meter-limit').textContent) && /new every \\d+\\.\\d s/"
                ".test(document.getElementById('meter-limit').textContent)",
                "the meters' limit, measured")
    driver.js("document.querySelector('[data-meter=\"out-processed\"] button.follow').click();")
    driver.wait("document.body.dataset.follow === 'out-processed' && /out-processed is new every "
                "0\\.[01]\\d s: once its readback is in place/.test(document.getElementById("
                "'meter-limit').textContent)", "the output meter followed alone")
    driver.js("document.querySelector('[data-meter=\"out-processed\"] button.follow').click();")
    driver.wait("document.body.dataset.follow === '' && document.getElementById('meter-limit')"
                ".textContent.includes('Read in turn')", "the meters in turn again")
    # A configuration value through the form: the reload, and the edit said among the files in
    # force.
    edits = int(driver.js("return document.body.dataset.edits || '0';"))
    value = "1.6" if width > 900 else "1.7"
    driver.js("const e = document.getElementById('cfg-limiter-softClip-clipSetting');"
              f"e.value = '{value}'; e.dispatchEvent(new Event('change'));")
    driver.wait(f"document.body.dataset.edits === '{edits + 1}' && (document.getElementById("
                "'layers') || {}).textContent && document.getElementById('layers').textContent"
                ".includes('edited on the page on top (limiter.softClip.clipSetting')",
                f"the clip setting's edit at {width} px")
    status, check = server.api("GET", "/api/check")
    assert check["settings"]["limiter"]["softClip"]["clipSetting"] == float(value), \
        f"at {width} px the clip setting in force is {check['settings']['limiter']['softClip']}"


def main():
    c7ectl, config, screenshot = sys.argv[1], sys.argv[2], sys.argv[3]
    chromium, chromedriver = find_browser()
    if not chromium or not chromedriver:
        print("SKIP: no chromium/chromedriver on PATH (scripts/test installs the Debian packages "
              "chromium and chromium-driver when run as root)")
        return SKIP
    server = Server(c7ectl, config)
    driver = None
    scratch = tempfile.mkdtemp(prefix="c7e-browser-")
    try:
        status, facts = server.api("GET", "/api/facts")
        assert status == 200, f"/api/facts answered {status}"
        fs, nyquist = facts["sampleRateHz"], facts["nyquistHz"]
        driver = WebDriver(chromedriver, chromium)
        driver.s("/url", {"url": server.url})
        driver.wait("document.body.dataset.ready === '1'", "the page to load the card's state")
        # The page computes with the server's facts and the inlined biquad script.
        assert driver.js("return facts.sampleRateHz;") == fs
        assert driver.js("return typeof design === 'function' && typeof biquadDb === 'function';")
        # Each chain in the console's plot colour for its place, from the facts (the legend's
        # swatch too), as the console's SVG plot draws its curves.
        colours = facts["plotColours"]
        drawn = driver.js("return [...document.querySelectorAll('#plot path.curve')].map(p => "
                          "[p.dataset.chain, p.getAttribute('stroke')]);")
        chains = [c["id"] for c in server.api("GET", "/api/state")[1]["chains"]]
        assert drawn == [[c, colours[i % len(colours)]] for i, c in enumerate(chains)], \
            f"the curves are drawn {drawn}; the plot colours are {colours}"
        swatches = driver.js("return [...document.querySelectorAll('#legend svg line')]"
                             ".map(l => l.getAttribute('stroke'));")
        assert swatches == [colour for _, colour in drawn], f"the legend shows {swatches}"
        # An export before any selection says why there is nothing, beside the links.
        driver.click("#export-config")
        driver.wait("document.getElementById('export-error').textContent.includes("
                    "'no enhancement is in force')", "the refused export to be said")
        before = server.cells()
        flat = curve(driver, "speaker")
        flat_low = dynamics_curve(driver, "low")
        assert len(points_of(flat_low)) == facts["compressor"]["table"]["points"], \
            "the low band's curve is not drawn from its gain table"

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
        # Its compressors are drawn as the card now holds them (the values: dynamics_test.py).
        driver.wait(f"document.querySelector('#compressor-plot path[data-curve=\"low\"]')"
                    f".getAttribute('d') !== {json.dumps(flat_low)}",
                    "the low band's curve of music")
        assert len(points_of(dynamics_curve(driver, "high"))) == len(points_of(flat_low))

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
        assert y_at_1k(driver, dragged, nyquist) < y_at_1k(driver, with_music, nyquist) - 5, \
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
        assert abs(y_at_1k(driver, written, nyquist) - y_at_1k(driver, dragged, nyquist)) < 2, \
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

        # A value the server refuses: its error beside its own field, and the box back at
        # what the card holds; nothing written.
        card_gain = driver.js("return document.getElementById('gain-number').value;")
        card_freq = driver.js("return document.getElementById('freq-number').value;")
        cells = server.cells()
        for box, value, error, word, shown in [
            ("gain-number", "99", "gain-error", '"gain"', card_gain),
            ("freq-number", "30000", "freq-error", '"frequency"', card_freq),
            ("q-number", "0.01", "q-error", '"q"', None),
        ]:
            writes += 1
            driver.js(f"const e = document.getElementById('{box}'); e.value = '{value}';"
                      "e.dispatchEvent(new Event('change'));")
            driver.wait(f"document.body.dataset.writes === '{writes + 1}'", f"the write of {value}")
            texts = driver.js("return Object.fromEntries([...document.querySelectorAll("
                              "'.field-error')].map(e => [e.id, e.textContent]));")
            assert word in texts[error] and "between" in texts[error], \
                f"{box} {value}: beside it {texts[error]!r}"
            assert all(not t for k, t in texts.items() if k != error), \
                f"{box} {value}: an error beside another field: {texts}"
            now = driver.js(f"return document.getElementById('{box}').value;")
            assert now != value and (shown is None or now == shown), \
                f"{box} shows {now} after the refusal of {value}, the card holds {shown}"
            assert server.cells()["SpEQBand2"] == cells["SpEQBand2"], f"{value} was written"
        # The next accepted write clears the error.
        writes += 1
        driver.js("const e = document.getElementById('gain-number'); e.value = '3';"
                  "e.dispatchEvent(new Event('change'));")
        driver.wait(f"document.body.dataset.writes === '{writes + 1}'", "the write of 3 dB")
        assert not driver.js("return document.getElementById('q-error').textContent;")

        # Enter in a number box commits it, and the "on the card" line is the write's own
        # answer: the band as the server read it back, at once.
        writes += 1
        driver.js("setStatus(''); const e = document.getElementById('gain-number');"
                  "e.value = '4'; e.dispatchEvent(new Event('input'));"
                  "e.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));")
        driver.wait("document.getElementById('status').textContent.startsWith('written')",
                    "the write that Enter made")
        shown = driver.js("return document.getElementById('coeffs').textContent;")
        held = [c for c in server.api("GET", "/api/state")[1]["chains"] if c["id"] == "speaker"][0]
        assert shown.startswith("on the card: " + held["bands"][2]["fit"]["text"] + ":"), \
            f"right after the write the page says {shown!r}, the card holds {held['bands'][2]['fit']}"
        assert abs(magnitude_db(biquad(server.cells()["SpEQBand2"]), 1000, fs) - 4) < 0.05, \
            "Enter did not write 4 dB"
        driver.wait(f"document.body.dataset.writes === '{writes + 1}'", "the end of that write")

        # A shelf's last number is its slope, named as the console names it.
        writes += 1
        driver.js("const t = document.getElementById('type'); t.value = 'lowshelf';"
                  "t.dispatchEvent(new Event('change'));")
        driver.wait(f"document.body.dataset.writes === '{writes + 1}'", "the shelf write")
        head = driver.js("return document.querySelector('#trace .entry b').textContent;")
        assert "lowshelf" in head and " S " in head and " Q " not in head, f"the trace says {head!r}"

        # A bypass band has no frequency, gain or Q to edit; a peak has them all again.
        enabled = ("return ['freq', 'freq-number', 'gain', 'gain-number', 'q', 'q-number']"
                   ".map(id => !document.getElementById(id).disabled);")
        for kind, fields in [("bypass", [False] * 6), ("highpass", [True, True, False, False,
                                                                   True, True]),
                             ("peak", [True] * 6)]:
            writes += 1
            driver.js(f"const t = document.getElementById('type'); t.value = '{kind}';"
                      "t.dispatchEvent(new Event('change'));")
            driver.wait(f"document.body.dataset.writes === '{writes + 1}'", f"the {kind} write")
            assert driver.js(enabled) == fields, f"{kind}: fields enabled {driver.js(enabled)}"

        # Raw coefficients instead of a design, and the words the cell holds, as shown.
        writes += 1
        driver.js("const t = document.getElementById('type'); t.value = 'raw';"
                  "t.dispatchEvent(new Event('input'));"
                  "['0.5', '-0.25', '0.125', '-1.5', '0.75'].forEach((v, i) => {"
                  " const e = document.getElementById('raw-' + ['b0', 'b1', 'b2', 'a1', 'a2'][i]);"
                  " e.value = v; }); document.getElementById('raw-a2')"
                  ".dispatchEvent(new Event('change'));")
        driver.wait(f"document.body.dataset.writes === '{writes + 1}'", "the raw write")
        assert biquad(server.cells()["SpEQBand2"]) == [0.5, -0.25, 0.125, -1.5, 0.75], \
            f"the raw write left {biquad(server.cells()['SpEQBand2'])}"
        words = driver.js("return document.getElementById('words').textContent;")
        assert words == "words: " + " ".join(server.cells()["SpEQBand2"][i:i + 4].hex().upper()
                                              for i in range(0, 20, 4)), \
            f"the page shows {words!r} for {server.cells()['SpEQBand2'].hex()}"
        writes += 1
        driver.js("const e = document.getElementById('raw-b0'); e.value = '99';"
                  "e.dispatchEvent(new Event('change'));")
        driver.wait(f"document.body.dataset.writes === '{writes + 1}'", "the raw write refused")
        assert driver.js("return document.getElementById('raw-error').textContent;"), \
            "a b0 of 99 was not refused beside the raw fields"
        writes += 1
        driver.js("const t = document.getElementById('type'); t.value = 'peak';"
                  "t.dispatchEvent(new Event('change'));")
        driver.wait(f"document.body.dataset.writes === '{writes + 1}'", "back to a peak")

        # The chain's total is all its bands together: the server's curve of the speaker chain
        # is the sum of the page's own response of each band, at every point.
        total_gap = driver.js(
            "const ch = state.chains.find(c => c.id === 'speaker'), fs = facts.sampleRateHz;"
            "return Math.max(...state.frequencies.map((f, k) => Math.abs(ch.bands.filter(b => b.present)"
            ".reduce((s, b) => s + biquadDb(bandCoeffs(b), f, fs), 0) - ch.curve[k])));")
        assert total_gap < 1e-6, f"the chain's total and its bands' sum differ by {total_gap} dB"
        drawn_bands = driver.js("return [...document.querySelectorAll('#plot path.band-curve')]"
                                ".map(p => +p.dataset.band);")
        designed = driver.js("return state.chains.find(c => c.id === 'speaker').bands.map((b, i) => "
                             "[b, i]).filter(([b]) => b.present && b.fit && b.fit.shape !== 'bypass')"
                             ".map(([b, i]) => i);")
        assert drawn_bands == designed and 2 in designed, \
            f"the speaker's bands drawn {drawn_bands}, designed {designed}"


        # Keep, compare, undo. The cells compared are the chains' bands and what the
        # enhancements write (the level cycle moves the readback routing meanwhile).
        def tuned():
            cells = server.cells()
            names = {b["cell"] for c in server.api("GET", "/api/state")[1]["chains"]
                     for b in c["bands"] if b["present"]}
            return {k: v for k, v in cells.items()
                    if k in names or k.startswith(("LowCut", "MonoNoPostGain", "SoftClip"))}

        def counter(name):
            return int(driver.js(f"return document.body.dataset.{name} || '0';"))

        def click_and_count(css, name):
            n = counter(name)
            driver.click(css)
            driver.wait(f"document.body.dataset.{name} === '{n + 1}'", f"{css} to be done")

        # Undo puts the band back as the card held it, through the same slot; redo makes the
        # change again.
        before_change = tuned()
        writes += 1
        driver.js("const e = document.getElementById('gain-number'); e.value = '-9';"
                  "e.dispatchEvent(new Event('change'));")
        driver.wait(f"document.body.dataset.writes === '{writes + 1}'", "the write to undo")
        after_change = tuned()
        assert after_change != before_change, "the write changed nothing"
        click_and_count("#undo", "undos")
        undone = tuned()
        assert undone == before_change, "undo left other cells than before the change: " + \
            str({k: (before_change.get(k), undone.get(k)) for k in undone if undone.get(k) != before_change.get(k)})
        click_and_count("#redo", "undos")
        assert tuned() == after_change, "redo left other cells than the change made"

        # A and B: two snapshots of the whole tuning; each recall puts its card back.
        click_and_count("#keep-A", "snapshots")
        card_a = tuned()
        driver.click('button.enh[data-name="night"]')
        driver.wait("document.querySelector('button.enh.active[data-name=\"night\"]')",
                    "night to be in force")
        click_and_count("#keep-B", "snapshots")
        card_b = tuned()
        assert card_a != card_b, "A and B hold the same card"
        for name, card in [("A", card_a), ("B", card_b), ("A", card_a)]:
            click_and_count(f"#recall-{name}", "snapshots")
            assert tuned() == card, f"recalling {name} left another card"

        # A saved session script, loaded: its difference first, then applied, the card as a
        # fresh console leaves it with that script.
        script = os.path.join(scratch, "kept.c7e")
        with open(script, "w") as f:
            f.write("init\ninit-done\nenhancement speech\neq out comp 2 peak 2000 -5 2\n")
        driver.s(f"/element/{driver.element('#load-file')}/value", {"text": script})
        driver.wait("document.getElementById('load-preview').dataset.previewed === 'kept.c7e'",
                    "the loaded script's difference")
        shown = driver.js("return document.getElementById('load-preview').textContent;")
        assert "+ eq out comp 2 peak 2000 -5 2" in shown and "+ enhancement speech" in shown, \
            f"the preview reads {shown!r}"
        assert tuned() == card_a, "the preview changed the card"
        click_and_count("#load-apply", "loads")
        fresh_state = os.path.join(scratch, "fresh.state")
        run = subprocess.run([c7ectl, "--log-level", "err", "--state", fresh_state, "--config",
                              config, "-f", script], capture_output=True, text=True)
        assert run.returncode == 0, run.stdout + run.stderr
        fresh = {k: v for k, v in read_state(fresh_state).items() if k in tuned()}
        assert tuned() == fresh, "the loaded script left another card than a fresh start with it"

        # The meters come from the level cycle.
        driver.wait("document.querySelector('[data-meter=\"out-processed\"][data-status=\"live\"]')",
                    "a live output meter")
        # A meter the cycle has left says how old its reading is (the answer's ageMs).
        driver.wait("[...document.querySelectorAll('#meters .state')].some(s => "
                    "/^held \\d+\\.\\d s$/.test(s.textContent))", "a meter held with its age")
        # Each meter's peak mark and the time of its reading, and the limit said on the page.
        driver.wait("[...document.querySelectorAll('#meters .bar .peak')].length && "
                    "[...document.querySelectorAll('#meters .when')].some(w => "
                    "/^read \\d\\d:\\d\\d:\\d\\d\\.\\d$/.test(w.textContent))",
                    "the meters' peaks and reading times")
        peaks_ok = driver.js("return [...document.querySelectorAll('#meters .meter')].every(m => "
                             "[...m.querySelectorAll('.chan')].filter(c => c.querySelector('.bar'))"
                             ".every(c => { const p = c.querySelector('.peak'); const v = parseFloat("
                             "c.querySelector('.value').textContent); return !p || isNaN(v) || "
                             "parseFloat(p.dataset.db) >= v - 1e-9; }));")
        assert peaks_ok, "a meter's peak mark is below its reading"
        # The hover readout: the pointer's frequency and level, and the chains' response there.
        x, y = driver.js("const p = document.getElementById('plot'), b = p.getBoundingClientRect();"
                         "const x = xOf(1000) * b.width / W + b.left; return [x, b.top + b.height / 2];")
        driver.js(f"document.getElementById('plot').dispatchEvent(new MouseEvent('mousemove', "
                  f"{{clientX: {x}, clientY: {y}, bubbles: true}}));")
        readout = driver.js("return document.getElementById('plot-readout').textContent;")
        hz = float(readout.split(" Hz")[0])
        assert 950 < hz < 1050 and "Speaker EQ chain" in readout, f"the readout at 1 kHz: {readout!r}"
        driver.js("window.scrollTo(0, 0);")
        png = base64.b64decode(driver.s("/screenshot", method="GET"))
        with open(screenshot, "wb") as f:
            f.write(png)

        for width, height, mobile in [(1366, 900, False), (390, 844, True)]:
            check_layout(driver, server.url, width, height, mobile, facts["levelFloorDb"])
            exercise_ports(driver, server, width)
            exercise_curve(driver, server, width, fs)

        # The server goes away, hung or ended: within 2 s the page says so and greys the
        # meters; woken, or started again on the same port, the page picks it up by itself.
        disconnected = ("document.getElementById('connection').textContent.includes('disconnected')"
                        " && getComputedStyle(document.getElementById('meters')).filter"
                        ".includes('grayscale') && ![...document.querySelectorAll("
                        "'#meters .state')].some(s => /live|held|settling/.test(s.textContent))")
        resumed = ("document.getElementById('connection').textContent === 'connected' && "
                   "getComputedStyle(document.getElementById('meters')).filter === 'none' && "
                   "document.querySelector('[data-meter][data-status=\"live\"]')")
        port = server.port
        driver.wait("document.body.dataset.connection === 'connected'", "the page connected")
        held_cells = {k: v for k, v in server.cells().items() if "EQ" in k}
        server.proc.send_signal(signal.SIGSTOP)
        try:
            # An edit made as the server hangs ends as "not written", and nothing can be
            # edited until the server answers again.
            driver.js("const t = document.getElementById('type'); t.value = 'highpass';"
                      "t.dispatchEvent(new Event('change'));")
            driver.wait(disconnected, "the page to say disconnected (hung server)",
                        within_ms=2000)
            driver.wait("document.getElementById('status').textContent.startsWith('not written')"
                        " && ['gain-number', 'type', 'band', 'reload'].every(id => "
                        "document.getElementById(id).disabled) && "
                        "[...document.querySelectorAll('button.enh')].every(b => b.disabled)",
                        "the edit to end and the controls to be held")
        finally:
            server.proc.send_signal(signal.SIGCONT)
        driver.wait(resumed + " && document.querySelector('button.enh.active') && "
                    "!document.getElementById('type').disabled",
                    "the page to resume (woken server)")
        # A refusal left on the editor, then a new server: none of it stays.
        driver.wait("document.body.dataset.ready === '1' && "
                    "document.getElementById('chain').options.length", "the state read again")
        # The edit the page gave up on was not made when the server woke: its client had left,
        # and the EQ cells on the card are as they were before the server hung.
        held_after = {k: v for k, v in server.cells().items() if "EQ" in k}
        if held_after != held_cells:
            raise AssertionError("the edit given up on as the server hung was made: "
                                 f"{sorted(k for k in held_cells if held_cells[k] != held_after.get(k))}")
        writes = int(driver.js("return document.body.dataset.writes || '0';"))
        driver.js("const c = document.getElementById('chain'); c.value = 'speaker';"
                  "c.dispatchEvent(new Event('change'));"
                  "const b = document.getElementById('band'); b.value = '2';"
                  "b.dispatchEvent(new Event('change'));"
                  "const t = document.getElementById('type'); t.value = 'peak';"
                  "t.dispatchEvent(new Event('change'));")
        driver.wait(f"document.body.dataset.writes === '{writes + 1}'", "a peak again")
        driver.js("const e = document.getElementById('gain-number'); e.value = '99';"
                  "e.dispatchEvent(new Event('change'));")
        driver.wait("document.getElementById('gain-error').textContent.includes('between')",
                    "a refusal beside the gain")
        server.stop()
        server = None
        driver.wait(disconnected, "the page to say disconnected (ended server)", within_ms=2000)
        # Started again with its configuration elsewhere: the page reads everything again, the
        # check it reads only at its start included, and nothing is selected on the new card.
        moved = os.path.join(scratch, "moved.json")
        shutil.copy(config, moved)
        server = Server(c7ectl, moved, listen=f"127.0.0.1:{port}")
        driver.wait(resumed + " && !document.querySelector('button.enh.active') && "
                    f"document.getElementById('check').textContent.includes({json.dumps(moved)})",
                    "the page to resume (new server)")
        driver.wait("document.body.dataset.ready === '1' && "
                    "document.getElementById('coeffs').textContent", "the new server's state")
        errors = driver.js("return [...document.querySelectorAll('.field-error')]"
                           ".map(e => e.textContent).join('');")
        assert not errors, f"an old refusal stays after the reconnection: {errors!r}"
        first = [c for c in server.api("GET", "/api/state")[1]["chains"]
                 if any(b["editable"] for b in c["bands"])][0]
        band0 = [b for b in first["bands"] if b["editable"]][0]
        shown = driver.js("return [document.getElementById('chain').value, "
                          "document.getElementById('coeffs').textContent];")
        assert shown[0] == first["id"] and shown[1].startswith(
            "on the card: " + band0["fit"]["text"]), \
            f"after the reconnection the editor shows {shown}; the new card: {band0['fit']}"

        # A compression value edited on the page: the server's own override, the reload seen
        # on the page, and the card as a fresh library started on the exported values leaves it.
        driver.click('button.enh[data-name="music"]')
        driver.wait("document.querySelector('button.enh.active[data-name=\"music\"]') && "
                    "document.getElementById('cfg-enhancements-music-lowCompression-compression-postGain')",
                    "music's values in the form")
        field = "cfg-enhancements-music-lowCompression-compression-postGain"
        edits = int(driver.js("return document.body.dataset.edits || '0';"))
        driver.js(f"const e = document.getElementById('{field}'); e.value = '4.5';"
                  "e.dispatchEvent(new Event('change'));")
        driver.wait(f"document.body.dataset.edits === '{edits + 1}' && document.getElementById("
                    "'reload-result').textContent.startsWith('reloaded')", "the edit's reload")
        # The page says which files are in force: the server's override, the edit on top.
        driver.wait("(document.getElementById('layers') || {}).textContent && document.getElementById("
                    "'layers').textContent.includes('override.json, made of ') && document.getElementById("
                    "'layers').textContent.endsWith('with 1 value edited on the page on top "
                    "(enhancements.music.lowCompression.compression.postGain)')",
                    "the files in force after the edit")
        status, fragment = server.request("GET", "/api/export/fragment",
                                          headers={"Host": server.hostport})
        assert status == 200, f"the fragment: {status} {fragment[:200]!r}"
        fragment_file = os.path.join(scratch, "c7e-edited.json")
        with open(fragment_file, "wb") as f:
            f.write(fragment)
        checked = subprocess.run([c7ectl, "check", fragment_file], capture_output=True, text=True)
        assert checked.returncode == 0 and "0 errors, 0 warnings, 0 notes" in checked.stdout, \
            checked.stdout
        edited_state = os.path.join(scratch, "edited.state")
        run = subprocess.run([c7ectl, "--log-level", "err", "--state", edited_state, "--config",
                              fragment_file, "-e", "init; init-done; enhancement music"],
                             capture_output=True, text=True)
        assert run.returncode == 0, run.stdout + run.stderr
        # Every cell but the readback routing (NxNMixer1940Alg2_*), which the level cycle moves.
        def routed_out(cells):
            return {k: v for k, v in cells.items() if not k.startswith("NxNMixer1940Alg2_")}
        here = routed_out(server.cells())
        fresh = routed_out(read_state(edited_state))
        differ = sorted(k for k in set(here) | set(fresh) if here.get(k) != fresh.get(k))
        assert differ == [], f"the edited card differs from a fresh library on the exported values: {differ}"
        # A value the check refuses: beside its field, and the card as it was.
        driver.js("const e = document.getElementById('cfg-limiter-softClip-clipSetting');"
                  "e.value = '99'; e.dispatchEvent(new Event('change'));")
        driver.wait("document.getElementById('cfg-limiter-softClip-clipSetting-error')"
                    ".textContent.includes('out of its range')", "the refused value beside its field")
        assert routed_out(server.cells()) == here, "a refused value changed the card"
        print(f"browser test passed; screenshot {screenshot}")
        return 0
    finally:
        if driver:
            driver.close()
        if server:
            server.stop()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
