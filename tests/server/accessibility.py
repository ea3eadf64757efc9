#!/usr/bin/env python3
"""Every state of the server's web pages checked by axe-core 4 in headless
Chromium against WCAG 2.1 A and AA: the sign-in and sign-up forms, with and
without an error, the consent page and the page for an unknown game, the
account page plain, with a notice, with an error and with a request to
answer, the leaderboard over all time and for today, and a shared photo.

Usage: accessibility.py SERVER_BINARY CACHE_DIR. axe-core comes from the npm
registry into CACHE_DIR once. Exits 77 (skipped) when Chromium, chromedriver
or Selenium are missing, or when npm cannot reach its registry."""

import base64
import hashlib
import http.server
import json
import os
import secrets
import shutil
import subprocess
import sys
import tempfile
import threading
import urllib.parse
import urllib.request

SKIP = 77
AXE = "axe-core@4.10.2"
APP = "123456789012345"
BOARD = "CgkI2048board"
PASSWORD = "correct horse 2048"
TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"]
# axe leaves non-text contrast (SC 1.4.11) alone: a text field told apart only
# by its border needs that border at 3:1 against what lies around it.
FIELD_BORDERS = """
const rgb = t => t.match(/[\\d.]+/g).map(Number);
const lum = c => { const [r, g, b] = c.slice(0, 3).map(v => { v /= 255;
    return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b; };
const around = e => { for (let p = e.parentElement; p; p = p.parentElement) {
    const c = rgb(getComputedStyle(p).backgroundColor); if (c.length < 4 || c[3] > 0) return c; }
    return [255, 255, 255]; };
return [...document.querySelectorAll('input[type=text],input[type=password],input[type=email]')].map(e => {
    const a = lum(rgb(getComputedStyle(e).borderTopColor)), b = lum(around(e));
    return [e.id, (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)]; });
"""

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("selenium is not installed")
    sys.exit(SKIP)

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
DRIVER = shutil.which("chromedriver")
if not CHROMIUM or not DRIVER:
    print("chromium or chromedriver is not installed")
    sys.exit(SKIP)


class Callback(http.server.BaseHTTPRequestHandler):
    received = []

    def do_GET(self):
        if self.path.startswith("/callback"):
            Callback.received.append(self.path)
        body = b"<!DOCTYPE html><html lang=en><title>Signed in</title><p>Back to the game.</p>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def axe_source(cache):
    """axe.min.js, installed into cache from the registry when not there yet;
    None when npm is missing or cannot reach the registry."""
    path = os.path.join(cache, "node_modules", "axe-core", "axe.min.js")
    if not os.path.exists(path):
        npm = shutil.which("npm")
        if not npm:
            print("npm is not installed")
            return None
        os.makedirs(cache, exist_ok=True)
        quiet = {"stdout": subprocess.PIPE, "stderr": subprocess.STDOUT, "text": True, "timeout": 300}
        got = subprocess.run([npm, "install", "--no-audit", "--no-fund", "--no-save", "--prefix", cache, AXE],
                             **quiet)
        if got.returncode != 0:
            if subprocess.run([npm, "ping"], **quiet).returncode != 0:
                print("the npm registry cannot be reached:\n" + got.stdout)
                return None
            raise SystemExit("npm install %s failed:\n%s" % (AXE, got.stdout))
    with open(path) as f:
        return f.read()


def main():
    binary, cache = sys.argv[1], sys.argv[2]
    axe = axe_source(cache)
    if axe is None:
        return SKIP
    work = tempfile.mkdtemp(prefix="k2048-axe-")
    db = "sqlite:" + os.path.join(work, "axe.db")

    def admin(*args, stdin=""):
        subprocess.run([binary, "--db", db, *args], input=stdin.encode(), check=True, capture_output=True)

    admin("app", "add", APP, "--leaderboard", BOARD)
    admin("user", "add", "bob", stdin=PASSWORD + "\n")
    err = open(os.path.join(work, "server.log"), "w")
    server = subprocess.Popen([binary, "--db", db, "--listen", "127.0.0.1:0", "--open-signup"],
                              stdout=subprocess.PIPE, stderr=err, text=True)
    base = "http://127.0.0.1:%d" % int(server.stdout.readline().rsplit(":", 1)[1])
    callback = http.server.HTTPServer(("127.0.0.1", 0), Callback)
    threading.Thread(target=callback.serve_forever, daemon=True).start()
    redirect = "http://127.0.0.1:%d/callback" % callback.server_address[1]
    verifier = secrets.token_urlsafe(48)
    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + os.path.join(work, "profile")]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(DRIVER), options=options)
    driver.set_page_load_timeout(30)
    driver.set_script_timeout(60)
    driver.set_window_size(1280, 900)

    checked = []
    failures = []

    def audit(state):
        driver.execute_script(axe)
        found = driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "axe.run(document, {runOnly: {type: 'tag', values: %s}})"
            ".then(r => done(r.violations.map(v => ({id: v.id, help: v.help,"
            "  nodes: v.nodes.map(n => n.target.join(' ') + ': ' + n.failureSummary)}))))"
            ".catch(e => done([{id: 'axe', help: String(e), nodes: []}]));" % json.dumps(TAGS))
        checked.append(state)
        for field, ratio in driver.execute_script(FIELD_BORDERS):
            if ratio < 3:
                failures.append("%s: the border of #%s is %.2f:1 against its surroundings, under 3:1"
                                % (state, field, ratio))
        for v in found:
            failures.append("%s: %s (%s)\n    %s" % (state, v["id"], v["help"], "\n    ".join(v["nodes"])))

    def follow(element):
        old = driver.find_element(By.TAG_NAME, "html")
        element.click()
        WebDriverWait(driver, 20).until(lambda d: not old.id or d.find_element(By.TAG_NAME, "html").id != old.id)
        WebDriverWait(driver, 20).until(lambda d: d.execute_script("return document.readyState") == "complete")

    def fill(**fields):
        for name, value in fields.items():
            box = driver.find_element(By.ID, name)
            box.clear()
            box.send_keys(value)

    try:
        query = urllib.parse.urlencode({
            "client_id": APP, "redirect_uri": redirect, "response_type": "code",
            "scope": "public_profile user_friends publish_actions games", "state": "axe",
            "code_challenge": challenge, "code_challenge_method": "S256"})
        driver.get(base + "/oauth/authorize?" + query.replace(APP, "999999"))
        audit("unknown game")
        driver.get(base + "/oauth/authorize?" + query)
        audit("sign-in")
        fill(name="bob", password="not the password")
        follow(driver.find_element(By.ID, "signin"))
        audit("sign-in refused")
        follow(driver.find_element(By.ID, "signup-link"))
        audit("sign-up")
        fill(name="dana", email="dana@example.org", password=PASSWORD, password2=PASSWORD + "!")
        follow(driver.find_element(By.ID, "signup"))
        audit("sign-up refused")
        fill(name="dana", email="dana@example.org", password=PASSWORD, password2=PASSWORD)
        follow(driver.find_element(By.ID, "signup"))
        audit("consent")
        follow(driver.find_element(By.ID, "allow"))
        code = urllib.parse.parse_qs(urllib.parse.urlparse(Callback.received[-1]).query)["code"][0]
        form = urllib.parse.urlencode({"grant_type": "authorization_code", "code": code, "client_id": APP,
                                       "redirect_uri": redirect, "code_verifier": verifier}).encode()
        with urllib.request.urlopen(base + "/oauth/token", data=form) as reply:
            token = json.loads(reply.read())["access_token"]

        driver.get(base + "/account")
        audit("account")
        fill(**{"friend-name": "bob"})
        follow(driver.find_element(By.ID, "send-request"))
        audit("account with a notice")
        fill(**{"friend-name": "nobody-of-that-name"})
        follow(driver.find_element(By.ID, "send-request"))
        audit("account with an error")
        follow(driver.find_element(By.CSS_SELECTOR, "header button"))  # sign out
        driver.get(base + "/signin")
        fill(name="bob", password=PASSWORD)
        follow(driver.find_element(By.ID, "signin"))
        driver.get(base + "/account")
        audit("account with a request to answer")

        driver.get(base + "/leaderboards/" + BOARD)
        audit("leaderboard")
        follow(driver.find_element(By.ID, "span-DAILY"))
        audit("leaderboard today")

        # A photo dana shared from the game.
        body = (b"--b\r\nContent-Disposition: form-data; name=\"caption\"\r\n\r\nMy board\r\n--b\r\n"
                b"Content-Disposition: form-data; name=\"source\"; filename=\"s.png\"\r\n"
                b"Content-Type: image/png\r\n\r\n" + tiny_png() + b"\r\n--b--\r\n")
        request = urllib.request.Request(base + "/graph/me/photos", data=body, method="POST")
        request.add_header("Authorization", "Bearer " + token)
        request.add_header("Content-Type", "multipart/form-data; boundary=b")
        with urllib.request.urlopen(request) as reply:
            photo = json.loads(reply.read())["id"]
        driver.get(base + "/photos/" + photo)
        audit("photo")
    finally:
        driver.quit()
        server.terminate()
        server.wait(timeout=20)
        callback.shutdown()
        shutil.rmtree(work, ignore_errors=True)

    for f in failures:
        print("FAIL:", f)
    print("%d page states checked: %s" % (len(checked), ", ".join(checked)))
    return 1 if failures else 0


def tiny_png():
    import struct
    import zlib
    raw = b"".join(b"\x00" + b"\xed\xc2\x2e" * 8 for _ in range(8))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    sys.exit(main())
