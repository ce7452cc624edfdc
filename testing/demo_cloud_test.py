#!/usr/bin/env python3
"""The demo cloud keeps its state from one run to the next: what a client
did survives a SIGKILL, the next run serves on the same port (another one
only when that is taken, and cloud.env says which), a token stays valid, the
folder and its files are the user's alone, and a state it cannot read is
refused with the reason and left untouched.

    demo_cloud_test.py DEMO_CLOUD
"""

import json
import os
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

TOOL = sys.argv[1]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what)


class Cloud:
    def __init__(self, state):
        self.state = state
        env_file = os.path.join(state, "cloud.env")
        if os.path.exists(env_file):
            os.unlink(env_file)
        self.proc = subprocess.Popen([TOOL, state], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 20
        while not (os.path.exists(env_file) and os.path.getsize(env_file) > 0):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the demo cloud did not serve: %s" % self.proc.stderr.read())
            time.sleep(0.05)
        with open(env_file) as f:
            self.env = dict(line.strip().split("=", 1) for line in f if "=" in line)
        self.origin = self.env["NIVRA_API_ORIGIN"]

    def port(self):
        return urllib.parse.urlsplit(self.origin).port

    def call(self, method, path, form=None, token=None):
        data = urllib.parse.urlencode(form).encode() if form is not None else None
        request = urllib.request.Request(self.origin + path, data=data, method=method)
        if token:
            request.add_header("Authorization", "Bearer " + token)
        try:
            with urllib.request.urlopen(request, timeout=10) as answer:
                return answer.status, json.loads(answer.read() or b"null")
        except urllib.error.HTTPError as e:
            return e.code, None

    def wait_saved(self, probe):
        """Waits until the state file shows what probe looks for."""
        path = os.path.join(self.state, "state.json")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                with open(path) as f:
                    if probe(json.load(f)):
                        return True
            except (OSError, ValueError):
                pass
            time.sleep(0.05)
        return False

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait(10)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


def refused(state, words):
    """Starts the cloud on a state it must refuse: it ends with a message
    naming words, serves nothing and leaves the state file as it was."""
    path = os.path.join(state, "state.json")
    before = open(path, "rb").read() if os.path.exists(path) else None
    proc = subprocess.run([TOOL, state], capture_output=True, text=True, timeout=20)
    check(proc.returncode != 0, "a refused state ends the cloud with an error (%d)" % proc.returncode)
    check(words in proc.stderr, "the refusal says %r: %r" % (words, proc.stderr))
    check(not os.path.exists(os.path.join(state, "cloud.env")), "a refused state serves nothing")
    after = open(path, "rb").read() if os.path.exists(path) else None
    check(before == after, "the refused state file is left as it was")


def main():
    with tempfile.TemporaryDirectory() as top:
        state = os.path.join(top, "cloud")

        # A client signs in and makes a folder; then the cloud is killed.
        cloud = Cloud(state)
        status, answer = cloud.call("POST", "/api/v1/mail/login",
                                    {"email": "demo@example.com", "password": "nivra-demo"})
        token = answer["data"]["token"]
        status, _ = cloud.call("POST", "/api/v1/directory",
                               {"local_id": "f-kept", "name": "Kept", "primary_directory_local_id": ""}, token)
        check(status == 200, "the folder is made")
        check(cloud.wait_saved(lambda s: "f-kept" in s["libraries"]["demo-user"]["folders"]),
              "the folder reaches the state file while the cloud runs")
        port = cloud.port()
        cloud.kill()

        for path, mode in ((state, 0o700), (os.path.join(state, "state.json"), 0o600),
                           (os.path.join(state, "cloud.env"), 0o600)):
            check(stat.S_IMODE(os.stat(path).st_mode) == mode, "%s has mode %o" % (path, mode))
        check(not [n for n in os.listdir(state) if ".json." in n], "no temporary file is left behind")

        # The next run: same port, the token still valid, the folder there.
        cloud = Cloud(state)
        check(cloud.port() == port, "the next run serves on port %d again (%d)" % (port, cloud.port()))
        status, answer = cloud.call("GET", "/api/v1/alldata/directory/locked", token=token)
        check(status == 200, "the token of the last run is still known (%d)" % status)
        names = [f.get("name") for f in (answer or {}).get("data", [])]
        check("Kept" in names and "Guide" in names, "the folders of the last run are there: %r" % names)
        cloud.stop()

        # Its port taken meanwhile: another one, named in cloud.env.
        holder = socket.socket()
        # Past the connections of the last run that linger, as the cloud.
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        holder.bind(("127.0.0.1", port))
        holder.listen()
        try:
            cloud = Cloud(state)
            check(cloud.port() != port, "a taken port is left to its holder")
            status, _ = cloud.call("GET", "/api/v1/user/info", token=token)
            check(status == 200, "the cloud on its new port knows the token")
            cloud.stop()
        finally:
            holder.close()

        # States it must not read.
        path = os.path.join(state, "state.json")
        saved = json.load(open(path))
        later = dict(saved, version=saved["version"] + 1)
        for content, words in ((b"{\"format\": \"nivra-demo-cloud-state\", \"vers", "damaged"),
                               (json.dumps(later).encode(), "later demo cloud"),
                               (json.dumps(dict(saved, format="other")).encode(), "not a state"),
                               (json.dumps({k: v for k, v in saved.items() if k != "libraries"}).encode(),
                                "incomplete")):
            with open(path, "wb") as f:
                f.write(content)
            os.unlink(os.path.join(state, "cloud.env")) if os.path.exists(os.path.join(state, "cloud.env")) else None
            refused(state, words)

        # A folder an older build left: its look at the end, no state.
        old = os.path.join(top, "old")
        os.makedirs(old)
        with open(os.path.join(old, "library.json"), "w") as f:
            f.write("{}")
        refused(old, "older demo cloud")

    if failures:
        print("%d failure(s)" % len(failures))
        sys.exit(1)
    print("ok")


main()
