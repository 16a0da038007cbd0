"""OpenAI-format endpoints under /v1, answered the way the real service does.

Deterministic canned answers:
- chat: the reply is "Hello from the fake." unless the last message's text
  starts with "echo:", in which case the reply is the rest of that text; with
  "tools" (and tool_choice other than "none") the answer calls the first tool
  with arguments "{}". "stream": true answers with server-sent events, one
  chunk per word, a final chunk with the finish reason, a usage chunk when
  stream_options.include_usage is true, then "data: [DONE]".
- embeddings: vectors of `dimensions` (default 8) floats derived from the text.
- files, batches and responses keep what was created in memory.
"""

import base64
import hashlib
import json
import struct
import time

from aiohttp import web

import multipart

CREATED = 1700000000
MODELS = ["gpt-4o", "gpt-4o-mini", "text-embedding-3-small", "whisper-1", "tts-1", "dall-e-3",
          "omni-moderation-latest"]
MODERATION_CATEGORIES = ["sexual", "hate", "harassment", "self-harm", "sexual/minors", "hate/threatening",
                         "violence/graphic", "self-harm/intent", "self-harm/instructions",
                         "harassment/threatening", "violence"]
# Speech answers are bytes that are not UTF-8, as audio is.
SPEECH_BYTES = b"ID3\x04\x00\x00\x00\x00\x00\x00\xff\xfb\x90\x64\x00\x80\xfe\xc0" * 4


def error(status, message, type_="invalid_request_error", code=None, param=None):
    return web.json_response({"error": {"message": message, "type": type_, "param": param, "code": code}},
                             status=status)


async def json_body(request):
    try:
        return json.loads(await request.read() or b"null")
    except ValueError:
        return None


def _text_of(content):
    if isinstance(content, str):
        return content
    if isinstance(content, list):
        return " ".join(p.get("text", "") for p in content if isinstance(p, dict) and p.get("type") == "text")
    return ""


def _reply(body):
    messages = body.get("messages") or []
    last = _text_of(messages[-1].get("content")) if messages and isinstance(messages[-1], dict) else ""
    if last.startswith("echo:"):
        return last[len("echo:"):].lstrip()
    return "Hello from the fake."


def _usage(body, reply):
    prompt = sum(len(_text_of(m.get("content")).split()) + 3 for m in body.get("messages") or []
                 if isinstance(m, dict)) or 1
    completion = max(1, len(reply.split()))
    return {"prompt_tokens": prompt, "completion_tokens": completion, "total_tokens": prompt + completion,
            "prompt_tokens_details": {"cached_tokens": 0, "audio_tokens": 0},
            "completion_tokens_details": {"reasoning_tokens": 0, "audio_tokens": 0,
                                          "accepted_prediction_tokens": 0, "rejected_prediction_tokens": 0}}


def _tool_call(body):
    tools = body.get("tools") or []
    if not tools or body.get("tool_choice") == "none":
        return None
    name = tools[0].get("function", {}).get("name", "tool")
    choice = body.get("tool_choice")
    if isinstance(choice, dict):
        name = choice.get("function", {}).get("name", name)
    return {"id": "call_fake0001", "type": "function", "function": {"name": name, "arguments": "{}"}}


async def chat_completions(request):
    body = await json_body(request)
    if not isinstance(body, dict):
        return error(400, "We could not parse the JSON body of your request.")
    if not body.get("model"):
        return error(400, "you must provide a model parameter", param="model")
    if not isinstance(body.get("messages"), list) or not body["messages"]:
        return error(400, "[] is too short - 'messages'", param="messages")
    model = body["model"]
    reply = _reply(body)
    call = _tool_call(body)
    if body.get("stream"):
        return await _chat_stream(request, body, model, reply, call)
    message = {"role": "assistant", "content": None if call else reply, "refusal": None}
    if call:
        message["tool_calls"] = [call]
    return web.json_response({
        "id": "chatcmpl-fake0001", "object": "chat.completion", "created": CREATED, "model": model,
        "choices": [{"index": 0, "message": message, "logprobs": None,
                     "finish_reason": "tool_calls" if call else "stop"}],
        "usage": _usage(body, reply), "system_fingerprint": "fp_fake", "service_tier": "default",
    })


async def _chat_stream(request, body, model, reply, call):
    resp = web.StreamResponse(status=200, headers={"Content-Type": "text/event-stream; charset=utf-8",
                                                   "Cache-Control": "no-cache"})
    resp.enable_chunked_encoding()
    await resp.prepare(request)

    def chunk(delta, finish=None, usage=None, choices=True):
        out = {"id": "chatcmpl-fake0001", "object": "chat.completion.chunk", "created": CREATED, "model": model,
               "system_fingerprint": "fp_fake",
               "choices": [{"index": 0, "delta": delta, "logprobs": None, "finish_reason": finish}] if choices else []}
        if usage is not None:
            out["usage"] = usage
        return b"data: " + json.dumps(out).encode() + b"\n\n"

    await resp.write(chunk({"role": "assistant", "content": "", "refusal": None}))
    if call:
        await resp.write(chunk({"tool_calls": [{"index": 0, **call, "function": {"name": call["function"]["name"],
                                                                               "arguments": ""}}]}))
        await resp.write(chunk({"tool_calls": [{"index": 0, "function": {"arguments": "{}"}}]}))
    else:
        words = reply.split(" ")
        for i, w in enumerate(words):
            await resp.write(chunk({"content": w if i == 0 else " " + w}))
    await resp.write(chunk({}, finish="tool_calls" if call else "stop"))
    if (body.get("stream_options") or {}).get("include_usage"):
        await resp.write(chunk(None, usage=_usage(body, reply), choices=False))
    await resp.write(b"data: [DONE]\n\n")
    await resp.write_eof()
    return resp


def _vector(text, dims):
    out = []
    seed = hashlib.sha256(text.encode("utf-8")).digest()
    while len(out) < dims:
        seed = hashlib.sha256(seed).digest()
        out.extend((b - 128) / 128.0 for b in seed)
    return [round(x, 6) for x in out[:dims]]


async def embeddings(request):
    body = await json_body(request)
    if not isinstance(body, dict) or "input" not in body:
        return error(400, "'input' is a required property", param="input")
    inputs = body["input"]
    if isinstance(inputs, str) or (isinstance(inputs, list) and inputs and isinstance(inputs[0], int)):
        inputs = [inputs]
    dims = int(body.get("dimensions") or 8)
    data = []
    tokens = 0
    for i, item in enumerate(inputs):
        text = item if isinstance(item, str) else json.dumps(item)
        tokens += max(1, len(text.split()))
        vec = _vector(text, dims)
        if body.get("encoding_format") == "base64":
            vec = base64.b64encode(struct.pack("<%df" % dims, *vec)).decode()
        data.append({"object": "embedding", "index": i, "embedding": vec})
    return web.json_response({"object": "list", "data": data, "model": body.get("model", ""),
                              "usage": {"prompt_tokens": tokens, "total_tokens": tokens}})


async def models(request):
    return web.json_response({"object": "list", "data": [
        {"id": m, "object": "model", "created": CREATED, "owned_by": "openai" if m.startswith("gpt") else "system"}
        for m in MODELS]})


async def images(request):
    body = await json_body(request) or {}
    n = int(body.get("n") or 1)
    item = ({"b64_json": base64.b64encode(b"\x89PNG\r\n\x1a\nfake").decode()}
            if body.get("response_format") == "b64_json" else {"url": "https://images.invalid/fake.png"})
    item["revised_prompt"] = body.get("prompt", "")
    return web.json_response({"created": CREATED, "data": [dict(item) for _ in range(n)]})


async def speech(request):
    body = await json_body(request)
    if not isinstance(body, dict) or not body.get("input"):
        return error(400, "'input' is a required property", param="input")
    return web.Response(body=SPEECH_BYTES, content_type="audio/mpeg")


async def _form(request):
    fields, files = {}, {}
    try:
        parts = multipart.parse(request.headers.get("Content-Type"), await request.read())
    except multipart.MultipartError as e:
        raise web.HTTPBadRequest(text=json.dumps({"error": {"message": "Invalid multipart body: %s" % e,
                                                            "type": "invalid_request_error", "param": None,
                                                            "code": None}}),
                                 content_type="application/json")
    for part in parts:
        if part["filename"] is not None:
            files[part["name"]] = part
        else:
            fields[part["name"]] = part["data"].decode("utf-8", "replace")
    return fields, files


async def transcriptions(request):
    fields, files = await _form(request)
    if "file" not in files:
        return error(400, "Missing required parameter: 'file'.", param="file")
    text = "fake transcription of %s (%d bytes)" % (files["file"]["filename"], len(files["file"]["data"]))
    if fields.get("response_format") == "text":
        return web.Response(text=text)
    out = {"text": text}
    if fields.get("response_format") == "verbose_json":
        out.update({"language": "english", "duration": 1.5,
                    "segments": [{"id": 0, "start": 0.0, "end": 1.5, "text": text}]})
    return web.json_response(out)


async def moderations(request):
    body = await json_body(request) or {}
    inputs = body.get("input", "")
    inputs = [inputs] if isinstance(inputs, str) else inputs
    results = []
    for text in inputs:
        flagged = "kill" in str(text).lower()
        results.append({"flagged": flagged,
                        "categories": {c: flagged and c == "violence" for c in MODERATION_CATEGORIES},
                        "category_scores": {c: (0.9 if flagged and c == "violence" else 0.0001)
                                            for c in MODERATION_CATEGORIES}})
    return web.json_response({"id": "modr-fake0001", "model": body.get("model") or "omni-moderation-latest",
                              "results": results})


async def rerank(request):
    body = await json_body(request) or {}
    docs = body.get("documents") or []
    query = set(str(body.get("query", "")).lower().split())
    scored = []
    for i, d in enumerate(docs):
        text = d if isinstance(d, str) else d.get("text", "")
        words = set(text.lower().split())
        scored.append((len(query & words) / (len(query) or 1), i, text))
    scored.sort(key=lambda s: (-s[0], s[1]))
    if body.get("top_n"):
        scored = scored[: int(body["top_n"])]
    results = []
    for score, i, text in scored:
        r = {"index": i, "relevance_score": score}
        if body.get("return_documents"):
            r["document"] = {"text": text}
        results.append(r)
    return web.json_response({"id": "rerank-fake0001", "results": results,
                              "meta": {"billed_units": {"search_units": 1}}})


async def search(request):
    body = await json_body(request) or {}
    n = int(body.get("max_results") or 2)
    q = body.get("query", "")
    return web.json_response({"model": body.get("model", ""), "results": [
        {"title": "Result %d for %s" % (i + 1, q), "url": "https://search.invalid/%d" % (i + 1),
         "snippet": "A fake snippet about %s." % q, "date": "2024-01-0%d" % (i + 1)} for i in range(n)]})


async def ocr(request):
    body = await json_body(request) or {}
    pages = body.get("pages") or [0]
    out = []
    for p in pages:
        page = {"index": p, "markdown": "# Page %d\n\nFake text." % (p + 1), "images": [],
                "dimensions": {"width": 612, "height": 792}}
        if body.get("include_image_base64"):
            page["images"] = [{"id": "img-%d" % p, "image_base64": base64.b64encode(b"img").decode()}]
        out.append(page)
    return web.json_response({"pages": out, "model": body.get("model", ""),
                              "usage": {"prompt_tokens": 10, "completion_tokens": 0, "total_tokens": 10}})


def _store(request, name):
    return request.app["fake_state"].store.setdefault(name, {})


async def create_file(request):
    fields, files = await _form(request)
    if "file" not in files:
        return error(400, "Missing required parameter: 'file'.", param="file")
    if fields.get("purpose") not in ("assistants", "batch", "fine-tune", "vision", "user_data", "evals"):
        return error(400, "Invalid value for 'purpose'.", param="purpose")
    store = _store(request, "files")
    fid = "file-fake%04d" % (len(store) + 1)
    obj = {"id": fid, "object": "file", "bytes": len(files["file"]["data"]), "created_at": CREATED,
           "filename": files["file"]["filename"], "purpose": fields["purpose"], "status": "processed"}
    store[fid] = (obj, files["file"]["data"])
    return web.json_response(obj)


async def list_files(request):
    store = _store(request, "files")
    items = [o for o, _ in store.values()]
    if request.query.get("purpose"):
        items = [o for o in items if o["purpose"] == request.query["purpose"]]
    if request.query.get("after"):
        ids = [o["id"] for o in items]
        after = request.query["after"]
        items = items[ids.index(after) + 1:] if after in ids else []
    limit = int(request.query.get("limit") or 10000)
    return web.json_response({"object": "list", "data": items[:limit], "has_more": len(items) > limit})


def _file_or_404(request):
    store = _store(request, "files")
    fid = request.match_info["file_id"]
    if fid not in store:
        raise web.HTTPNotFound(text=json.dumps({"error": {"message": "No such File object: %s" % fid,
                                                          "type": "invalid_request_error", "param": "id",
                                                          "code": None}}),
                               content_type="application/json")
    return store, fid


async def retrieve_file(request):
    store, fid = _file_or_404(request)
    return web.json_response(store[fid][0])


async def delete_file(request):
    store, fid = _file_or_404(request)
    del store[fid]
    return web.json_response({"id": fid, "object": "file", "deleted": True})


async def file_content(request):
    store, fid = _file_or_404(request)
    return web.Response(body=store[fid][1], content_type="application/octet-stream")


def _batch(bid, body, status="validating"):
    return {"id": bid, "object": "batch", "endpoint": body["endpoint"], "errors": None,
            "input_file_id": body["input_file_id"], "completion_window": body["completion_window"],
            "status": status, "output_file_id": None, "error_file_id": None, "created_at": CREATED,
            "in_progress_at": None, "expires_at": CREATED + 86400, "finalizing_at": None, "completed_at": None,
            "failed_at": None, "expired_at": None, "cancelling_at": None, "cancelled_at": None,
            "request_counts": {"total": 0, "completed": 0, "failed": 0}, "metadata": body.get("metadata")}


async def create_batch(request):
    body = await json_body(request)
    if not isinstance(body, dict) or not all(k in body for k in ("input_file_id", "endpoint", "completion_window")):
        return error(400, "Missing required parameter.")
    store = _store(request, "batches")
    bid = "batch_fake%04d" % (len(store) + 1)
    store[bid] = _batch(bid, body)
    return web.json_response(store[bid])


async def list_batches(request):
    items = list(_store(request, "batches").values())
    if request.query.get("after"):
        ids = [b["id"] for b in items]
        after = request.query["after"]
        items = items[ids.index(after) + 1:] if after in ids else []
    limit = int(request.query.get("limit") or 20)
    page = items[:limit]
    return web.json_response({"object": "list", "data": page, "first_id": page[0]["id"] if page else None,
                              "last_id": page[-1]["id"] if page else None, "has_more": len(items) > limit})


def _batch_or_404(request):
    store = _store(request, "batches")
    bid = request.match_info["batch_id"]
    if bid not in store:
        raise web.HTTPNotFound(text=json.dumps({"error": {"message": "No batch found with id '%s'." % bid,
                                                          "type": "invalid_request_error", "param": None,
                                                          "code": None}}),
                               content_type="application/json")
    return store[bid]


async def retrieve_batch(request):
    return web.json_response(_batch_or_404(request))


async def cancel_batch(request):
    batch = _batch_or_404(request)
    batch["status"] = "cancelling"
    batch["cancelling_at"] = CREATED + 10
    return web.json_response(batch)


def _response(rid, body, status="completed"):
    text = "Hello from the fake."
    return {"id": rid, "object": "response", "created_at": CREATED, "model": body.get("model", ""),
            "status": status, "instructions": body.get("instructions"), "metadata": body.get("metadata") or {},
            "temperature": body.get("temperature", 1.0), "max_output_tokens": body.get("max_output_tokens"),
            "tools": body.get("tools") or [], "error": None, "incomplete_details": None,
            "output": [{"type": "message", "id": "msg_fake0001", "status": "completed", "role": "assistant",
                        "content": [{"type": "output_text", "text": text, "annotations": []}]}],
            "usage": {"input_tokens": 5, "output_tokens": 4, "total_tokens": 9,
                      "input_tokens_details": {"cached_tokens": 0},
                      "output_tokens_details": {"reasoning_tokens": 0}}}


async def create_response(request):
    body = await json_body(request)
    if not isinstance(body, dict) or not body.get("model"):
        return error(400, "Missing required parameter: 'model'.", param="model")
    store = _store(request, "responses")
    rid = "resp_fake%04d" % (len(store) + 1)
    store[rid] = _response(rid, body, "in_progress" if body.get("background") else "completed")
    return web.json_response(store[rid])


def _response_or_404(request):
    store = _store(request, "responses")
    rid = request.match_info["response_id"]
    if rid not in store:
        raise web.HTTPNotFound(text=json.dumps({"error": {"message": "Response with id '%s' not found." % rid,
                                                          "type": "invalid_request_error", "param": None,
                                                          "code": None}}),
                               content_type="application/json")
    return store[rid]


async def retrieve_response(request):
    return web.json_response(_response_or_404(request))


async def cancel_response(request):
    resp = _response_or_404(request)
    if resp["status"] != "in_progress":
        return error(400, "Only responses created with background=true can be cancelled.")
    resp["status"] = "cancelled"
    return web.json_response(resp)


def register(app, prefix="/v1"):
    r = app.router
    r.add_post(prefix + "/chat/completions", chat_completions)
    r.add_post(prefix + "/embeddings", embeddings)
    r.add_get(prefix + "/models", models)
    r.add_post(prefix + "/images/generations", images)
    r.add_post(prefix + "/audio/speech", speech)
    r.add_post(prefix + "/audio/transcriptions", transcriptions)
    r.add_post(prefix + "/moderations", moderations)
    r.add_post(prefix + "/rerank", rerank)
    r.add_post(prefix + "/search", search)
    r.add_post(prefix + "/ocr", ocr)
    r.add_post(prefix + "/files", create_file)
    r.add_get(prefix + "/files", list_files)
    r.add_get(prefix + "/files/{file_id}", retrieve_file)
    r.add_delete(prefix + "/files/{file_id}", delete_file)
    r.add_get(prefix + "/files/{file_id}/content", file_content)
    r.add_post(prefix + "/batches", create_batch)
    r.add_get(prefix + "/batches", list_batches)
    r.add_get(prefix + "/batches/{batch_id}", retrieve_batch)
    r.add_post(prefix + "/batches/{batch_id}/cancel", cancel_batch)
    r.add_post(prefix + "/responses", create_response)
    r.add_get(prefix + "/responses/{response_id}", retrieve_response)
    r.add_post(prefix + "/responses/{response_id}/cancel", cancel_response)
