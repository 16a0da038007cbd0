#!/usr/bin/env python3
"""The Python client against httpx and aiohttp on the same fake provider.

Usage: PYTHONPATH=build/dev/python /usr/bin/python3 bench/python_client_bench.py
           [--chats 3000] [--streams 300] [--chunks 200] [--only drova,httpx,aiohttp]
           [--repeat 3] [--one-body]

Each client runs the same workloads against one local fake server (a separate
process): N chat completions, then N streamed chats of --chunks chunks, at
concurrency 1 and 256. Every client encodes the same request as JSON, sends it,
and decodes the answer (or each streamed chunk) into objects: drova's own
classes, and small dataclasses for httpx (AsyncClient) and aiohttp
(ClientSession). The fake's answers are scripted and identical for all.

Reported per workload: wall time, caller CPU per request (process time of this
process, all threads, so drova's native workers count) and, for streams, chunks
delivered to Python per second of wall time and per second of CPU, each with
the ratio drova / other. The fake server's own CPU is not counted. Each figure
is the least of --repeat rounds (clients interleaved), which keeps the noise of
a busy machine out of the ratios. The fake writes one stream event per write,
as a model emits tokens, and is then often the pace-maker; --one-body sends a
stream's events in one write to show how fast chunks can reach Python.
"""

import argparse
import asyncio
import gc
import json
import os
import sys
import time
from dataclasses import dataclass

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "fakes"))

from harness import FakeServer  # noqa: E402

MODEL = "gpt-4o-mini"
MESSAGES = [{"role": "system", "content": "You are terse."},
            {"role": "user", "content": "Say something about connection pools."}]


def chat_answer():
    return {"id": "chatcmpl-bench", "object": "chat.completion", "created": 1700000000, "model": MODEL,
            "choices": [{"index": 0, "message": {"role": "assistant", "content": "Pools reuse connections. " * 8},
                         "logprobs": None, "finish_reason": "stop"}],
            "usage": {"prompt_tokens": 21, "completion_tokens": 40, "total_tokens": 61},
            "system_fingerprint": "fp_bench"}


def stream_step(chunks, one_body):
    """The scripted stream: one write per event (as a model emits them), or with
    --one-body every event in one write, so the fake's own pace no longer
    bounds how fast chunks can reach Python."""
    events = stream_events(chunks)
    if one_body:
        text = "".join(f"data: {e}\n\n" for e in events) + "data: [DONE]\n\n"
        return {"body": text, "headers": {"Content-Type": "text/event-stream"}}
    return {"sse": events, "sse_done": True}


def stream_events(chunks):
    def chunk(delta, finish=None):
        return json.dumps({"id": "chatcmpl-bench", "object": "chat.completion.chunk", "created": 1700000000,
                           "model": MODEL, "system_fingerprint": "fp_bench",
                           "choices": [{"index": 0, "delta": delta, "logprobs": None, "finish_reason": finish}]})
    events = [chunk({"role": "assistant", "content": ""})]
    events += [chunk({"content": f" word{i}"}) for i in range(chunks - 2)]
    events.append(chunk({}, "stop"))
    return events


# --- the plain-Python objects httpx and aiohttp decode into -----------------------


@dataclass
class Message:
    role: str
    content: str


@dataclass
class Choice:
    index: int
    message: Message
    finish_reason: str


@dataclass
class Usage:
    prompt_tokens: int
    completion_tokens: int
    total_tokens: int


@dataclass
class Response:
    id: str
    model: str
    choices: list
    usage: Usage


@dataclass
class Delta:
    role: str
    content: str


@dataclass
class StreamChoice:
    index: int
    delta: Delta
    finish_reason: str


@dataclass
class Chunk:
    id: str
    model: str
    choices: list


def response_of(d):
    return Response(d["id"], d["model"],
                    [Choice(c["index"], Message(c["message"]["role"], c["message"]["content"]), c["finish_reason"])
                     for c in d["choices"]], Usage(**d["usage"]))


def chunk_of(d):
    return Chunk(d["id"], d["model"], [StreamChoice(c["index"], Delta(c["delta"].get("role"), c["delta"].get("content")),
                                                    c["finish_reason"]) for c in d["choices"]])


def body(stream):
    return {"model": MODEL, "messages": MESSAGES, "temperature": 0.2, "stream": stream}


# --- the three clients: chat() returns a response object, stream() a chunk count ---


class Drova:
    name = "drova"

    def __init__(self, url, concurrency):
        import drova_llm._internal_bindings as m
        self.m = m
        self.client = m.create_client("sk-bench", base_url=url)
        messages = [m.Message(msg) for msg in MESSAGES]
        self.req = m.ChatCompletionRequest(model=MODEL, messages=messages, temperature=0.2)

    async def chat(self):
        return await self.client.chat(self.req)

    async def stream(self):
        n = 0
        async for _ in self.client.chat_stream(self.req):
            n += 1
        return n

    async def close(self):
        pass


class Httpx:
    name = "httpx"

    def __init__(self, url, concurrency):
        import httpx
        limits = httpx.Limits(max_connections=concurrency, max_keepalive_connections=concurrency)
        self.client = httpx.AsyncClient(base_url=url, limits=limits, timeout=60,
                                        headers={"Authorization": "Bearer sk-bench"})

    async def chat(self):
        r = await self.client.post("/chat/completions", content=json.dumps(body(False)),
                                   headers={"Content-Type": "application/json"})
        r.raise_for_status()
        return response_of(json.loads(r.content))

    async def stream(self):
        n = 0
        async with self.client.stream("POST", "/chat/completions", content=json.dumps(body(True)),
                                      headers={"Content-Type": "application/json"}) as r:
            r.raise_for_status()
            # (httpx 0.23's aiter_lines can split a line at a chunk boundary.)
            pending = ""
            async for text in r.aiter_text():
                pending += text
                *lines, pending = pending.split("\n")
                for line in lines:
                    if line.startswith("data: "):
                        data = line[6:]
                        if data == "[DONE]":
                            return n
                        chunk_of(json.loads(data))
                        n += 1
        return n

    async def close(self):
        await self.client.aclose()


class Aiohttp:
    name = "aiohttp"

    def __init__(self, url, concurrency):
        import aiohttp
        self.url = url
        self.session = aiohttp.ClientSession(connector=aiohttp.TCPConnector(limit=concurrency),
                                             headers={"Authorization": "Bearer sk-bench"})

    async def chat(self):
        async with self.session.post(self.url + "/chat/completions", data=json.dumps(body(False)),
                                     headers={"Content-Type": "application/json"}) as r:
            r.raise_for_status()
            return response_of(json.loads(await r.read()))

    async def stream(self):
        n = 0
        async with self.session.post(self.url + "/chat/completions", data=json.dumps(body(True)),
                                     headers={"Content-Type": "application/json"}) as r:
            r.raise_for_status()
            async for raw in r.content:
                line = raw.decode("utf-8").rstrip("\r\n")
                if line.startswith("data: "):
                    data = line[6:]
                    if data == "[DONE]":
                        break
                    chunk_of(json.loads(data))
                    n += 1
        return n

    async def close(self):
        await self.session.close()


CLIENTS = {"drova": Drova, "httpx": Httpx, "aiohttp": Aiohttp}


async def run_workload(client, kind, total, concurrency):
    call = client.chat if kind == "chat" else client.stream
    remaining = total
    results = []

    async def worker():
        nonlocal remaining
        while remaining > 0:
            remaining -= 1
            results.append(await call())

    await asyncio.gather(*[worker() for _ in range(min(concurrency, total))])
    return results


def measure(cls, url, kind, total, concurrency, chunks):
    async def main():
        client = cls(url, concurrency)
        await run_workload(client, kind, min(total, 2 * concurrency) // (10 if kind == "stream" else 1) or 1,
                           concurrency)  # warm up: connections open
        gc.collect()
        wall0, cpu0 = time.perf_counter(), time.process_time()
        results = await run_workload(client, kind, total, concurrency)
        wall, cpu = time.perf_counter() - wall0, time.process_time() - cpu0
        await client.close()
        if kind == "stream":
            assert all(r == chunks for r in results), (cls.name, set(results))
        else:
            assert len(results) == total
        return wall, cpu

    return asyncio.run(main())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--chats", type=int, default=3000)
    parser.add_argument("--streams", type=int, default=300)
    parser.add_argument("--chunks", type=int, default=200)
    parser.add_argument("--one-body", action="store_true", help="send each stream's events in one write")
    parser.add_argument("--only", default="drova,httpx,aiohttp")
    parser.add_argument("--repeat", type=int, default=3,
                        help="rounds per figure, clients interleaved; the least wall and CPU are kept")
    args = parser.parse_args()
    names = [n for n in args.only.split(",") if n]

    with FakeServer() as fake:
        fake.script("/v1/chat/completions", [{"json": chat_answer()}], method="*", repeat_last=True)
        chat_url = fake.url("/v1")
        with FakeServer() as stream_fake:
            stream_fake.script("/v1/chat/completions", [stream_step(args.chunks, args.one_body)], repeat_last=True)
            stream_url = stream_fake.url("/v1")
            rows = []
            for kind, total in (("chat", args.chats), ("stream", args.streams)):
                for concurrency in (1, 256):
                    n = total if concurrency > 1 else max(1, total // 5)
                    figures = {}
                    for _ in range(args.repeat):
                        for name in names:
                            url = chat_url if kind == "chat" else stream_url
                            wall, cpu = measure(CLIENTS[name], url, kind, n, concurrency, args.chunks)
                            best = figures.get(name, (wall, cpu))
                            figures[name] = (min(best[0], wall), min(best[1], cpu))
                            # The request logs grow with every request; reset forgets the scripts too.
                            for server in (fake, stream_fake):
                                server.reset()
                            fake.script("/v1/chat/completions", [{"json": chat_answer()}], repeat_last=True)
                            stream_fake.script("/v1/chat/completions", [stream_step(args.chunks, args.one_body)],
                                               repeat_last=True)
                    rows.append((kind, concurrency, n, figures))
    report(rows, args.chunks)


def report(rows, chunks):
    print(f"{'workload':<22}{'client':<9}{'wall s':>9}{'CPU us/req':>12}{'chunks/s wall':>15}{'chunks/CPU s':>14}"
          f"{'CPU vs drova':>14}{'wall vs drova':>15}")
    for kind, concurrency, n, figures in rows:
        label = f"{n} {kind}s @{concurrency}"
        base = figures.get("drova")
        for name, (wall, cpu) in figures.items():
            per_req = cpu / n * 1e6
            rate = f"{n * chunks / wall:>15.0f}" if kind == "stream" else f"{'':>15}"
            cpu_rate = f"{n * chunks / cpu:>14.0f}" if kind == "stream" else f"{'':>14}"
            if base and name != "drova":
                ratio = f"{base[1] / cpu:>13.2f}x{base[0] / wall:>14.2f}x"
            else:
                ratio = f"{'':>14}{'':>15}"
            print(f"{label:<22}{name:<9}{wall:>9.3f}{per_req:>12.1f}{rate}{cpu_rate}{ratio}")
        print()
    print("ratios are drova / other: CPU per request (lower is better) and wall time (lower is better)")


if __name__ == "__main__":
    main()
