"""What the browser tests share: headless Chromium driven through
chromedriver (Debian's chromium and chromium-driver, with python3-selenium),
the page loaded from file://, downloads into a folder of the test's own, and
Chromium's log of every request the page makes."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait


def find_program(*names):
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    raise SystemExit(f"none of {', '.join(names)} found")


class Page:
    """The page in a headless Chromium of its own."""

    def __init__(self, html, work_dir, width=1400, height=1000):
        self.html = Path(html).resolve()
        self.work_dir = Path(work_dir)
        self.downloads = self.work_dir / "downloads"
        shutil.rmtree(self.downloads, ignore_errors=True)
        self.downloads.mkdir(parents=True)
        options = Options()
        options.binary_location = find_program("chromium", "chromium-browser")
        for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                    f"--window-size={width},{height}", "--no-first-run", "--no-default-browser-check",
                    "--disable-background-networking", "--disable-component-update",
                    "--disable-sync",
                    f"--user-data-dir={self.work_dir / 'profile'}"):
            options.add_argument(arg)
        options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
        options.add_experimental_option("prefs", {
            "download.default_directory": str(self.downloads),
            "download.prompt_for_download": False,
        })
        service = Service(find_program("chromedriver"), log_output=os.devnull)
        self.driver = webdriver.Chrome(options=options, service=service)
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": str(self.downloads)})
        # A window is never narrower than 500 pixels: a phone's width is the
        # page's viewport made so, as a phone would lay the page out.
        if width < 500:
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                        {"width": width, "height": height, "deviceScaleFactor": 1,
                                         "mobile": True})
        # The log from here on holds only what the page asks for.
        self.driver.get("about:blank")
        self.driver.get_log("performance")
        self.driver.get(self.html.as_uri())
        self.wait_for(lambda d: d.execute_script("return document.body.dataset.ready === 'true'"),
                      "the module to start")

    def close(self):
        self.driver.quit()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def wait_for(self, condition, what, timeout=30):
        try:
            return WebDriverWait(self.driver, timeout, poll_frequency=0.05).until(condition)
        except Exception:
            raise AssertionError(f"timed out waiting for {what}")

    def find(self, css):
        return self.driver.find_element(By.CSS_SELECTOR, css)

    def finds(self, css):
        return self.driver.find_elements(By.CSS_SELECTOR, css)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def text_of(self, css):
        """An element's text exactly as the page holds it."""
        return self.js("return document.querySelector(arguments[0]).textContent", css)

    def open_files(self, paths, input_id="open-files"):
        self.find("#" + input_id).send_keys("\n".join(str(Path(p).resolve()) for p in paths))

    def tab(self, name):
        self.find("#tab-" + name).click()

    def take_download(self, name, timeout=30):
        """The bytes of the file the page gave for download, once it is whole."""
        path = self.downloads / name
        deadline = time.time() + timeout
        while time.time() < deadline:
            partial = list(self.downloads.glob("*.crdownload"))
            if path.exists() and not partial:
                data = path.read_bytes()
                path.unlink()
                return data
            time.sleep(0.05)
        raise AssertionError(f"no download {name}; the folder holds {os.listdir(self.downloads)}")

    def screenshot(self, name):
        shots = self.work_dir / "screenshots"
        shots.mkdir(exist_ok=True)
        self.driver.save_screenshot(str(shots / name))

    def requests(self):
        """Every URL the page asked for, from Chromium's performance log."""
        urls = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        return urls

    def console(self):
        return self.driver.get_log("browser")


def run(program, *args, cwd=None):
    """What a program prints on standard output, as bytes."""
    return subprocess.run([program, *map(str, args)], cwd=cwd, capture_output=True, check=False).stdout


class Failures:
    """Checks that go on after a failure, to tell every one at the end."""

    def __init__(self):
        self.failed = []

    def check(self, ok, what):
        if not ok:
            self.failed.append(what)
            print("FAIL:", what, file=sys.stderr)

    def equal(self, got, expected, what):
        if got != expected:
            self.failed.append(what)
            print(f"FAIL: {what}\n--- expected\n{expected!r}\n--- got\n{got!r}"[:4000], file=sys.stderr)

    def finish(self):
        if self.failed:
            print(f"{len(self.failed)} checks failed", file=sys.stderr)
            sys.exit(1)
