"""The Gemini format: the Gemini API under /v1beta, Vertex AI under /v1/projects, and the metadata server.

Gemini API (key in "x-goog-api-key", 403 PERMISSION_DENIED without):
- POST /v1beta/models/{model}:generateContent, with "?alt=sse" the same
  answer as server-sent events, one event per word, the finish reason and
  usage in the last one (no "[DONE]" line, as the service sends none).
- POST /v1beta/models/{model}:embedContent, GET /v1beta/models.
Vertex AI (a Bearer token in "Authorization", 401 UNAUTHENTICATED without):
- POST /v1/projects/{p}/locations/{l}/publishers/google/models/{model}:generateContent
  (and "?alt=sse"), :predict with an "instances" body, GET .../models.
Chat replies like the OpenAI route: "Hello from the fake." unless the last
user text starts with "echo:"; with function declarations (and a mode other
than NONE) the answer calls the first (or the one allowed) function with {"q": 1}.
Metadata server: GET /computeMetadata/v1/instance/service-accounts/default/token
needs "Metadata-Flavor: Google" and gives a token counted up per request.
OAuth token endpoint: POST /oauth2/token with a jwt-bearer assertion or a
refresh token (a form) gives "ya29.exchanged-N"; other grants get 400
unsupported_grant_type.
"""

import json

from aiohttp import web

from routes import openai


def _error(status, code, message):
    return web.json_response({"error": {"code": status, "message": message, "status": code}}, status=status)


def _last_user_text(body):
    for content in reversed(body.get("contents") or []):
        if isinstance(content, dict) and content.get("role") == "user":
            return "".join(p.get("text", "") for p in content.get("parts") or [] if isinstance(p, dict))
    return ""


def _reply(body):
    text = _last_user_text(body)
    return text[len("echo:"):].lstrip() if text.startswith("echo:") else "Hello from the fake."


def _call(body):
    declarations = []
    for tool in body.get("tools") or []:
        declarations.extend(tool.get("functionDeclarations") or [])
    config = (body.get("toolConfig") or {}).get("functionCallingConfig") or {}
    if not declarations or config.get("mode") == "NONE":
        return None
    allowed = config.get("allowedFunctionNames") or [declarations[0].get("name", "tool")]
    return {"functionCall": {"name": allowed[0], "args": {"q": 1}}}


def _usage(body, reply):
    prompt = max(1, len(_last_user_text(body).split()))
    completion = max(1, len(reply.split()))
    return {"promptTokenCount": prompt, "candidatesTokenCount": completion, "totalTokenCount": prompt + completion}


def _candidate(parts, finish=None):
    out = {"content": {"role": "model", "parts": parts}, "index": 0}
    if finish:
        out["finishReason"] = finish
    return out


async def _generate(request, model):
    body = await openai.json_body(request)
    if not isinstance(body, dict) or not isinstance(body.get("contents"), list) or not body["contents"]:
        return _error(400, "INVALID_ARGUMENT", "* GenerateContentRequest.contents: contents is not specified")
    reply = _reply(body)
    call = _call(body)
    usage = _usage(body, reply)
    if request.query.get("alt") != "sse":
        parts = [call] if call else [{"text": reply}]
        return web.json_response({"candidates": [_candidate(parts, "STOP")], "usageMetadata": usage,
                                  "modelVersion": model, "responseId": "resp-fake0001"})
    resp = web.StreamResponse(status=200, headers={"Content-Type": "text/event-stream"})
    resp.enable_chunked_encoding()
    await resp.prepare(request)
    events = [[call]] if call else [[{"text": w if i == 0 else " " + w}] for i, w in enumerate(reply.split(" "))]
    for i, parts in enumerate(events):
        event = {"candidates": [_candidate(parts, "STOP" if i == len(events) - 1 else None)],
                 "modelVersion": model, "responseId": "resp-fake0001"}
        if i == len(events) - 1:
            event["usageMetadata"] = usage
        await resp.write(b"data: " + json.dumps(event).encode() + b"\r\n\r\n")
    await resp.write_eof()
    return resp


def _gemini_refusal(request):
    if not request.headers.get("x-goog-api-key"):
        return _error(403, "PERMISSION_DENIED", "Method doesn't allow unregistered callers (callers without "
                      "established identity). Please use API Key or other form of API consumer identity to call "
                      "this API.")
    return None


def _vertex_refusal(request):
    if not request.headers.get("Authorization", "").startswith("Bearer "):
        return _error(401, "UNAUTHENTICATED", "Request is missing required authentication credential. Expected "
                      "OAuth 2 access token, login cookie or other valid authentication credential.")
    return None


async def gemini_model_method(request):
    refused = _gemini_refusal(request)
    if refused is not None:
        return refused
    model, _, method = request.match_info["target"].partition(":")
    if method == "generateContent":
        return await _generate(request, model)
    if method == "embedContent":
        body = await openai.json_body(request)
        parts = ((body or {}).get("content") or {}).get("parts") if isinstance(body, dict) else None
        if not parts:
            return _error(400, "INVALID_ARGUMENT", "* EmbedContentRequest.content: contents is not specified")
        return web.json_response({"embedding": {"values": openai._vector(parts[0].get("text", ""), 8)}})
    return _error(404, "NOT_FOUND", "Method not found.")


async def gemini_models(request):
    refused = _gemini_refusal(request)
    if refused is not None:
        return refused
    return web.json_response({"models": [{"name": "models/gemini-2.0-flash", "displayName": "Gemini 2.0 Flash"},
                                         {"name": "models/text-embedding-004"}], "nextPageToken": ""})


async def vertex_model_method(request):
    refused = _vertex_refusal(request)
    if refused is not None:
        return refused
    model, _, method = request.match_info["target"].partition(":")
    if method == "generateContent":
        return await _generate(request, model)
    if method == "predict":
        body = await openai.json_body(request)
        instances = body.get("instances") if isinstance(body, dict) else None
        if not isinstance(instances, list) or not instances:
            return _error(400, "INVALID_ARGUMENT", "instances is required")
        return web.json_response({"predictions": [
            {"embeddings": {"values": openai._vector(str(i.get("content", "")), 8),
                            "statistics": {"token_count": 2, "truncated": False}}} for i in instances],
            "metadata": {"billableCharacterCount": 9}})
    return _error(404, "NOT_FOUND", "Method not found.")


async def vertex_models(request):
    refused = _vertex_refusal(request)
    if refused is not None:
        return refused
    return web.json_response({"models": [{"name": "projects/p/locations/l/models/tuned-1"}]})


async def metadata_token(request):
    if request.headers.get("Metadata-Flavor") != "Google":
        return web.Response(status=403, text="Missing Metadata-Flavor:Google header.")
    store = request.app["fake_state"].store
    store["metadata_tokens"] = store.get("metadata_tokens", 0) + 1
    return web.json_response({"access_token": "ya29.fake-%d" % store["metadata_tokens"], "expires_in": 3599,
                              "token_type": "Bearer"})


async def oauth_token(request):
    form = await request.post()
    grant = form.get("grant_type")
    if grant not in ("urn:ietf:params:oauth:grant-type:jwt-bearer", "refresh_token"):
        return web.json_response({"error": "unsupported_grant_type", "error_description": "Invalid grant_type: %s"
                                  % grant}, status=400)
    if grant == "refresh_token" and form.get("refresh_token") != "1//fake-refresh":
        return web.json_response({"error": "invalid_grant", "error_description": "Bad Request"}, status=400)
    store = request.app["fake_state"].store
    store["oauth_tokens"] = store.get("oauth_tokens", 0) + 1
    return web.json_response({"access_token": "ya29.exchanged-%d" % store["oauth_tokens"], "expires_in": 60,
                              "token_type": "Bearer"})


def register(app):
    app.router.add_post("/v1beta/models/{target}", gemini_model_method)
    app.router.add_get("/v1beta/models", gemini_models)
    vertex = "/v1/projects/{project}/locations/{location}"
    app.router.add_post(vertex + "/publishers/google/models/{target}", vertex_model_method)
    app.router.add_get(vertex + "/models", vertex_models)
    app.router.add_get("/computeMetadata/v1/instance/service-accounts/default/token", metadata_token)
    app.router.add_post("/oauth2/token", oauth_token)
