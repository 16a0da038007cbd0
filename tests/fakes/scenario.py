"""Scenario steps: how the fake answers one request when a test asks it to.

A step is a JSON object; every key is optional:

  status        HTTP status (default 200)
  headers       [[name, value], ...] or {name: value}, sent in order
  body          text body;   json: any JSON value;   body_b64: raw bytes
  delay         seconds to wait before the status line
  chunks        [{"data": text | "b64": bytes, "delay": s}, ...] sent one by one
  sse           [value, ...]: each sent as "data: value\n\n" (a piece each);
                sse_done: true appends "data: [DONE]\n\n"
  frames        [{"headers": [[n, v], ...], "payload": text | "payload_b64": b64,
                  "corrupt_prelude": bool, "corrupt_message": bool,
                  "declared_total": n}, ...] AWS event-stream frames
  slow          {"total": n, "piece": n, "interval": s}: n bytes of "a", slowly
  endless       {"piece": n, "interval": s, "max_seconds": s}: a body that only
                ends when the client goes away (or after max_seconds)
  cut_after     close the connection after this many body bytes, without
                ending the body (with chunks/sse/frames: after all of them)
  content_length  announce this Content-Length instead of chunked encoding

A step with none of the body keys sends an empty body.
"""

import asyncio
import base64
import json

from aiohttp import web

from eventstream_codec import encode_frame


def _headers(step):
    raw = step.get("headers") or []
    if isinstance(raw, dict):
        raw = list(raw.items())
    return [(str(k), str(v)) for k, v in raw]


def _pieces(step):
    """The body as a list of (bytes, delay-before) pieces, or None if streamed specially."""
    if "body_b64" in step:
        return [(base64.b64decode(step["body_b64"]), 0)]
    if "json" in step:
        return [(json.dumps(step["json"]).encode(), 0)]
    if "body" in step:
        return [(step["body"].encode("utf-8"), 0)]
    if "chunks" in step:
        out = []
        for c in step["chunks"]:
            data = base64.b64decode(c["b64"]) if "b64" in c else c.get("data", "").encode("utf-8")
            out.append((data, c.get("delay", 0)))
        return out
    if "sse" in step:
        out = [((f"data: {v}\n\n").encode("utf-8"), step.get("sse_delay", 0)) for v in step["sse"]]
        if step.get("sse_done"):
            out.append((b"data: [DONE]\n\n", 0))
        return out
    if "frames" in step:
        out = []
        for f in step["frames"]:
            payload = base64.b64decode(f["payload_b64"]) if "payload_b64" in f else f.get("payload", "")
            raw = encode_frame(f.get("headers", []), payload,
                               corrupt_prelude=f.get("corrupt_prelude", False),
                               corrupt_message=f.get("corrupt_message", False),
                               declared_total=f.get("declared_total"))
            if "truncate" in f:
                raw = raw[: f["truncate"]]
            out.append((raw, f.get("delay", 0)))
        return out
    return [] if not any(k in step for k in ("slow", "endless")) else None


class ClientGone(Exception):
    pass


def _gone(request):
    return request.transport is None or request.transport.is_closing()


async def pause(request, seconds):
    """Sleeps, noticing a client that hangs up meanwhile."""
    loop = asyncio.get_running_loop()
    end = loop.time() + seconds
    while True:
        if _gone(request):
            raise ClientGone()
        left = end - loop.time()
        if left <= 0:
            return
        await asyncio.sleep(min(left, 0.02))


async def respond(request, step, record):
    """Answers `request` as `step` says; `record` is its request-log entry."""
    try:
        return await _respond(request, step, record)
    except (ClientGone, ConnectionError):
        record["disconnected"] = True
        return web.Response(status=499)  # never reaches the client
    except asyncio.CancelledError:
        record["disconnected"] = True
        raise


async def _respond(request, step, record):
    if step.get("delay"):
        await pause(request, step["delay"])
    status = int(step.get("status", 200))
    headers = _headers(step)
    pieces = _pieces(step)
    has_type = any(k.lower() == "content-type" for k, _ in headers)
    if not has_type and ("json" in step or "body" in step):
        headers.append(("Content-Type", "application/json" if "json" in step else "text/plain; charset=utf-8"))
    if not has_type and "sse" in step:
        headers.append(("Content-Type", "text/event-stream"))
    if not has_type and "frames" in step:
        headers.append(("Content-Type", "application/vnd.amazon.eventstream"))

    resp = web.StreamResponse(status=status)
    for k, v in headers:
        resp.headers.add(k, v)
    cut_after = step.get("cut_after")
    if "content_length" in step:
        resp.content_length = int(step["content_length"])
    elif pieces is not None and len(pieces) <= 1 and cut_after is None:
        resp.content_length = sum(len(p) for p, _ in pieces)
    else:
        resp.enable_chunked_encoding()
    await resp.prepare(request)

    sent = 0
    try:
        if pieces is not None:
            for data, delay in pieces:
                if delay:
                    await pause(request, delay)
                if cut_after is not None and sent + len(data) > cut_after and "chunks" not in step \
                        and "sse" not in step and "frames" not in step:
                    data = data[: max(0, cut_after - sent)]
                if data:
                    await resp.write(data)
                    sent += len(data)
        elif "slow" in step:
            slow = step["slow"]
            total, piece, interval = slow.get("total", 1024), slow.get("piece", 16), slow.get("interval", 0.01)
            while sent < total:
                n = min(piece, total - sent)
                await resp.write(b"a" * n)
                sent += n
                await pause(request, interval)
        elif "endless" in step:
            e = step["endless"]
            piece = b"data: " + b"x" * max(0, e.get("piece", 1024) - 8) + b"\n\n"
            loop = asyncio.get_running_loop()
            deadline = loop.time() + e.get("max_seconds", 30)
            while loop.time() < deadline:
                if _gone(request):
                    raise ClientGone()
                await resp.write(piece)
                sent += len(piece)
                record["sent_bytes"] = sent
                if e.get("interval"):
                    await pause(request, e["interval"])
                else:
                    await resp.drain()
        record["sent_bytes"] = sent
        if cut_after is not None:
            await resp.drain()
            request.transport.close()
            record["cut"] = True
            return resp
        await resp.write_eof()
    finally:
        record["sent_bytes"] = sent
    return resp
