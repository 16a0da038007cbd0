"""Transport-level helpers: answers that show exactly what arrived.

/echo (any method): {"method", "path", "raw_path", "query", "headers": [[k, v]...],
  "body_b64"} of the request.
/echo-multipart (POST): the parts parsed back, each {"name", "filename",
  "content_type", "data_b64"}, plus the request's Content-Type.
"""

import base64

from aiohttp import web

import multipart


async def echo(request):
    entry = request.get("fake_entry") or {}
    return web.json_response({k: entry.get(k) for k in ("method", "path", "raw_path", "query", "headers",
                                                           "body_b64", "version")})


async def echo_multipart(request):
    content_type = request.headers.get("Content-Type")
    try:
        parts = multipart.parse(content_type, await request.read())
    except multipart.MultipartError as e:
        return web.json_response({"error": {"message": "Invalid multipart body: %s" % e}}, status=400)
    return web.json_response({"content_type": content_type, "parts": [
        {"name": p["name"], "filename": p["filename"], "content_type": p["content_type"],
         "data_b64": base64.b64encode(p["data"]).decode()} for p in parts]})


def register(app):
    app.router.add_route("*", "/echo", echo)
    app.router.add_route("*", "/echo/{tail:.*}", echo)
    app.router.add_post("/echo-multipart", echo_multipart)
