"""The Anthropic Messages API under /v1/messages, in the shape the service answers.

Requests need an "x-api-key" header (401 without) and "anthropic-version"
(400 without); the body needs "model", "max_tokens" and a non-empty
"messages" list whose roles are "user" and "assistant" taking turns, starting
with "user". Keys of the OpenAI chat format that the Messages API does not
take are refused as the service refuses them ("{key}: Extra inputs are not
permitted"). Errors have the service's form {"type": "error", "error": {...}}.

Deterministic canned answers, as in routes/openai.py: the reply is "Hello from
the fake." unless the last user text starts with "echo:"; with "tools" the
answer calls the first tool (or the one "tool_choice" names) with the input
{"q": "fake"}; with "thinking" a thinking block comes first. "stream": true
answers with the service's server-sent events: message_start, a ping, one
text_delta per word, the tool_use block with its input in two
input_json_delta pieces, message_delta with the stop reason and output
tokens, message_stop.
"""

import json

from aiohttp import web

from routes import openai

REFUSED_KEYS = ["n", "presence_penalty", "frequency_penalty", "logit_bias", "stream_options", "parallel_tool_calls",
                "user", "max_completion_tokens", "stop", "response_format", "reasoning_effort", "extra_body"]


def error(status, type_, message):
    return web.json_response({"type": "error", "error": {"type": type_, "message": message}}, status=status)


def _text_of(content):
    if isinstance(content, str):
        return content
    if isinstance(content, list):
        return " ".join(b.get("text", "") for b in content if isinstance(b, dict) and b.get("type") == "text")
    return ""


def _check(request, body):
    if not request.headers.get("x-api-key"):
        return error(401, "authentication_error", "x-api-key header is required")
    if not request.headers.get("anthropic-version"):
        return error(400, "invalid_request_error", "anthropic-version: header is required")
    if not isinstance(body, dict):
        return error(400, "invalid_request_error", "Request body must be a JSON object")
    for key in REFUSED_KEYS:
        if key in body:
            return error(400, "invalid_request_error", f"{key}: Extra inputs are not permitted")
    for key in ("model", "max_tokens", "messages"):
        if key not in body:
            return error(400, "invalid_request_error", f"{key}: Field required")
    messages = body["messages"]
    if not isinstance(messages, list) or not messages:
        return error(400, "invalid_request_error", "messages: at least one message is required")
    expected = "user"
    for i, m in enumerate(messages):
        role = m.get("role") if isinstance(m, dict) else None
        if role not in ("user", "assistant"):
            return error(400, "invalid_request_error", f"messages.{i}.role: Input should be 'user' or 'assistant'")
        if role != expected:
            return error(400, "invalid_request_error",
                         "messages: roles must alternate between \"user\" and \"assistant\", but found multiple "
                         f"\"{role}\" roles in a row" if i else "messages: first message must use the \"user\" role")
        if not isinstance(m.get("content"), (str, list)):
            return error(400, "invalid_request_error", f"messages.{i}.content: Input should be a valid list")
        expected = "assistant" if role == "user" else "user"
    return None


def _reply(body):
    last = _text_of(body["messages"][-1].get("content"))
    if last.startswith("echo:"):
        return last[len("echo:"):].lstrip()
    return "Hello from the fake."


def _tool(body):
    tools = body.get("tools") or []
    if not tools:
        return None
    name = tools[0].get("name", "tool")
    choice = body.get("tool_choice")
    if isinstance(choice, dict) and choice.get("type") == "tool":
        name = choice.get("name", name)
    return {"type": "tool_use", "id": "toolu_fake0001", "name": name, "input": {"q": "fake"}}


def _usage(body, reply):
    prompt = sum(len(_text_of(m.get("content")).split()) + 3 for m in body["messages"]) + \
        sum(len(_text_of(s.get("text", "")).split()) for s in body.get("system") or [] if isinstance(s, dict))
    return {"input_tokens": prompt, "cache_creation_input_tokens": 0, "cache_read_input_tokens": 0,
            "output_tokens": max(1, len(reply.split()))}


async def messages(request):
    body = await openai.json_body(request)
    refused = _check(request, body)
    if refused is not None:
        return refused
    reply = _reply(body)
    tool = _tool(body)
    if body.get("stream"):
        return await _stream(request, body, reply, tool)
    content = []
    if "thinking" in body:
        content.append({"type": "thinking", "thinking": "Thinking it over.", "signature": "c2ln"})
    content.append({"type": "text", "text": reply})
    if tool:
        content.append(tool)
    return web.json_response({
        "id": "msg_fake0001", "type": "message", "role": "assistant", "model": body["model"], "content": content,
        "stop_reason": "tool_use" if tool else "end_turn", "stop_sequence": None, "usage": _usage(body, reply),
    })


async def _stream(request, body, reply, tool):
    resp = web.StreamResponse(status=200, headers={"Content-Type": "text/event-stream; charset=utf-8",
                                                   "Cache-Control": "no-cache"})
    resp.enable_chunked_encoding()
    await resp.prepare(request)

    async def send(event):
        await resp.write(f"event: {event['type']}\ndata: {json.dumps(event)}\n\n".encode())

    usage = _usage(body, reply)
    await send({"type": "message_start", "message": {
        "id": "msg_fake0001", "type": "message", "role": "assistant", "model": body["model"], "content": [],
        "stop_reason": None, "stop_sequence": None, "usage": dict(usage, output_tokens=1)}})
    index = 0
    if "thinking" in body:
        await send({"type": "content_block_start", "index": index,
                    "content_block": {"type": "thinking", "thinking": "", "signature": ""}})
        await send({"type": "content_block_delta", "index": index,
                    "delta": {"type": "thinking_delta", "thinking": "Thinking it over."}})
        await send({"type": "content_block_stop", "index": index})
        index += 1
    await send({"type": "content_block_start", "index": index, "content_block": {"type": "text", "text": ""}})
    await send({"type": "ping"})
    for i, word in enumerate(reply.split(" ")):
        await send({"type": "content_block_delta", "index": index,
                    "delta": {"type": "text_delta", "text": word if i == 0 else " " + word}})
    await send({"type": "content_block_stop", "index": index})
    if tool:
        index += 1
        await send({"type": "content_block_start", "index": index,
                    "content_block": {"type": "tool_use", "id": tool["id"], "name": tool["name"], "input": {}}})
        arguments = json.dumps(tool["input"])
        for piece in (arguments[:4], arguments[4:]):
            await send({"type": "content_block_delta", "index": index,
                        "delta": {"type": "input_json_delta", "partial_json": piece}})
        await send({"type": "content_block_stop", "index": index})
    await send({"type": "message_delta", "delta": {"stop_reason": "tool_use" if tool else "end_turn",
                                                   "stop_sequence": None},
                "usage": {"output_tokens": usage["output_tokens"]}})
    await send({"type": "message_stop"})
    await resp.write_eof()
    return resp


def register(app):
    app.router.add_post("/v1/messages", messages)
