#!/usr/bin/python3
"""A small HTTP/2-over-TLS server for the transport's HTTP/2 tests.

aiohttp speaks HTTP/1.1 only, so multiplexing is tested against this one
(Debian's python3-h2). It negotiates "h2" by ALPN with a certificate from a
fresh test CA, like server.py --tls, and prints the same ready line.

Routes (any method):
  /v1/chat/completions   a fixed chat completion
  /echo                  {"method", "path", "headers", "body_len", "connection"}
  /sse?n=N               N data lines of JSON, then "data: [DONE]"
  /big?n=N               N bytes of "a" (flow control)
  /status/NNN            that status with an OpenAI-style error body
  /_fake/requests        the request log: [{"method", "path", "connection", "stream"}]
"""

import argparse
import asyncio
import json
import os
import signal
import sys
from urllib.parse import parse_qs, urlsplit

import h2.config
import h2.connection
import h2.events
import h2.exceptions
import h2.settings

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

# libcurl 7.88 opens a new connection for every transfer beyond the server's
# stream limit, so the fake allows plenty (FAKE_H2_MAX_STREAMS overrides).
MAX_STREAMS = int(os.environ.get("FAKE_H2_MAX_STREAMS", "1000"))

CHAT = json.dumps({
    "id": "chatcmpl-fake0001", "object": "chat.completion", "created": 1700000000, "model": "gpt-4o",
    "choices": [{"index": 0, "message": {"role": "assistant", "content": "Hello from the fake."},
                 "finish_reason": "stop"}],
    "usage": {"prompt_tokens": 9, "completion_tokens": 5, "total_tokens": 14}}).encode()


class State:
    def __init__(self):
        self.connections = 0
        self.requests = []


class H2Protocol(asyncio.Protocol):
    def __init__(self, state):
        self.state = state
        config = h2.config.H2Configuration(client_side=False, header_encoding="utf-8")
        self.conn = h2.connection.H2Connection(config=config)
        self.streams = {}
        self.pending = {}  # stream id -> bytes still to send (flow control)

    def connection_made(self, transport):
        self.transport = transport
        self.state.connections += 1
        self.conn_id = self.state.connections
        self.conn.local_settings = h2.settings.Settings(
            client=False, initial_values={h2.settings.SettingCodes.MAX_CONCURRENT_STREAMS: MAX_STREAMS})
        self.conn.initiate_connection()
        self.transport.write(self.conn.data_to_send())

    def data_received(self, data):
        try:
            events = self.conn.receive_data(data)
        except h2.exceptions.ProtocolError:
            self.transport.write(self.conn.data_to_send())
            self.transport.close()
            return
        for ev in events:
            if isinstance(ev, h2.events.RequestReceived):
                self.streams[ev.stream_id] = {"headers": list(ev.headers), "body": bytearray()}
            elif isinstance(ev, h2.events.DataReceived):
                if ev.stream_id in self.streams:
                    self.streams[ev.stream_id]["body"] += ev.data
                self.conn.acknowledge_received_data(ev.flow_controlled_length, ev.stream_id)
            elif isinstance(ev, h2.events.StreamEnded):
                self.respond(ev.stream_id)
            elif isinstance(ev, h2.events.StreamReset):
                self.streams.pop(ev.stream_id, None)
                self.pending.pop(ev.stream_id, None)
            elif isinstance(ev, h2.events.WindowUpdated):
                self.flush()
        self.transport.write(self.conn.data_to_send())

    def respond(self, stream_id):
        req = self.streams.pop(stream_id, None)
        if req is None:
            return
        headers = dict(req["headers"])
        method, target = headers.get(":method", "GET"), headers.get(":path", "/")
        url = urlsplit(target)
        query = parse_qs(url.query)
        path = url.path
        self.state.requests.append({"method": method, "path": path, "connection": self.conn_id,
                                    "stream": stream_id})
        status, ctype, body = 200, "application/json", b""
        if path == "/v1/chat/completions":
            body = CHAT
        elif path == "/echo":
            body = json.dumps({"method": method, "path": path, "headers": req["headers"],
                               "body_len": len(req["body"]), "connection": self.conn_id}).encode()
        elif path == "/sse":
            n = int(query.get("n", ["3"])[0])
            ctype = "text/event-stream"
            body = b"".join(b'data: {"i": %d}\n\n' % i for i in range(n)) + b"data: [DONE]\n\n"
        elif path == "/big":
            ctype, body = "application/octet-stream", b"a" * int(query.get("n", ["1048576"])[0])
        elif path.startswith("/status/"):
            status = int(path.rsplit("/", 1)[1])
            body = json.dumps({"error": {"message": "status %d" % status, "code": None}}).encode()
        elif path == "/_fake/requests":
            body = json.dumps(self.state.requests).encode()
        else:
            status, body = 404, b'{"error": {"message": "not found"}}'
        self.conn.send_headers(stream_id, [(":status", str(status)), ("content-type", ctype),
                                           ("content-length", str(len(body)))])
        self.pending[stream_id] = body
        self.flush()

    def flush(self):
        for stream_id in list(self.pending):
            data = self.pending[stream_id]
            try:
                if not data:
                    self.conn.send_data(stream_id, b"", end_stream=True)
                while data:
                    n = min(self.conn.local_flow_control_window(stream_id), self.conn.max_outbound_frame_size,
                            len(data))
                    if n <= 0:
                        break
                    self.conn.send_data(stream_id, data[:n], end_stream=n == len(data))
                    data = data[n:]
            except (h2.exceptions.StreamClosedError, h2.exceptions.ProtocolError, KeyError):
                data = b""
            if data:
                self.pending[stream_id] = data
            else:
                self.pending.pop(stream_id, None)
        self.transport.write(self.conn.data_to_send())


async def serve(args):
    from server import tls_context

    ctx, ca_path = tls_context(args.tls)
    ctx.set_alpn_protocols(["h2"])
    state = State()
    loop = asyncio.get_running_loop()
    srv = await loop.create_server(lambda: H2Protocol(state), "127.0.0.1", args.port, ssl=ctx, backlog=4096)
    port = srv.sockets[0].getsockname()[1]
    print(json.dumps({"port": port, "url": "https://127.0.0.1:%d" % port, "ca": ca_path}), flush=True)
    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    if args.watch_stdin:
        fd = sys.stdin.fileno()

        def on_stdin():
            if not os.read(fd, 4096):
                loop.remove_reader(fd)
                stop.set()

        loop.add_reader(fd, on_stdin)
    await stop.wait()
    srv.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--tls", metavar="DIR", required=True)
    parser.add_argument("--watch-stdin", action="store_true")
    asyncio.run(serve(parser.parse_args()))


if __name__ == "__main__":
    main()
