#!/usr/bin/env python3
"""A fake model hub on loopback for the hub-client tests.

    fake_hub.py ROOT CONFIG LOG

Serves ROOT/{org}/{name}/{file} at /{org}/{name}/resolve/main/{file} with the
hub's X-Repo-Commit and X-Linked-Etag headers, prints its port on the first
line of stdout, and records every request. CONFIG is a JSON file re-read on
each request:
  {"redirect": true}        answer the hub URL with a 302 to /storage/... on
                            "localhost" (another host than 127.0.0.1)
  {"fail": {"org/name": N}} answer the next N requests for that repository with 500
  {"delay_ms": N}           wait before answering the hub URL
  {"commit": TEXT}          send TEXT as the commit id (a hostile server)
Each request is appended to LOG as one JSON line {"host", "path", "authorization"}.
"""
import hashlib
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT, CONFIG, LOG = sys.argv[1], sys.argv[2], sys.argv[3]
LOCK = threading.Lock()
FAILED = {}


def config():
    try:
        with open(CONFIG) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        entry = {"host": self.headers.get("Host", ""), "path": self.path,
                 "authorization": self.headers.get("Authorization")}
        with LOCK, open(LOG, "a") as log:
            log.write(json.dumps(entry) + "\n")
        cfg = config()
        parts = self.path.lstrip("/").split("/")
        storage = parts[:1] == ["storage"]
        if storage:
            parts = parts[1:]
        if storage and len(parts) == 3:
            org, name, filename = parts
        elif len(parts) == 5 and parts[2] == "resolve" and parts[3] == "main":
            org, name, _, _, filename = parts
        else:
            return self.reply(404, b"not found")
        repo = f"{org}/{name}"
        path = os.path.join(ROOT, org, name, filename)
        if not os.path.isfile(path):
            return self.reply(404, b"Entry not found", [("X-Error-Code", "EntryNotFound")])
        with LOCK:
            left = cfg.get("fail", {}).get(repo, 0) - FAILED.get(repo, 0)
            if left > 0 and not storage:
                FAILED[repo] = FAILED.get(repo, 0) + 1
                return self.reply(500, b"internal error")
        with open(path, "rb") as f:
            data = f.read()
        commit = cfg.get("commit", hashlib.sha1(data).hexdigest())
        etag = hashlib.sha256(data).hexdigest()
        meta = [("X-Repo-Commit", commit), ("X-Linked-Etag", f'"{etag}"')]
        if not storage:
            time.sleep(cfg.get("delay_ms", 0) / 1000.0)
            if cfg.get("redirect"):
                port = self.server.server_address[1]
                location = f"http://localhost:{port}/storage/{org}/{name}/{filename}"
                return self.reply(302, b"", meta + [("Location", location)])
        self.reply(200, data, [("Content-Type", "application/json"), ("ETag", f'"{etag}"')] + meta)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
