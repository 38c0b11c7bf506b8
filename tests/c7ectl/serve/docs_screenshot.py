#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Makes the docs' pictures of the tuning page: c7ectl serve on the emulated codec with signal
# levels set, an enhancement selected and a few bands written through the API, every meter
# shown live, then the whole page by headless Chromium at a desktop's width (OUT.png, 1366 px)
# and a phone's (OUT-390.png, 390 px).
# Usage: docs_screenshot.py C7ECTL CONFIG OUT.png
#   e.g. docs_screenshot.py build/tools/c7ectl conf/c7e.json docs/tuning-page.png
import os
import sys

from browser_test import WebDriver, find_browser
from serve_support import Server

BANDS = [
    {"chain": "speaker", "band": 0, "type": "lowshelf", "frequency": 120, "gain": 4, "q": 0.7},
    {"chain": "speaker", "band": 2, "type": "peak", "frequency": 2500, "gain": -5, "q": 1.4},
    {"chain": "preset", "band": 1, "type": "highshelf", "frequency": 6000, "gain": 3, "q": 0.8},
    {"chain": "mic0", "band": 5, "type": "highpass", "frequency": 150, "q": 0.71},
    {"chain": "mic1", "band": 5, "type": "highpass", "frequency": 150, "q": 0.71},
]


def main():
    c7ectl, config, out = sys.argv[1:4]
    chromium, chromedriver = find_browser()
    server = Server(c7ectl, config,
                    extra=["--level", "mic0=-24", "--level", "mic1=-31", "--level", "out=-9",
                           "--level", "out:processed=-14"])
    driver = None
    try:
        server.api("POST", "/api/enhancement", {"name": "music"})
        for band in BANDS:
            status, body = server.api("POST", "/api/band", band)
            assert status == 200, body
        driver = WebDriver(chromedriver, chromium)
        stem, ext = os.path.splitext(out)
        for width, height, mobile, path in [(1366, 900, False, out),
                                            (390, 844, True, f"{stem}-390{ext}")]:
            driver.viewport(width, height, mobile)
            driver.s("/url", {"url": server.url})
            driver.wait("document.body.dataset.ready === '1'", "the page")
            driver.js("const c = document.getElementById('chain'); c.value = 'speaker';"
                      "c.dispatchEvent(new Event('change'));"
                      "const b = document.getElementById('band'); b.value = '2';"
                      "b.dispatchEvent(new Event('change'));")
            driver.wait("document.querySelectorAll('[data-meter][data-status=\"live\"]')"
                        ".length === 4 || document.querySelector('[data-meter=\"out-processed\"]"
                        " .value').textContent.includes('-14')", "live meters")
            driver.wait("document.querySelectorAll('[data-meter] .value').length === 6 && "
                        "![...document.querySelectorAll('[data-meter] .value')]"
                        ".some(s => s.textContent.includes('—'))", "every meter read once")
            # Each read twice: the limit said with how often each meter is new.
            driver.wait("/new every \\d/.test(document.getElementById('meter-limit').textContent)",
                        "the meters' limit")
            with open(path, "wb") as f:
                f.write(driver.full_screenshot())
            print(f"{path}: {width} px wide")
    finally:
        if driver:
            driver.close()
        server.stop()


if __name__ == "__main__":
    sys.exit(main())
