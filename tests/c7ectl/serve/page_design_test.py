#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The tuning page draws a dragged band with its own biquad design and response (biquad.js,
# inlined into the page); the server writes the console's (biquad_design.cpp, response.cpp).
# Over a grid of types, frequencies, gains and Q this holds the page's numbers (coefficients,
# magnitude and phase) against the
# console's, computed by the console's code itself (design_reference), at the sample rate of
# the parameter map. The page's script runs under node, or else in headless Chromium. It also
# holds that neither the page nor its other scripts keep a copy of a fact the server gives it.
# Usage: page_design_test.py DESIGN_REFERENCE SERVE_SOURCE_DIR
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

from serve_support import SKIP

TYPES_WITH_GAIN = ["peak", "lowshelf", "highshelf"]
TYPES = TYPES_WITH_GAIN + ["highpass", "lowpass"]
FREQUENCIES = [10, 20, 50, 120, 440, 1000, 3150, 8000, 16000, 23000]
GAINS = [-24, -12, -3, 0, 0.5, 6, 24]
QS = [0.1, 0.3, 0.7071, 1, 2, 4.3, 10]
# What the console may refuse on this grid.
REFUSALS = ("slope too steep", "the designed coefficients do not fit")

# The page's script, evaluated on the cases: [[b0 b1 b2 a1 a2], [dB at each frequency]] each.
RUNNER = """
function run(input) {
  return input.cases.map(c => {
    const coeffs = design(c.type, c.f, c.g, c.q, input.fs);
    return [coeffs, input.frequencies.map(f => biquadDb(coeffs, f, input.fs)),
            input.frequencies.map(f => biquadPhase(coeffs, f, input.fs))];
  });
}
"""


def grid():
    cases = []
    for t in TYPES:
        for f in FREQUENCIES:
            for g in (GAINS if t in TYPES_WITH_GAIN else [0]):
                for q in QS:
                    cases.append({"type": t, "f": f, "g": g, "q": q})
    return cases


def response_frequencies(nyquist):
    low, count = 20.0, 32
    step = math.log(nyquist / low) / (count - 1)
    return [low * math.exp(step * i) for i in range(count - 1)] + [1000.0, nyquist - 1.0]


def reference(helper, cases, frequencies):
    lines = ["frequencies " + " ".join(repr(f) for f in frequencies)]
    for c in cases:
        words = f"{c['type']} {c['f']!r} {c['g']!r} {c['q']!r}"
        lines += [f"design {words}", f"phase {words}"]
    out = subprocess.run([helper], input="\n".join(lines) + "\n", capture_output=True,
                         text=True, check=True).stdout.splitlines()
    rate = out[0].split()
    assert rate[0] == "sample_rate_hz", out[0]
    assert out[1] == "ok", out[1]
    results = []
    for line, phase in zip(out[2::2], out[3::2]):
        words = line.split()
        if words[0] == "ok":
            numbers = [float(w) for w in words[1:]]
            results.append((numbers[:5], numbers[5:], [float(w) for w in phase.split()[1:]]))
        else:
            results.append(line)
    assert len(results) == len(cases), f"{len(results)} answers to {len(cases)} cases"
    return float(rate[1]), results


def run_node(node, script, payload):
    program = (script + RUNNER +
               "let text = ''; process.stdin.on('data', d => text += d);"
               "process.stdin.on('end', () => process.stdout.write("
               "JSON.stringify(run(JSON.parse(text)))));")
    out = subprocess.run([node, "-e", program], input=json.dumps(payload), capture_output=True,
                         text=True, check=True)
    return json.loads(out.stdout)


def run_chromium(chromium, script, payload):
    work = tempfile.mkdtemp(prefix="c7e-page-design-")
    try:
        page = os.path.join(work, "design.html")
        with open(page, "w") as f:
            f.write("<!DOCTYPE html><html><body><pre id='out'></pre><script>\n" + script +
                    RUNNER + "document.getElementById('out').textContent = JSON.stringify(run(" +
                    json.dumps(payload) + "));\n</script></body></html>")
        args = [chromium, "--headless", "--disable-gpu", "--no-first-run",
                f"--user-data-dir={os.path.join(work, 'profile')}", "--dump-dom",
                "file://" + page]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # Chromium's sandbox refuses to run as root
        dom = subprocess.run(args, capture_output=True, text=True, timeout=60, check=True).stdout
        m = re.search(r"<pre id=\"out\">(.*?)</pre>", dom, re.S)
        assert m and m.group(1), "Chromium gave no result: " + dom[:400]
        return json.loads(m.group(1))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def find_engine():
    """node, else Chromium; C7E_PAGE_JS=node or =chromium picks one."""
    wanted = os.environ.get("C7E_PAGE_JS", "")
    node = shutil.which("node") or shutil.which("nodejs")
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if node and wanted in ("", "node"):
        return "node", lambda script, payload: run_node(node, script, payload)
    if chromium and wanted in ("", "chromium"):
        return "chromium", lambda script, payload: run_chromium(chromium, script, payload)
    return None, None


def page_facts(helper):
    """What the page must take from the server's facts and never keep: the sample rate, the
    level floor and the plot colours, as the console's code has them."""
    rate, _ = reference(helper, [], [])
    out = subprocess.run([helper], input="facts\n", capture_output=True, text=True,
                         check=True).stdout.splitlines()
    words = out[1].split()
    assert words[0] == "ok" and len(words) > 2, out[1]
    return [f"{rate:g}", words[1]] + words[2:]


def check_page_uses_the_script(source_dir, facts):
    """The page draws with biquad.js and keeps no copy of its own, nor of the facts it reads
    from the server, in page.html or any of the other scripts it names."""
    with open(os.path.join(source_dir, "page.html")) as f:
        page = f.read()
    problems = []
    if '<script src="biquad.js"></script>' not in page:
        problems.append("page.html does not include biquad.js")
    files = {"page.html": page}
    for name in re.findall(r'<script src="(\w+\.js)"></script>', page):
        if name != "biquad.js":
            with open(os.path.join(source_dir, name)) as f:
                files[name] = f.read()
    for name, text in files.items():
        for own in ("function design(", "function biquadDb(", "function biquadPhase("):
            if own in text:
                problems.append(f"{name} has its own {own!r}")
        for fact in facts:
            # A number as a whole word (-96, not -960), a colour in any case.
            if re.search(r"(?<![\w.])" + re.escape(fact.lower()) + r"(?![\w.])", text.lower()):
                problems.append(f"{name} keeps its own copy of {fact}, a fact the server gives")
    return problems


def close(a, b, scale):
    return abs(a - b) <= scale * max(1.0, abs(b))


def compare(cases, cpp, js):
    failures, accepted = [], {t: 0 for t in TYPES}
    for case, ref, got in zip(cases, cpp, js):
        if isinstance(ref, str):
            # The console refuses it (a shelf slope too steep for its gain, coefficients beyond
            # the 5.23 words): the server answers the page's write with the refusal, whatever
            # the page drew meanwhile.
            assert any(ref.startswith("refused " + why) for why in REFUSALS), f"{case}: {ref}"
            continue
        accepted[case["type"]] += 1
        coeffs, db, phase = got
        where = f"{case['type']} {case['f']} Hz {case['g']} dB Q {case['q']}"
        if not all(close(j, c, 1e-12) for j, c in zip(coeffs, ref[0])):
            failures.append(f"{where}: page {coeffs}, console {ref[0]}")
            continue
        for f_index, (j, c) in enumerate(zip(db, ref[1])):
            # Deep in a zero of the response the decibels are noise on both sides.
            if c < -150 and j < -150:
                continue
            if not close(j, c, 1e-8):
                failures.append(f"{where}: page {j} dB, console {c} dB at point {f_index}")
                break
        for f_index, (j, c, level) in enumerate(zip(phase, ref[2], ref[1])):
            # Where the response vanishes its phase means nothing; elsewhere the two agree as
            # angles (180 and -180 are one).
            turn = abs((j - c + 180) % 360 - 180)
            if level > -150 and turn > 1e-7:
                failures.append(f"{where}: page {j} deg, console {c} deg at point {f_index}")
                break
    for t, n in accepted.items():
        if n == 0:
            failures.append(f"the console refused every {t} of the grid")
    return failures


def main():
    helper, source_dir = sys.argv[1], sys.argv[2]
    engine, run = find_engine()
    if engine is None:
        print("SKIP: no JavaScript engine (node, or chromium) on PATH to run the page's script")
        return SKIP
    failures = check_page_uses_the_script(source_dir, page_facts(helper))
    with open(os.path.join(source_dir, "biquad.js")) as f:
        script = f.read()
    cases = grid()
    rate, _ = reference(helper, [], [])
    frequencies = response_frequencies(rate / 2)
    rate, cpp = reference(helper, cases, frequencies)
    js = run(script, {"fs": rate, "frequencies": frequencies, "cases": cases})
    failures += compare(cases, cpp, js)
    if failures:
        print(f"{len(failures)} differences between the page and the console ({engine}):")
        for line in failures[:20]:
            print("  " + line)
        return 1
    print(f"the page's design and response match the console's over {len(cases)} cases "
          f"({engine}, {rate:g} Hz)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
