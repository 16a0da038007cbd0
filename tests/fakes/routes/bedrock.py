"""Bedrock runtime routes: POST /model/{id}/converse and /model/{id}/invoke.

Converse answers the way the service does: the reply follows the chat fake's
rule (a last user text starting with "echo:" is echoed); with "toolConfig" the
answer calls the first tool. Requests signed with the access key id
"AKIDFAKE" are checked against the secret "fake-secret" (AWS Signature
Version 4, computed here independently) and refused with 403 when the
signature does not match; other requests are answered unchecked. The streamed
form (converse-stream) lives in routes/eventstream.py.
"""

import hashlib
import hmac
import json
import re
from urllib.parse import quote, unquote

from aiohttp import web

FAKE_ACCESS_KEY = "AKIDFAKE"
FAKE_SECRET = "fake-secret"
_AUTH = re.compile(r"AWS4-HMAC-SHA256 Credential=([^/]+)/(\d{8})/([^/]*)/([^/]+)/aws4_request, "
                   r"SignedHeaders=([a-z0-9;-]+), Signature=([0-9a-f]{64})$")


def _hmac(key, text):
    return hmac.new(key, text.encode("utf-8"), hashlib.sha256).digest()


def _signature_problem(request, body):
    """None when the request is unsigned, signed by another key, or signed right; else the reason."""
    auth = request.headers.get("authorization")
    if auth is None:
        return None
    m = _AUTH.match(auth)
    if not m:
        return "malformed authorization header"
    key_id, date, region, service, signed, signature = m.groups()
    if key_id != FAKE_ACCESS_KEY:
        return None
    amz_date = request.headers.get("x-amz-date", "")
    if not amz_date.startswith(date):
        return "x-amz-date does not match the credential scope"
    raw = request.raw_path.split("?", 1)
    path = quote(raw[0], safe="/~")
    query = "&".join(sorted("%s=%s" % (quote(unquote(k), safe="~"), quote(unquote(v), safe="~"))
                            for k, _, v in (p.partition("=") for p in raw[1].split("&") if p))) if len(raw) > 1 else ""
    names = signed.split(";")
    headers = "".join("%s:%s\n" % (n, ",".join(" ".join(v.split()) for v in request.headers.getall(n, [])))
                      for n in names)
    canonical = "\n".join([request.method, path, query, headers, signed, hashlib.sha256(body).hexdigest()])
    scope = "%s/%s/%s/aws4_request" % (date, region, service)
    to_sign = "\n".join(["AWS4-HMAC-SHA256", amz_date, scope, hashlib.sha256(canonical.encode()).hexdigest()])
    key = _hmac(_hmac(_hmac(_hmac(("AWS4" + FAKE_SECRET).encode(), date), region), service), "aws4_request")
    if hmac.new(key, to_sign.encode(), hashlib.sha256).hexdigest() != signature:
        return "signature mismatch"
    return None


def _last_text(body):
    for m in reversed(body.get("messages") or []):
        for c in m.get("content") or []:
            if isinstance(c, dict) and isinstance(c.get("text"), str):
                return c["text"]
    return ""


async def _checked_body(request):
    raw = await request.read()
    problem = _signature_problem(request, raw)
    if problem:
        return None, web.json_response(
            {"message": "The request signature we calculated does not match the signature you provided. (%s)"
             % problem}, status=403, headers={"x-amzn-ErrorType": "InvalidSignatureException"})
    try:
        body = json.loads(raw or b"{}")
    except ValueError:
        return None, web.json_response({"message": "Malformed input request"}, status=400,
                                       headers={"x-amzn-ErrorType": "ValidationException"})
    if not isinstance(body, dict):
        return None, web.json_response({"message": "Malformed input request"}, status=400)
    return body, None


async def converse(request):
    body, refusal = await _checked_body(request)
    if refusal is not None:
        return refusal
    text = _last_text(body)
    reply = text[len("echo:"):].lstrip() if text.startswith("echo:") else "Hello from the fake."
    content = [{"text": reply}]
    stop = "end_turn"
    tools = (body.get("toolConfig") or {}).get("tools") or []
    if tools:
        name = tools[0].get("toolSpec", {}).get("name", "tool")
        content.append({"toolUse": {"toolUseId": "tooluse_fake0001", "name": name, "input": {"unit": "c", "city": "Oslo"}}})
        stop = "tool_use"
    prompt = sum(len(_last_text({"messages": [m]}).split()) + 3 for m in body.get("messages") or []) or 1
    completion = len(reply.split()) or 1
    return web.json_response({
        "output": {"message": {"role": "assistant", "content": content}},
        "stopReason": stop,
        "usage": {"inputTokens": prompt, "outputTokens": completion, "totalTokens": prompt + completion},
        "metrics": {"latencyMs": 42},
    })


async def invoke(request):
    body, refusal = await _checked_body(request)
    if refusal is not None:
        return refusal
    return web.json_response({"embedding": [0.25, -0.5, 0.125], "inputTextTokenCount": 3})


def register(app):
    app.router.add_post("/model/{model_id}/converse", converse)
    app.router.add_post("/model/{model_id}/invoke", invoke)
