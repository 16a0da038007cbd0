"""The fake's memory: the request log and the queued scenario scripts."""

import base64
import itertools
import time


class FakeState:
    def __init__(self):
        self._ids = itertools.count(1)
        self.requests = []  # request-log entries, oldest first
        self.scripts = {}   # key -> list of steps still to play
        self.sticky = {}    # key -> step played for every further request
        self.store = {}     # what the route modules keep (files, batches, ...)

    def reset(self):
        self.requests.clear()
        self.scripts.clear()
        self.sticky.clear()
        self.store.clear()

    # Scripts are keyed by "id:<X-Fake-Script value>" or "path:<METHOD> <path>"
    # (METHOD may be "*").
    def add_script(self, spec):
        if "id" in spec:
            key = "id:" + spec["id"]
        else:
            key = "path:%s %s" % (spec.get("method", "*").upper(), spec["path"])
        steps = list(spec.get("steps", []))
        self.scripts.setdefault(key, []).extend(steps)
        if spec.get("repeat_last") and steps:
            self.sticky[key] = steps[-1]
        return key

    def next_step(self, request):
        keys = []
        script_id = request.headers.get("X-Fake-Script")
        if script_id:
            keys.append("id:" + script_id)
        keys.append("path:%s %s" % (request.method, request.path))
        keys.append("path:* %s" % request.path)
        for key in keys:
            queue = self.scripts.get(key)
            if queue:
                step = queue.pop(0)
                if not queue and key in self.sticky:
                    queue.append(self.sticky[key])
                return step
        return None

    async def record(self, request):
        body = await request.read()
        peer = request.transport.get_extra_info("peername") if request.transport else None
        entry = {
            "id": next(self._ids),
            "time": time.time(),
            "method": request.method,
            "path": request.path,
            "raw_path": request.raw_path,
            "query": request.query_string,
            "version": "%d.%d" % (request.version.major, request.version.minor),
            "headers": [[k.decode("latin-1"), v.decode("latin-1")] for k, v in request.raw_headers],
            "body_b64": base64.b64encode(body).decode(),
            "peer_port": peer[1] if peer else None,
            "disconnected": False,
        }
        self.requests.append(entry)
        return entry, body
