#!/usr/bin/env python3
"""Figures, printed, never judged: how long kavrel2048-server takes to answer a
sign-in with a wrong password for a name that exists, for a name that does
not, and for one that cannot exist; and how many of 40 guesses sent at once
for one name get their password checked.

Each sign-in comes from an address of its own (the server trusts this
loopback connection as a proxy), so the throttle does not answer first.

Usage: signin_timing.py SERVER_BINARY [--rounds N]"""

import html.parser
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

PASSWORD = "correct horse 2048"


class Csrf(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.value = ""

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "input" and a.get("name") == "csrf" and not self.value:
            self.value = a.get("value", "")


def sign_in(base, name, password, address):
    """Seconds the POST took, and its status."""
    get = urllib.request.Request(base + "/signin", headers={"X-Forwarded-For": address})
    with urllib.request.urlopen(get) as page:
        cookie = page.headers.get("Set-Cookie", "").split(";")[0]
        parser = Csrf()
        parser.feed(page.read().decode())
    body = urllib.parse.urlencode({"csrf": parser.value, "name": name, "password": password}).encode()
    post = urllib.request.Request(base + "/signin", data=body,
                                  headers={"X-Forwarded-For": address, "Cookie": cookie})
    start = time.perf_counter()
    try:
        with urllib.request.urlopen(post) as reply:
            status = reply.status
    except urllib.error.HTTPError as e:
        status = e.code
    return time.perf_counter() - start, status


def main():
    binary = sys.argv[1]
    rounds = int(sys.argv[sys.argv.index("--rounds") + 1]) if "--rounds" in sys.argv else 30
    work = tempfile.mkdtemp(prefix="k2048-signin-bench-")
    db = "sqlite:" + os.path.join(work, "bench.db")
    subprocess.run([binary, "--db", db, "user", "add", "alice"], input=(PASSWORD + "\n").encode(), check=True,
                   capture_output=True)
    server = subprocess.Popen([binary, "--db", db, "--listen", "127.0.0.1:0", "--trust-proxy", "127.0.0.1"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    base = "http://127.0.0.1:%d" % int(server.stdout.readline().rsplit(":", 1)[1])
    try:
        kinds = [("existing name, wrong password", "alice"), ("unknown name", "nobody-here"),
                 ("impossible name", "x")]
        times = {label: [] for label, _ in kinds}
        for r in range(rounds):
            for k, (label, name) in enumerate(kinds):
                seconds, _ = sign_in(base, name, "wrong password", "198.51.%d.%d" % (k, r % 250 + 1))
                times[label].append(seconds * 1000)
        print("sign-in answer time over %d tries each (ms):" % rounds)
        for label, values in times.items():
            values.sort()
            print("  %-32s median %6.1f  p90 %6.1f" % (label, statistics.median(values),
                                                        values[int(len(values) * 0.9) - 1]))

        results = []
        threads = [threading.Thread(target=lambda i=i: results.append(
            sign_in(base, "alice", PASSWORD if i == 39 else "guess %d" % i, "203.0.113.77")[1]))
            for i in range(40)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        checked = sum(1 for status in results if status != 429)
        print("40 guesses at once for one name from one address: %d password checks, %d answered 429"
              % (checked, results.count(429)))
    finally:
        server.terminate()
        server.wait(timeout=20)
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
