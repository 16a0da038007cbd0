#!/usr/bin/python3
"""The fake provider server: one aiohttp application for every wire format.

Run:  /usr/bin/python3 tests/fakes/server.py [--port 0] [--tls DIR] [--watch-stdin]

It listens on 127.0.0.1 only and prints one JSON line once it is ready:
{"port": N, "url": "http://127.0.0.1:N", "ca": "DIR/ca.pem" or null}. With
--tls it serves HTTPS with a certificate for 127.0.0.1 and localhost issued
by a fresh test CA, written to DIR/ca.pem. With --watch-stdin it exits when
its standard input closes (the parent has gone).

Every request outside /_fake/ is recorded. Before a route runs, a queued
scenario step for it (see scenario.py) answers instead; so does a step given
inline in the X-Fake-Scenario request header. Control API:
  GET    /_fake/requests   the request log (JSON list)
  DELETE /_fake/requests   forget requests, scripts and stored objects
  POST   /_fake/script     {"path": "/v1/x", "method": "POST", "steps": [...],
                            "repeat_last": false} or {"id": "name", "steps": [...]}
                           (an id matches requests carrying X-Fake-Script: name)
"""

import argparse
import asyncio
import json
import os
import signal
import ssl
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

from aiohttp import web  # noqa: E402

import routes  # noqa: E402
import scenario  # noqa: E402
from state import FakeState  # noqa: E402


def build_app(state=None):
    state = state or FakeState()

    @web.middleware
    async def fake_middleware(request, handler):
        if request.path.startswith("/_fake/"):
            return await handler(request)
        entry, body = await state.record(request)
        request["fake_entry"] = entry
        step = state.next_step(request)
        if step is None and request.headers.get("X-Fake-Scenario"):
            step = json.loads(request.headers["X-Fake-Scenario"])
        try:
            if step is not None:
                return await scenario.respond(request, step, entry)
            return await handler(request)
        except (ConnectionResetError, asyncio.CancelledError):
            entry["disconnected"] = True
            raise
        except web.HTTPNotFound as e:
            if e.content_type == "application/json":
                raise
            return web.json_response({"error": {"message": "Unknown request URL: %s %s" % (
                request.method, request.path), "type": "invalid_request_error", "param": None,
                "code": "unknown_url"}}, status=404)

    async def get_requests(request):
        return web.json_response(state.requests)

    async def reset(request):
        state.reset()
        return web.json_response({"ok": True})

    async def add_script(request):
        key = state.add_script(await request.json())
        return web.json_response({"key": key})

    async def health(request):
        return web.json_response({"ok": True})

    app = web.Application(middlewares=[fake_middleware], client_max_size=64 * 1024 * 1024)
    app["fake_state"] = state
    app.router.add_get("/_fake/requests", get_requests)
    app.router.add_delete("/_fake/requests", reset)
    app.router.add_post("/_fake/script", add_script)
    app.router.add_get("/_fake/health", health)
    for module in routes.MODULES:
        module.register(app)
    return app


def tls_context(directory):
    import trustme

    os.makedirs(directory, exist_ok=True)
    ca = trustme.CA()
    cert = ca.issue_cert("127.0.0.1", "localhost")
    ca_path = os.path.join(directory, "ca.pem")
    ca.cert_pem.write_to_path(ca_path)
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    cert.configure_cert(ctx)
    ctx.set_alpn_protocols(["http/1.1"])
    return ctx, ca_path


async def serve(args):
    ctx, ca_path = tls_context(args.tls) if args.tls else (None, None)
    runner = web.AppRunner(build_app(), access_log=None, handle_signals=False)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", args.port, ssl_context=ctx, backlog=4096)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    scheme = "https" if ctx else "http"
    print(json.dumps({"port": port, "url": "%s://127.0.0.1:%d" % (scheme, port), "ca": ca_path}), flush=True)

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    if args.watch_stdin:
        fd = sys.stdin.fileno()

        def on_stdin():
            if not os.read(fd, 4096):
                loop.remove_reader(fd)
                stop.set()

        loop.add_reader(fd, on_stdin)
    await stop.wait()
    await runner.cleanup()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--tls", metavar="DIR", help="serve HTTPS; write the test CA to DIR/ca.pem")
    parser.add_argument("--watch-stdin", action="store_true", help="exit when stdin closes")
    asyncio.run(serve(parser.parse_args()))


if __name__ == "__main__":
    main()
