#!/usr/bin/env python3
"""Sign-in as native apps do it with two standard OAuth 2.0 client libraries
from Debian, against the real server: a loopback redirect this script
listens on, PKCE S256, the code exchange (requests-oauthlib names the client
with HTTP Basic, Authlib in the body or with Basic), a call with the token,
a replayed code revoking its token, and revocation.

Usage: oauth_clients.py SERVER_BINARY. Exits 77 (skipped) when
requests-oauthlib or Authlib is not installed."""

import base64
import hashlib
import html.parser
import http.server
import os
import secrets
import shutil
import subprocess
import sys
import tempfile
import threading
import urllib.parse

SKIP = 77
APP = "123456789012345"
BOARD = "CgkI2048board"
PASSWORD = "correct horse 2048"
SCOPE = ["public_profile", "games"]

try:
    import requests
    from authlib.integrations.requests_client import OAuth2Session as AuthlibSession
    from oauthlib.oauth2.rfc6749.errors import InvalidGrantError
    from requests_oauthlib import OAuth2Session as OAuthlibSession
except ImportError as e:
    print("a client library is not installed:", e)
    sys.exit(SKIP)

# oauthlib refuses plain http unless told: a loopback redirect is the one
# place where that is right (RFC 8252, 8.3), and the server is on loopback too.
os.environ["OAUTHLIB_INSECURE_TRANSPORT"] = "1"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


class Callback(http.server.BaseHTTPRequestHandler):
    received = []

    def do_GET(self):
        Callback.received.append(self.path)
        body = b"<!DOCTYPE html><title>Signed in</title><p>You can go back to the game.</p>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class FormFields(html.parser.HTMLParser):
    """The hidden and named fields of the page's form that posts to `action`."""

    def __init__(self, action):
        super().__init__()
        self.action, self.inside, self.fields = action, False, {}

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "form":
            self.inside = a.get("action") == self.action
        elif tag == "input" and self.inside and a.get("type") == "hidden":
            self.fields[a["name"]] = a.get("value", "")

    def handle_endtag(self, tag):
        if tag == "form":
            self.inside = False


def fields(page, action="/oauth/authorize"):
    parser = FormFields(action)
    parser.feed(page)
    return parser.fields


def pkce():
    verifier = secrets.token_urlsafe(48)
    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
    return verifier, challenge


def main():
    binary = sys.argv[1]
    work = tempfile.mkdtemp(prefix="k2048-oauth-")
    db = "sqlite:" + os.path.join(work, "oauth.db")

    def admin(*args, stdin=""):
        subprocess.run([binary, "--db", db, *args], input=stdin.encode(), check=True, capture_output=True)

    admin("app", "add", APP, "--leaderboard", BOARD)
    admin("user", "add", "erin", stdin=PASSWORD + "\n")

    err = open(os.path.join(work, "server.log"), "w")
    server = subprocess.Popen([binary, "--db", db, "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE,
                              stderr=err, text=True)
    base = "http://127.0.0.1:%d" % int(server.stdout.readline().rsplit(":", 1)[1])
    authorize_url, token_url = base + "/oauth/authorize", base + "/oauth/token"

    callback = http.server.HTTPServer(("127.0.0.1", 0), Callback)
    threading.Thread(target=callback.serve_forever, daemon=True).start()
    redirect = "http://127.0.0.1:%d/callback" % callback.server_address[1]

    def browse(url):
        """The player in the browser: signs in, allows, and the browser
        follows the redirect to the listener. What the listener heard."""
        browser = requests.Session()
        page = browser.get(url)
        check(page.status_code == 200, "the authorize page answered %d" % page.status_code)
        form = fields(page.text)
        form.update({"name": "erin", "password": PASSWORD})
        consent = browser.post(authorize_url, data=form)
        check(consent.status_code == 200 and "Allow access" in consent.text, "no consent page after signing in")
        form = fields(consent.text)
        form["action"] = "allow"
        heard = len(Callback.received)
        back = browser.post(authorize_url, data=form, allow_redirects=False)
        check(back.status_code == 303, "Allow answered %d" % back.status_code)
        location = back.headers.get("Location", "")
        check(location.startswith(redirect + "?"), "Allow sent the browser to %r" % location)
        browser.get(location)
        check(len(Callback.received) == heard + 1, "the loopback listener heard nothing")
        return redirect + Callback.received[-1] if len(Callback.received) > heard else location

    def me(token):
        return requests.get(base + "/graph/me", headers={"Authorization": "Bearer " + token})

    try:
        # requests-oauthlib: PKCE by hand (its version in Debian has no
        # helper), the client named with HTTP Basic and an empty password.
        verifier, challenge = pkce()
        client = OAuthlibSession(APP, redirect_uri=redirect, scope=SCOPE)
        url, state = client.authorization_url(authorize_url, code_challenge=challenge,
                                              code_challenge_method="S256")
        response = browse(url)
        token = client.fetch_token(token_url, authorization_response=response, code_verifier=verifier,
                                   include_client_id=False)
        check(token.get("token_type") == "Bearer", "requests-oauthlib: token %r" % token)
        check(sorted(token.get("scope", [])) == sorted(SCOPE), "requests-oauthlib: scope %r" % token.get("scope"))
        reply = client.get(base + "/graph/me")
        check(reply.status_code == 200 and reply.json().get("name") == "erin",
              "requests-oauthlib: /graph/me answered %d %s" % (reply.status_code, reply.text))
        # The same code again: refused, and the token it bought is gone with it.
        try:
            client.fetch_token(token_url, authorization_response=response, code_verifier=verifier,
                               include_client_id=False)
            check(False, "requests-oauthlib: a replayed code bought a token")
        except InvalidGrantError:
            pass
        check(me(token["access_token"]).status_code == 401, "the replay left the first token alive")

        # Authlib: PKCE S256 its own way, once naming the client in the body
        # (a public client's "none") and once with Basic and an empty secret.
        for method in ["none", "client_secret_basic"]:
            client = AuthlibSession(APP, client_secret="", redirect_uri=redirect, scope=" ".join(SCOPE), code_challenge_method="S256",
                                    token_endpoint_auth_method=method, revocation_endpoint_auth_method=method)
            verifier = secrets.token_urlsafe(48)
            url, state = client.create_authorization_url(authorize_url, code_verifier=verifier)
            token = client.fetch_token(token_url, authorization_response=browse(url), code_verifier=verifier)
            check(token.get("token_type") == "Bearer", "Authlib %s: token %r" % (method, token))
            reply = client.get(base + "/graph/me")
            check(reply.status_code == 200 and reply.json().get("name") == "erin",
                  "Authlib %s: /graph/me answered %d" % (method, reply.status_code))
            revoked = client.revoke_token(base + "/oauth/revoke", token=token["access_token"])
            check(revoked.status_code == 200, "Authlib %s: revoke answered %d" % (method, revoked.status_code))
            check(me(token["access_token"]).status_code == 401, "Authlib %s: revoked token still works" % method)

        # A client the server does not know is told how to authenticate.
        reply = requests.post(token_url, auth=("nobody", ""), data={"grant_type": "authorization_code",
                                                                    "code": "x", "redirect_uri": redirect,
                                                                    "code_verifier": verifier})
        check(reply.status_code == 401 and reply.json().get("error") == "invalid_client",
              "unknown client answered %d %s" % (reply.status_code, reply.text))
        check(reply.headers.get("WWW-Authenticate", "").startswith("Basic "),
              "no Basic challenge with the 401: %r" % reply.headers.get("WWW-Authenticate"))
    finally:
        server.terminate()
        code = server.wait(timeout=20)
        check(code == 0, "the server exited with %r" % code)
        callback.shutdown()
        shutil.rmtree(work, ignore_errors=True)

    if failures:
        print("%d failures" % len(failures))
        return 1
    print("standard OAuth clients sign in fine")
    return 0


if __name__ == "__main__":
    sys.exit(main())
