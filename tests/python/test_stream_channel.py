"""Streams as asynchronous iterators, through the pilot client's scripted streams.

A pilot stream's script (tests/python/pilot/pilot_client.cpp) is a list of
steps joined by '|': "c:TEXT" a chunk, "n:COUNT" chunks "0".."COUNT-1",
"e:KIND" an error item, "s:SECONDS" a pause, "throw" a fault of the stream.
`bridge_stats()["pulled"]` counts chunks the pump took from the stream and
`["streams_open"]` the streams not yet closed.
"""

import asyncio
import gc
import threading
import time
import weakref

import pytest

from test_bridge_frame import Call, no_clients_left, p, run, settle, stats, wait_until


def client():
    return p.make_client()


async def drain(iterator):
    """Every outcome of the iterator: chunk texts, exception class names, then "END"."""
    out = []
    while True:
        try:
            chunk = await iterator.__anext__()
        except StopAsyncIteration:
            out.append("END")
            return out
        except Exception as e:  # noqa: BLE001 - the class is the outcome
            out.append(type(e).__name__)
        else:
            out.append(chunk.arguments)


@pytest.mark.parametrize("req, outcomes", [
    (Call("s", "c:a|c:b|c:c"), ["a", "b", "c", "END"]),
    (Call("s", ""), ["END"]),
    (Call("s", "c:a|e:streaming|c:b|e:rate|e:rate"), ["a", "StreamingError", "b", "RateLimitedError",
                                                     "RateLimitedError", "END"]),
    (Call("s", "c:a|s:0.02|c:b|s:0.02|c:c"), ["a", "b", "c", "END"]),
    (Call("open-error:auth", ""), ["AuthenticationError", "END"]),
    # Faults of the stream or of opening end with an error, never a plain end.
    (Call("s", "c:a|c:b|throw|c:never"), ["a", "b", "InternalError", "END"]),
    (Call("open-throw", ""), ["InternalError", "END"]),
])
def test_items_arrive_in_order_and_the_end_repeats(req, outcomes):
    async def main():
        it = client().stream(req)
        got = await drain(it)
        for _ in range(2):
            with pytest.raises(StopAsyncIteration) as info:
                await it.__anext__()
            assert info.value.args == ()
        return got

    assert run(main()) == outcomes


def test_a_fault_is_an_internal_error_with_its_text():
    async def main():
        it = client().stream(Call("s", "c:a|throw"))
        assert (await it.__anext__()).arguments == "a"
        with pytest.raises(Exception) as info:
            await it.__anext__()
        return info.value

    error = run(main())
    assert type(error).__name__ == "InternalError"
    assert error.args == ("internal error: stream failed: pilot stream threw", 0, False, "InternalError")


def test_async_for_and_aiter():
    async def main():
        it = client().stream(Call("s", "n:100"))
        assert it.__aiter__() is it
        return [chunk.arguments async for chunk in it]

    assert run(main()) == [str(i) for i in range(100)]


def test_the_stream_starts_without_a_loop_and_iterates_later():
    before = stats()["pulled"]
    it = client().stream(Call("s", "n:5"))
    assert wait_until(lambda: stats()["pulled"] - before == 5)
    with pytest.raises(RuntimeError, match="no running event loop"):
        it.__anext__()
    assert run(drain(it)) == ["0", "1", "2", "3", "4", "END"]


def test_pending_nexts_get_distinct_items_in_call_order():
    async def main():
        it = client().stream(Call("s", "s:0.05|n:6"))
        first = await asyncio.gather(*[it.__anext__() for _ in range(3)])
        rest = await asyncio.gather(*[it.__anext__() for _ in range(4)], return_exceptions=True)
        return [c.arguments for c in first], [type(r).__name__ if isinstance(r, BaseException) else r.arguments
                                              for r in rest]

    assert run(main()) == (["0", "1", "2"], ["3", "4", "5", "StopAsyncIteration"])


def test_cancelled_nexts_lose_no_item():
    async def main():
        it = client().stream(Call("s", "c:a|s:0.05|c:b|s:0.05|c:c|s:0.05|c:d"))
        got = []
        while True:
            try:
                chunk = await asyncio.wait_for(it.__anext__(), 0.01)
            except asyncio.TimeoutError:
                continue
            except StopAsyncIteration:
                return got
            got.append(chunk.arguments)

    assert run(main()) == ["a", "b", "c", "d"]


def test_a_next_cancelled_after_its_item_arrived_hands_the_item_on():
    async def main():
        it = client().stream(Call("s", "s:0.05|c:a|c:b"))
        first = it.__anext__()
        # Block the loop (not the lock): the item reaches the channel and the
        # wake-up is queued on the loop before the loop can run it.
        time.sleep(0.3)
        first.cancel()
        rest = await drain(it)
        assert first.cancelled()
        return rest

    assert run(main()) == ["a", "b", "END"]


def test_a_slow_consumer_keeps_the_stream_bounded():
    async def main():
        before = stats()["pulled"]
        it = client().stream(Call("s", "n:2000"))
        await asyncio.sleep(0.2)
        # Nobody reads: 32 queued, one held by the pump.
        assert stats()["pulled"] - before <= 33
        taken = 0
        async for _ in it:
            taken += 1
            if taken % 100 == 0:
                await asyncio.sleep(0.01)
                assert stats()["pulled"] - before - taken <= 33
        assert taken == 2000

    run(main())


@pytest.mark.parametrize("script", ["n:100000", "c:a|s:30|c:b"])
def test_dropping_the_iterator_closes_the_stream(script):
    async def main():
        base = stats()["streams_open"]
        it = client().stream(Call("s", script))
        assert (await it.__anext__()).arguments in ("0", "a")
        assert stats()["streams_open"] == base + 1
        del it
        gc.collect()
        assert await settle(lambda: stats()["streams_open"] == base)

    run(main())


def test_never_iterating_then_dropping_closes_the_stream():
    base = stats()["streams_open"]
    it = client().stream(Call("s", "n:100000"))
    assert wait_until(lambda: stats()["streams_open"] == base + 1)
    del it
    assert wait_until(lambda: stats()["streams_open"] == base)


def test_a_pending_next_keeps_the_stream_after_the_iterator_is_gone():
    async def main():
        it = client().stream(Call("s", "s:0.1|c:late"))
        future = it.__anext__()
        del it
        gc.collect()
        return (await future).arguments

    assert run(main()) == "late"


def test_the_iterator_works_from_a_loop_on_another_thread():
    it = client().stream(Call("s", "n:3|e:streaming"))
    result = []
    worker = threading.Thread(target=lambda: result.append(asyncio.run(drain(it))))
    worker.start()
    worker.join()
    assert result == [["0", "1", "2", "StreamingError", "END"]]


def test_streams_leak_no_futures_loops_or_clients():
    refs = []

    async def main():
        refs.append(weakref.ref(asyncio.get_running_loop()))
        it = client().stream(Call("s", "n:50|e:streaming|c:x"))
        while True:
            future = it.__anext__()
            refs.append(weakref.ref(future))
            try:
                await future
            except StopAsyncIteration:
                break
            except Exception:
                pass
            del future
        waiting = client().stream(Call("s", "s:10"))
        pending = waiting.__anext__()
        refs.append(weakref.ref(pending))
        pending.cancel()
        del pending, waiting

    for _ in range(3):
        run(main())
    assert wait_until(lambda: gc.collect() >= 0 and all(r() is None for r in refs))
    no_clients_left()
    assert wait_until(lambda: stats()["streams_open"] == 0)
    assert stats()["parked_releases"] == 0
