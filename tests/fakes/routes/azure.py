"""Azure OpenAI deployments, in the shape the service answers.

POST /openai/deployments/{deployment}/chat/completions and .../embeddings
need the "api-version" query parameter (404 "Resource not found" without it,
as the service answers) and an "api-key" header (401 without). The body
carries no "model": the deployment names it, and answers report it as the
model. Chat answers carry Azure's prompt and content filter results; the
streamed form is the OpenAI one.
"""

from aiohttp import web

from routes import openai

FILTER_OK = {"hate": {"filtered": False, "severity": "safe"}, "self_harm": {"filtered": False, "severity": "safe"},
             "sexual": {"filtered": False, "severity": "safe"}, "violence": {"filtered": False, "severity": "safe"}}


def _refusal(request):
    if "api-version" not in request.query:
        return web.json_response({"error": {"code": "404", "message": "Resource not found"}}, status=404)
    if not request.headers.get("api-key"):
        return web.json_response({"error": {"code": "401", "message": "Access denied due to invalid subscription "
                                            "key or wrong API endpoint. Make sure to provide a valid key for an "
                                            "active subscription and use a correct regional API endpoint for "
                                            "your resource."}}, status=401)
    return None


async def _body(request):
    body = await openai.json_body(request)
    return body if isinstance(body, dict) else None


async def chat_completions(request):
    refused = _refusal(request)
    if refused is not None:
        return refused
    body = await _body(request)
    if body is None or not isinstance(body.get("messages"), list) or not body["messages"]:
        return openai.error(400, "'messages' is a required property", param="messages")
    model = request.match_info["deployment"]
    reply = openai._reply(body)
    call = openai._tool_call(body)
    if body.get("stream"):
        return await openai._chat_stream(request, body, model, reply, call)
    message = {"role": "assistant", "content": None if call else reply, "refusal": None}
    if call:
        message["tool_calls"] = [call]
    return web.json_response({
        "id": "chatcmpl-azure0001", "object": "chat.completion", "created": openai.CREATED, "model": model,
        "prompt_filter_results": [{"prompt_index": 0, "content_filter_results": FILTER_OK}],
        "choices": [{"index": 0, "message": message, "logprobs": None, "content_filter_results": FILTER_OK,
                     "finish_reason": "tool_calls" if call else "stop"}],
        "usage": openai._usage(body, reply), "system_fingerprint": "fp_azure",
    })


async def embeddings(request):
    refused = _refusal(request)
    if refused is not None:
        return refused
    body = await _body(request)
    if body is None or "input" not in body:
        return openai.error(400, "'input' is a required property", param="input")
    inputs = body["input"] if isinstance(body["input"], list) else [body["input"]]
    dims = int(body.get("dimensions") or 8)
    data = [{"object": "embedding", "index": i, "embedding": openai._vector(str(t), dims)} for i, t in enumerate(inputs)]
    tokens = sum(max(1, len(str(t).split())) for t in inputs)
    return web.json_response({"object": "list", "data": data, "model": request.match_info["deployment"],
                              "usage": {"prompt_tokens": tokens, "total_tokens": tokens}})


def register(app):
    app.router.add_post("/openai/deployments/{deployment}/chat/completions", chat_completions)
    app.router.add_post("/openai/deployments/{deployment}/embeddings", embeddings)
