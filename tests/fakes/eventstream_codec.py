"""Encoder of AWS event-stream frames (prelude, headers, payload, CRC-32s)."""

import struct
import zlib

# Header value types of the format.
BOOL_TRUE, BOOL_FALSE, BYTE, SHORT, INTEGER, LONG, BYTES, STRING, TIMESTAMP, UUID = range(10)


def encode_header(name, value, kind=STRING):
    raw_name = name.encode("utf-8") if isinstance(name, str) else name
    out = bytes([len(raw_name)]) + raw_name + bytes([kind])
    if kind in (BOOL_TRUE, BOOL_FALSE):
        return out
    if kind == BYTE:
        return out + struct.pack(">b", value)
    if kind == SHORT:
        return out + struct.pack(">h", value)
    if kind == INTEGER:
        return out + struct.pack(">i", value)
    if kind in (LONG, TIMESTAMP):
        return out + struct.pack(">q", value)
    if kind == UUID:
        assert len(value) == 16
        return out + value
    data = value.encode("utf-8") if isinstance(value, str) else value
    return out + struct.pack(">H", len(data)) + data


def encode_frame(headers, payload, corrupt_prelude=False, corrupt_message=False, declared_total=None):
    """One frame. `headers` is a list of (name, value) strings or encoded bytes."""
    if isinstance(headers, dict):
        headers = list(headers.items())
    block = b"".join(h if isinstance(h, bytes) else encode_header(*h) for h in headers)
    body = payload.encode("utf-8") if isinstance(payload, str) else payload
    total = 12 + len(block) + len(body) + 4
    if declared_total is not None:
        total = declared_total
    prelude = struct.pack(">II", total, len(block))
    prelude_crc = zlib.crc32(prelude) ^ (1 if corrupt_prelude else 0)
    head = prelude + struct.pack(">I", prelude_crc)
    message = head + block + body
    crc = zlib.crc32(message) ^ (1 if corrupt_message else 0)
    return message + struct.pack(">I", crc)


def event(event_type, payload):
    return encode_frame([(":message-type", "event"), (":event-type", event_type),
                         (":content-type", "application/json")], payload)
