#!/usr/bin/env python3
"""The web pages in a real headless Chromium: sign up from the game's sign-in
link, consent and land on a loopback redirect this script listens on; the
same consent reaching an IPv6 loopback redirect and sending the browser to
the phone app's private-use scheme; a friend request sent and accepted; the
leaderboard with the player's row marked; a shared photo. Every page is photographed at a phone and a desktop
size and checked for sideways scrolling.

Usage: web_pages.py SERVER_BINARY SCREENSHOT_DIR. Exits 77 (skipped) when
Chromium, chromedriver or Selenium are not installed."""

import base64
import hashlib
import http.server
import json
import os
import secrets
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request
import zlib

SKIP = 77
APP = "123456789012345"
BOARD = "CgkI2048board"
PASSWORD = "correct horse 2048"
APP_REDIRECT = "com.kavrel.game2048:/oauth2redirect"
SIZES = {"phone": (390, 844), "desktop": (1280, 900)}

try:
    from selenium import webdriver
    from selenium.common.exceptions import StaleElementReferenceException, TimeoutException, WebDriverException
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

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def png(width, height, rgb):
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class Callback(http.server.BaseHTTPRequestHandler):
    received = []

    def do_GET(self):
        if self.path.startswith("/callback"):  # not the browser's own /favicon.ico
            Callback.received.append(self.path)
        body = b"<!DOCTYPE html><title>Signed in</title><p>You can go back to the game.</p>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Callback6(http.server.HTTPServer):
    address_family = socket.AF_INET6


def main():
    binary, shots = sys.argv[1], sys.argv[2]
    os.makedirs(shots, exist_ok=True)
    work = tempfile.mkdtemp(prefix="k2048-web-")
    db = "sqlite:" + os.path.join(work, "web.db")

    def admin(*args, stdin=""):
        subprocess.run([binary, "--db", db, *args], input=stdin.encode(), check=True, capture_output=True)

    admin("app", "add", APP, "--leaderboard", BOARD)
    admin("user", "add", "bob", stdin=PASSWORD + "\n")
    admin("user", "add", "a_rather_long_player_name_here", stdin=PASSWORD + "\n")

    err = open(os.path.join(work, "server.log"), "w")
    server = subprocess.Popen([binary, "--db", db, "--listen", "127.0.0.1:0", "--open-signup"],
                              stdout=subprocess.PIPE, stderr=err, text=True)
    line = server.stdout.readline()
    port = int(line.rsplit(":", 1)[1])
    base = "http://127.0.0.1:%d" % port

    callback = http.server.HTTPServer(("127.0.0.1", 0), Callback)
    threading.Thread(target=callback.serve_forever, daemon=True).start()
    redirect = "http://127.0.0.1:%d/callback" % callback.server_address[1]

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + os.path.join(work, "profile")]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    # The browser's network log shows where it was sent, also to a scheme
    # no program on this machine claims.
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    driver = webdriver.Chrome(service=Service(DRIVER), options=options)
    driver.set_page_load_timeout(30)

    def api(method, path, token, body=None, content_type="application/x-www-form-urlencoded"):
        request = urllib.request.Request(base + path, data=body, method=method)
        request.add_header("Authorization", "Bearer " + token)
        if body is not None:
            request.add_header("Content-Type", content_type)
        with urllib.request.urlopen(request) as reply:
            return json.loads(reply.read())

    def photograph(name):
        for size, (w, h) in SIZES.items():
            driver.set_window_size(w, h)
            inner = driver.execute_script("return window.innerWidth")
            wide = driver.execute_script("return document.documentElement.scrollWidth")
            check(wide <= inner, "%s at %s scrolls sideways (%d > %d)" % (name, size, wide, inner))
            # The whole page in one picture: the window grows to its height.
            tall = driver.execute_script("return document.documentElement.scrollHeight")
            if tall > h:
                driver.set_window_size(w, tall + (h - driver.execute_script("return window.innerHeight")))
            driver.save_screenshot(os.path.join(shots, "%s-%s.png" % (name, size)))
        driver.set_window_size(*SIZES["desktop"])

    def gone(element):
        # The old page's root has left the document. Chromium's driver says so
        # either as a stale element or, while the new page is being swapped
        # in, as an inspector error about a node outside the document.
        try:
            element.is_enabled()
            return False
        except StaleElementReferenceException:
            return True
        except WebDriverException as e:
            if "does not belong to the document" in str(e):
                return True
            raise

    def follow(element):
        # Clicks something that loads a new page and waits until it has.
        old = driver.find_element(By.TAG_NAME, "html")
        element.click()
        WebDriverWait(driver, 20).until(lambda d: gone(old))
        WebDriverWait(driver, 20).until(
            lambda d: d.execute_script("return document.readyState") == "complete")

    def authorize(redirect_uri, state):
        verifier = secrets.token_urlsafe(48)
        challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
        query = urllib.parse.urlencode({"client_id": APP, "redirect_uri": redirect_uri, "response_type": "code",
                                        "scope": "public_profile games", "state": state,
                                        "code_challenge": challenge, "code_challenge_method": "S256"})
        driver.get(base + "/oauth/authorize?" + query)
        return verifier

    def exchange(code, redirect_uri, verifier):
        form = urllib.parse.urlencode({"grant_type": "authorization_code", "code": code, "client_id": APP,
                                       "redirect_uri": redirect_uri, "code_verifier": verifier}).encode()
        with urllib.request.urlopen(base + "/oauth/token", data=form) as reply:
            return json.loads(reply.read())["access_token"]

    def sent_to(prefix):
        # The URLs the browser was sent to (redirects included) that start with `prefix`.
        urls = []
        for entry in driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message.get("method") == "Network.requestWillBeSent":
                url = message["params"]["request"]["url"]
                if url.startswith(prefix):
                    urls.append(url)
        return urls

    def sign_in(name, password=PASSWORD):
        driver.get(base + "/signin")
        driver.find_element(By.ID, "name").send_keys(name)
        driver.find_element(By.ID, "password").send_keys(password)
        follow(driver.find_element(By.ID, "signin"))

    try:
        verifier = secrets.token_urlsafe(48)
        challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
        query = urllib.parse.urlencode({"client_id": APP, "redirect_uri": redirect, "response_type": "code",
                                        "scope": "public_profile user_friends publish_actions games",
                                        "state": "web-state", "code_challenge": challenge,
                                        "code_challenge_method": "S256"})
        driver.get(base + "/oauth/authorize?" + query)
        photograph("signin")
        follow(driver.find_element(By.ID, "signup-link"))
        photograph("signup")
        driver.find_element(By.ID, "name").send_keys("dana")
        driver.find_element(By.ID, "email").send_keys("dana@example.org")
        driver.find_element(By.ID, "password").send_keys(PASSWORD)
        driver.find_element(By.ID, "password2").send_keys(PASSWORD)
        follow(driver.find_element(By.ID, "signup"))
        check("Allow access" in driver.title, "sign-up did not lead on to the consent page: " + driver.title)
        photograph("consent")
        follow(driver.find_element(By.ID, "allow"))
        check(driver.current_url.startswith(redirect + "?"), "not on the loopback redirect: " + driver.current_url)
        check(len(Callback.received) == 1, "the loopback listener heard %d requests" % len(Callback.received))
        params = urllib.parse.parse_qs(urllib.parse.urlparse(Callback.received[-1]).query)
        check(params.get("state") == ["web-state"], "state came back as %r" % params.get("state"))
        form = urllib.parse.urlencode({"grant_type": "authorization_code", "code": params["code"][0],
                                       "client_id": APP, "redirect_uri": redirect,
                                       "code_verifier": verifier}).encode()
        with urllib.request.urlopen(base + "/oauth/token", data=form) as reply:
            token = json.loads(reply.read())["access_token"]

        # A friend request to bob, accepted by bob in the same browser.
        driver.get(base + "/account")
        driver.find_element(By.ID, "friend-name").send_keys("bob")
        follow(driver.find_element(By.ID, "send-request"))
        check("Friend request sent." in driver.page_source, "no notice after sending the request")
        driver.find_element(By.ID, "friend-name").send_keys("a_rather_long_player_name_here")
        follow(driver.find_element(By.ID, "send-request"))
        photograph("account")
        follow(driver.find_element(By.CSS_SELECTOR, "header button"))  # sign out
        # A wrong password is a 401 with its challenge: the browser shows our page, asks nothing.
        sign_in("bob", "not the password")
        check("do not match" in driver.page_source, "no page after a wrong password: " + driver.title)
        sign_in("bob")
        driver.get(base + "/account")
        follow(driver.find_element(By.ID, "accept-dana"))
        friends = driver.find_element(By.ID, "friends").text
        check("dana" in friends, "dana is not among bob's friends: " + friends)
        photograph("account-friends")

        # Scores and the leaderboard, with dana's row marked.
        api("POST", "/games/v1/leaderboards/%s/scores?score=2400" % BOARD, token, b"")
        subprocess.run([binary, "--db", db, "user", "list"], check=True, capture_output=True)
        follow(driver.find_element(By.CSS_SELECTOR, "header button"))
        sign_in("dana")
        driver.get(base + "/leaderboards/" + BOARD)
        mine = driver.find_elements(By.ID, "my-row")
        check(len(mine) == 1 and "dana" in mine[0].text, "the player's row is not marked")
        photograph("leaderboard")
        follow(driver.find_element(By.ID, "span-DAILY"))
        check(len(driver.find_elements(By.ID, "my-row")) == 1, "today's board lacks the player's row")

        # A shared photo.
        boundary = "k2048boundary"
        body = ("--%s\r\nContent-Disposition: form-data; name=\"caption\"\r\n\r\nMy best board <3\r\n"
                "--%s\r\nContent-Disposition: form-data; name=\"source\"; filename=\"shot.png\"\r\n"
                "Content-Type: image/png\r\n\r\n" % (boundary, boundary)).encode()
        body += png(600, 400, (237, 194, 46)) + ("\r\n--%s--\r\n" % boundary).encode()
        photo = api("POST", "/graph/me/photos", token, body, "multipart/form-data; boundary=" + boundary)
        driver.get(base + "/photos/" + photo["id"])
        loaded = driver.execute_script("return document.getElementById('photo').naturalWidth")
        check(loaded == 600, "the photo did not load (width %r)" % loaded)
        check(driver.find_element(By.ID, "caption").text == "My best board <3", "caption shown wrongly")
        photograph("photo")

        # The same consent to an IPv6 loopback redirect, where the game may listen instead.
        try:
            callback6 = Callback6(("::1", 0), Callback)
        except OSError as e:
            callback6 = None
            print("no IPv6 loopback on this machine (%s): the [::1] redirect is not tried" % e)
        if callback6:
            threading.Thread(target=callback6.serve_forever, daemon=True).start()
            redirect6 = "http://[::1]:%d/callback" % callback6.server_address[1]
            heard = len(Callback.received)
            verifier6 = authorize(redirect6, "v6-state")
            check("Allow access" in driver.title, "no consent page for the [::1] redirect: " + driver.title)
            try:
                follow(driver.find_element(By.ID, "allow"))
            except TimeoutException:
                pass  # the browser stayed on the consent page: said below
            check(driver.current_url.startswith(redirect6 + "?"),
                  "not on the [::1] redirect: " + driver.current_url)
            check(len(Callback.received) == heard + 1, "the [::1] listener heard nothing")
            if len(Callback.received) == heard + 1:
                back = urllib.parse.parse_qs(urllib.parse.urlparse(Callback.received[-1]).query)
                check(back.get("state") == ["v6-state"], "[::1] state came back as %r" % back.get("state"))
                check(bool(exchange(back["code"][0], redirect6, verifier6)), "no token for the [::1] code")
            callback6.shutdown()

        # And to the phone app's scheme: the browser is sent there with the code.
        admin("app", "set-redirect", APP, APP_REDIRECT)
        authorize(APP_REDIRECT, "phone-state")
        check("Allow access" in driver.title, "no consent page for the phone redirect: " + driver.title)
        sent_to(APP_REDIRECT)  # what came before
        driver.find_element(By.ID, "allow").click()
        deadline = time.monotonic() + 20
        reached = []
        while not reached and time.monotonic() < deadline:
            reached = sent_to(APP_REDIRECT + "?")
            if not reached:
                time.sleep(0.2)
        check(len(reached) == 1, "the browser was not sent to %s (%r)" % (APP_REDIRECT, reached))
        if reached:
            back = urllib.parse.parse_qs(urllib.parse.urlparse(reached[0]).query)
            check(back.get("state") == ["phone-state"], "phone state came back as %r" % back.get("state"))
            check(bool(back.get("code")), "no code for the phone")
    finally:
        driver.quit()
        server.terminate()
        code = server.wait(timeout=20)
        check(code == 0, "the server exited with %r" % code)
        callback.shutdown()
        shutil.rmtree(work, ignore_errors=True)

    if failures:
        print("%d failures" % len(failures))
        return 1
    print("web pages fine; screenshots in", shots)
    return 0


if __name__ == "__main__":
    sys.exit(main())
