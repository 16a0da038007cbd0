"""chat_stream and ChatStreamIterator end to end against the fake provider."""

import asyncio
import gc
import json
import os
import threading
import time

import pytest

import drova_llm._internal_bindings as m
from test_client_chat import chat_request, client_for, run


def chunk(text):
    return json.dumps({"id": "c1", "object": "chat.completion.chunk", "created": 1, "model": "gpt-4o",
                       "choices": [{"index": 0, "delta": {"content": text}, "finish_reason": None}]})


async def drain(iterator):
    """Chunk texts, exception (class, args) and finally "END"."""
    out = []
    while True:
        try:
            item = await iterator.__anext__()
        except StopAsyncIteration:
            out.append("END")
            return out
        except Exception as e:  # noqa: BLE001 - the class is the outcome
            out.append((type(e).__name__, e.args))
        else:
            out.append(item.choices[0].delta.content if item.choices else "usage")


def stream_of(fake, step=None, req=None, **kw):
    if step is not None:
        fake.script("/v1/chat/completions", [step])
    return client_for(fake, **kw).chat_stream(req or chat_request())


def test_the_fake_answer_streams_word_by_word(fake):
    async def main():
        it = stream_of(fake, req=chat_request(stream_options=m.StreamOptions(include_usage=True)))
        return await drain(it)

    assert run(main()) == ["", "hi", " there", None, "usage", "END"]
    body = json.loads(__import__("base64").b64decode(fake.requests()[0]["body_b64"]))
    assert body["stream"] is True


@pytest.mark.parametrize("step, outcomes", [
    ({"sse": [chunk("a"), chunk("b"), chunk("c")], "sse_done": True}, ["a", "b", "c", "END"]),
    # No [DONE], but a clean end of the body.
    ({"sse": [chunk("a")]}, ["a", "END"]),
    ({"sse": [], "sse_done": True}, ["END"]),
    # An event that does not parse is an error item; the chunks after it follow.
    ({"sse": [chunk("a"), "{bad", chunk("b")], "sse_done": True},
     ["a", ("StreamingError", ("streaming error: failed to parse SSE data: key must be a string at line 1 column 2",
                               0, False, "Streaming")), "b", "END"]),
    # A body cut off before its end: the chunks, then the network error.
    ({"sse": [chunk("a"), chunk("b")], "cut_after": 10},
     ["a", "b", ("DrovaLlmError", ("request or response body error", 0, True, "Network")), "END"]),
    # Text that is not UTF-8 ends the stream after its error item.
    ({"chunks": [{"data": "data: " + chunk("a") + "\n\n"}, {"b64": "ZGF0YTogIv8iCgo="},
                 {"data": "data: " + chunk("b") + "\n\n"}]},
     ["a", "StreamingError", "END"]),
], ids=["done", "no-done", "empty", "bad-event", "cut", "invalid-utf8"])
def test_stream_items_in_order(fake, step, outcomes):
    got = run(drain(stream_of(fake, step)))
    if outcomes[-2:-1] == ["StreamingError"]:
        got = [g if not isinstance(g, tuple) else g[0] for g in got]
    assert got == outcomes


@pytest.mark.parametrize("step, req, expected", [
    ({"status": 401, "json": {"error": {"message": "no key"}}}, None,
     ("AuthenticationError", ("authentication failed: no key", 401, False, "Authentication"))),
    (None, chat_request(model=""), ("BadRequestError", ("bad request: model must not be empty", 400, False,
                                                        "BadRequest"))),
])
def test_a_stream_that_cannot_open_gives_one_error_then_the_end(fake, step, req, expected):
    assert run(drain(stream_of(fake, step, req=req))) == [expected, "END"]


def test_the_exchange_starts_before_iteration_and_without_a_loop(fake):
    it = stream_of(fake, {"sse": [chunk("a"), chunk("b")], "sse_done": True})
    assert fake.wait_for(lambda reqs: len(reqs) == 1)
    with pytest.raises(RuntimeError, match="no running event loop"):
        it.__anext__()

    async def main():
        got = await drain(it)
        for _ in range(2):
            with pytest.raises(StopAsyncIteration):
                await it.__anext__()
        return got

    assert run(main()) == ["a", "b", "END"]


def test_async_for_and_gathered_nexts(fake):
    async def main():
        it = stream_of(fake, {"sse": [chunk(str(i)) for i in range(6)], "sse_done": True})
        assert it.__aiter__() is it
        pair = await asyncio.gather(it.__anext__(), it.__anext__())
        rest = [c.choices[0].delta.content async for c in it]
        return [c.choices[0].delta.content for c in pair], rest

    assert run(main()) == (["0", "1"], ["2", "3", "4", "5"])


def test_a_dropped_iterator_closes_the_connection(fake):
    async def main():
        it = stream_of(fake, {"sse": [chunk(str(i)) for i in range(10000)], "sse_delay": 0.01})
        assert (await it.__anext__()).choices[0].delta.content == "0"
        del it
        gc.collect()
        assert await asyncio.to_thread(fake.wait_for, lambda reqs: reqs and reqs[0].get("disconnected"))

    run(main())


def test_leaving_an_async_for_early_closes_the_connection(fake):
    async def main():
        async def first_two():
            out = []
            async for c in stream_of(fake, {"sse": [chunk(str(i)) for i in range(10000)], "sse_delay": 0.01}):
                out.append(c.choices[0].delta.content)
                if len(out) == 2:
                    break
            return out

        assert await first_two() == ["0", "1"]
        gc.collect()
        assert await asyncio.to_thread(fake.wait_for, lambda reqs: reqs and reqs[0].get("disconnected"))

    run(main())


def rss_bytes():
    with open(f"/proc/{os.getpid()}/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_a_slow_consumer_keeps_memory_bounded(fake):
    words = 100000

    async def main():
        # The fake streams one chunk per word: about 20 MB of events, written
        # as fast as the connection takes them.
        req = m.ChatCompletionRequest(model="gpt-4o", messages=[
            m.Message({"role": "user", "content": "echo: " + " ".join(["w"] * words)})])
        it = stream_of(fake, req=req)
        await it.__anext__()
        before = rss_bytes()
        await asyncio.sleep(1.0)
        grown = rss_bytes() - before
        taken = 1
        async for _ in it:
            taken += 1
        return grown, taken

    grown, taken = run(main())
    assert taken == words + 2  # the role chunk, the words, the finish chunk
    assert grown < 8 * 1024 * 1024, grown


def test_cancelled_nexts_lose_no_chunk(fake):
    async def main():
        it = stream_of(fake, {"sse": [chunk(str(i)) for i in range(8)], "sse_delay": 0.03, "sse_done": True})
        got = []
        while True:
            try:
                item = await asyncio.wait_for(it.__anext__(), 0.01)
            except asyncio.TimeoutError:
                continue
            except StopAsyncIteration:
                return got
            got.append(item.choices[0].delta.content)

    assert run(main()) == [str(i) for i in range(8)]


def test_the_iterator_can_be_iterated_on_another_thread(fake):
    it = stream_of(fake, {"sse": [chunk("a"), chunk("b")], "sse_done": True})
    result = []
    worker = threading.Thread(target=lambda: result.append(asyncio.run(drain(it))))
    worker.start()
    worker.join()
    assert result == [["a", "b", "END"]]


def test_the_stream_outlives_its_client(fake):
    async def main():
        c = client_for(fake)
        it = c.chat_stream(chat_request())
        del c
        gc.collect()
        return await drain(it)

    assert run(main()) == ["", "hi", " there", None, "END"]
