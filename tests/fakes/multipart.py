"""A strict multipart/form-data parser over the exact bytes received.

The fake records every body before routing, so parts are parsed from those
bytes rather than from aiohttp's (already consumed) stream.
"""

import re


class MultipartError(ValueError):
    pass


def _param(header_value, name):
    m = re.search(r';\s*%s="((?:[^"\\]|\\.)*)"' % re.escape(name), header_value)
    if m:
        return re.sub(r'\\(.)', r'\1', m.group(1))
    m = re.search(r';\s*%s=([^;\s]+)' % re.escape(name), header_value)
    return m.group(1) if m else None


def parse(content_type, body):
    """[{"name", "filename", "content_type", "headers", "data"}] or MultipartError."""
    if not content_type or not content_type.lower().startswith("multipart/form-data"):
        raise MultipartError("not multipart/form-data: %r" % content_type)
    boundary = _param(content_type, "boundary")
    if not boundary:
        raise MultipartError("no boundary")
    delim = b"--" + boundary.encode("latin-1")
    if not body.startswith(delim):
        raise MultipartError("body does not start with the boundary")
    parts = []
    rest = body[len(delim):]
    while True:
        if rest.startswith(b"--"):
            return parts  # closing delimiter
        if not rest.startswith(b"\r\n"):
            raise MultipartError("boundary not followed by CRLF")
        rest = rest[2:]
        end = rest.find(b"\r\n" + delim)
        if end < 0:
            raise MultipartError("unterminated part")
        chunk, rest = rest[:end], rest[end + 2 + len(delim):]
        head, sep, data = chunk.partition(b"\r\n\r\n")
        if not sep:
            raise MultipartError("part without header block")
        headers = []
        for line in head.split(b"\r\n"):
            k, colon, v = line.decode("utf-8").partition(":")
            if not colon:
                raise MultipartError("bad part header %r" % line)
            headers.append((k.strip(), v.strip()))
        disp = next((v for k, v in headers if k.lower() == "content-disposition"), None)
        if not disp or not disp.lower().startswith("form-data"):
            raise MultipartError("part without form-data disposition")
        parts.append({"name": _param(disp, "name"), "filename": _param(disp, "filename"),
                      "content_type": next((v for k, v in headers if k.lower() == "content-type"), None),
                      "headers": headers, "data": data})
