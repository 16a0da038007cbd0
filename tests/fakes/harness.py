"""Starting the fake server from Python tests (pytest fixtures use this).

    with FakeServer() as fake:          # or FakeServer(tls=True)
        fake.url("/v1/chat/completions")
        fake.script("/v1/chat/completions", [{"status": 503}, {"status": 200, "json": {...}}])
        fake.requests()                 # the request log
        fake.reset()

The server runs as a child process of Debian's /usr/bin/python3 (which has
aiohttp), on a free port of 127.0.0.1; it exits with its parent.
"""

import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


class FakeServer:
    def __init__(self, tls=False, http2=False):
        self.tls = tls or http2
        self.http2 = http2
        self.proc = None
        self.tmp = None
        self.port = None
        self.base_url = None
        self.ca_file = None

    def start(self):
        script = os.path.join(HERE, "h2_server.py" if self.http2 else "server.py")
        args = [PYTHON, script, "--port", "0", "--watch-stdin"]
        if self.tls:
            self.tmp = tempfile.mkdtemp(prefix="drova-fake-")
            args += ["--tls", self.tmp]
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line:
            self.stop()
            raise RuntimeError("fake server did not start")
        ready = json.loads(line)
        self.port, self.base_url, self.ca_file = ready["port"], ready["url"], ready["ca"]
        return self

    def stop(self):
        if self.proc:
            try:
                self.proc.stdin.close()
                self.proc.terminate()
                self.proc.wait(timeout=5)
            except Exception:
                self.proc.kill()
            self.proc = None
        if self.tmp:
            shutil.rmtree(self.tmp, ignore_errors=True)
            self.tmp = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def url(self, path=""):
        return self.base_url + path

    def _call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.url(path), data=data, method=method)
        ctx = ssl.create_default_context(cafile=self.ca_file) if self.ca_file else None
        with urllib.request.urlopen(req, timeout=30, context=ctx) as resp:
            return json.loads(resp.read() or b"null")

    def requests(self, path=None):
        log = self._call("GET", "/_fake/requests")
        return [r for r in log if path is None or r["path"] == path]

    def reset(self):
        self._call("DELETE", "/_fake/requests")

    def script(self, path=None, steps=(), method="*", script_id=None, repeat_last=False):
        spec = {"steps": list(steps), "repeat_last": repeat_last}
        if script_id:
            spec["id"] = script_id
        else:
            spec.update(path=path, method=method)
        return self._call("POST", "/_fake/script", spec)

    def wait_for(self, predicate, timeout=10.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if predicate(self.requests()):
                return True
            time.sleep(0.02)
        return predicate(self.requests())
