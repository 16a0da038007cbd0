"""Cohere chat, version 2, under /v2.

POST /v2/chat needs a Bearer key (401 {"message": "invalid api token"} without
one), a "model" and a non-empty "messages" list, and refuses members it does
not know, "stream_options" among them (400), as the service does. Replies
follow the OpenAI fake's rules (the "echo:" prefix, the first tool called
with "{}") in the shape the client translates: Cohere's finish reasons
("COMPLETE", "TOOL_CALL") and its "tokens" counts, without "object",
"created" or "usage". "stream": true answers with named server-sent events
("stream-start", "content-delta" per word or "tool-call-start" and
"tool-call-delta", then "stream-end" with the billed units) and no [DONE]
line: the stream ends when the body does.
"""

import json

from aiohttp import web

from routes import openai

KNOWN = {"model", "messages", "stream", "tools", "tool_choice", "temperature", "max_tokens", "stop", "seed",
         "frequency_penalty", "presence_penalty", "top_p", "response_format", "documents", "citation_options",
         "safety_mode", "k", "p", "logprobs", "strict_tools", "thinking"}
GENERATION_ID = "gen-cohere-0001"


def _error(status, message):
    return web.json_response({"id": "err-cohere", "message": message}, status=status)


def _tokens(body, reply):
    usage = openai._usage(body, reply)
    return {"input_tokens": usage["prompt_tokens"], "output_tokens": usage["completion_tokens"]}


async def chat(request):
    auth = request.headers.get("Authorization", "")
    if not auth.startswith("Bearer ") or not auth[len("Bearer "):]:
        return _error(401, "invalid api token")
    body = await openai.json_body(request)
    if not isinstance(body, dict):
        return _error(400, "invalid request: could not parse the request body")
    unknown = sorted(k for k in body if k not in KNOWN)
    if unknown:
        return _error(400, f"invalid request: unknown field: parameter {unknown[0]} is not a valid field")
    if not isinstance(body.get("model"), str) or not body["model"]:
        return _error(400, "invalid request: model must be specified")
    if not isinstance(body.get("messages"), list) or not body["messages"]:
        return _error(400, "invalid request: messages must not be empty")
    reply = openai._reply(body)
    call = openai._tool_call(body)
    if body.get("stream"):
        return await _stream(request, body, reply, call)
    message = {"role": "assistant", "content": None if call else reply}
    if call:
        message["tool_calls"] = [call]
    return web.json_response({
        "id": "cohere-chat-0001", "model": body["model"],
        "choices": [{"index": 0, "message": message, "finish_reason": "TOOL_CALL" if call else "COMPLETE"}],
        "tokens": _tokens(body, reply),
    })


async def _stream(request, body, reply, call):
    resp = web.StreamResponse(status=200, headers={"Content-Type": "text/event-stream", "Cache-Control": "no-cache"})
    resp.enable_chunked_encoding()
    await resp.prepare(request)

    async def event(kind, payload):
        payload = {"type": kind, **payload}
        await resp.write(f"event: {kind}\ndata: {json.dumps(payload)}\n\n".encode())

    await event("stream-start", {"generation_id": GENERATION_ID})
    if call:
        await event("tool-call-start", {"index": 0, "delta": {"id": call["id"], "type": "function",
                                                               "function": {"name": call["function"]["name"]}}})
        await event("tool-call-delta", {"index": 0, "delta": {"function": {"arguments": call["function"]["arguments"]}}})
    else:
        for i, word in enumerate(reply.split(" ")):
            await event("content-delta", {"index": 0, "delta": {"text": word if i == 0 else " " + word}})
    await event("stream-end", {"finish_reason": "TOOL_CALL" if call else "COMPLETE",
                               "usage": {"billed_units": _tokens(body, reply)}})
    await resp.write_eof()
    return resp


def register(app):
    app.router.add_post("/v2/chat", chat)
