"""An AWS event-stream responder in the shape of Bedrock's converse-stream.

POST /model/{model_id}/converse-stream answers with event frames
(messageStart, contentBlockDelta per word, contentBlockStop, messageStop,
metadata); the reply text follows the chat fake's rule (last user text
starting with "echo:" is echoed). The Bedrock adapter adds its own routes
here (converse, invoke) when it lands.
"""

import json

from aiohttp import web

from eventstream_codec import event


def _last_text(body):
    for m in reversed(body.get("messages") or []):
        for c in m.get("content") or []:
            if isinstance(c, dict) and "text" in c:
                return c["text"]
    return ""


async def converse_stream(request):
    try:
        body = json.loads(await request.read() or b"{}")
    except ValueError:
        return web.json_response({"message": "Malformed input request"}, status=400)
    text = _last_text(body)
    reply = text[len("echo:"):].lstrip() if text.startswith("echo:") else "Hello from the fake."
    resp = web.StreamResponse(status=200, headers={"Content-Type": "application/vnd.amazon.eventstream"})
    resp.enable_chunked_encoding()
    await resp.prepare(request)
    await resp.write(event("messageStart", json.dumps({"role": "assistant", "p": "ab"})))
    for i, w in enumerate(reply.split(" ")):
        delta = {"contentBlockIndex": 0, "delta": {"text": w if i == 0 else " " + w}, "p": "abcd"}
        await resp.write(event("contentBlockDelta", json.dumps(delta)))
    await resp.write(event("contentBlockStop", json.dumps({"contentBlockIndex": 0, "p": "abc"})))
    await resp.write(event("messageStop", json.dumps({"stopReason": "end_turn", "p": "abcdef"})))
    await resp.write(event("metadata", json.dumps({"usage": {"inputTokens": 5, "outputTokens": 4,
                                                             "totalTokens": 9}, "metrics": {"latencyMs": 12}})))
    await resp.write_eof()
    return resp


def register(app):
    app.router.add_post("/model/{model_id}/converse-stream", converse_stream)
