"""The request-method frame and the event-loop bridge, through the pilot client.

`PilotClient` (tests/python/pilot/pilot_client.cpp) is declared like the
module's client class: rows of awaitable methods over scripted coroutines on
the runtime, and a streaming method over scripted item streams. Its
`bridge_stats()` counters show from the native side what the tasks did.
"""

import asyncio
import gc
import os
import pathlib
import subprocess
import sys
import textwrap
import threading
import time
import weakref

import pytest

PILOT_DIR = pathlib.Path(
    os.environ.get("DROVA_BUILD_DIR", pathlib.Path(__file__).resolve().parents[2] / "build" / "dev")
) / "tests" / "python"
sys.path.insert(0, str(PILOT_DIR))
import _drova_pilot as p  # noqa: E402

Call = p.PilotCall
def _panic_class():
    try:
        p.throw_cpp("x")
    except BaseException as e:  # noqa: BLE001 - the panic class is what we want
        return type(e)


PanicException = _panic_class()


def stats():
    return p.bridge_stats()


def no_clients_left():
    """Waits until earlier tests' clients are collected and released."""
    assert wait_until(lambda: gc.collect() >= 0 and stats()["backends"] == 0)


def run(coro):
    return asyncio.run(coro)


def wait_until(predicate, timeout=5.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.005)
    return predicate()


async def settle(predicate, timeout=5.0):
    """wait_until for coroutines: the loop keeps running its callbacks."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        await asyncio.sleep(0.005)
    return predicate()


def run_python(code, timeout=60):
    env = dict(os.environ, PYTHONPATH=str(PILOT_DIR))
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, capture_output=True, text=True,
                          timeout=timeout)


# --- the synchronous half -----------------------------------------------------


def test_methods_carry_their_text_signatures_alone():
    c = p.make_client()
    assert [c.wait.__text_signature__, c.query.__text_signature__, c.ping.__text_signature__,
            c.stream.__text_signature__] == ["($self, req)", "($self, query=None)", "($self)", "($self, req)"]
    assert c.wait.__doc__ is None
    with pytest.raises(TypeError):
        type(c)()


@pytest.mark.parametrize("call, message", [
    (lambda c: c.wait(), "PilotClient.wait() missing 1 required positional argument: 'req'"),
    (lambda c: c.wait(Call("ok", "0"), 1), "PilotClient.wait() takes 1 positional arguments but 2 were given"),
    (lambda c: c.wait(request=1), "PilotClient.wait() got an unexpected keyword argument 'request'"),
    (lambda c: c.wait(5), "argument 'req': 'int' object is not an instance of 'PilotCall'"),
    (lambda c: c.wait(None), "argument 'req': 'None' is not an instance of 'PilotCall'"),
    (lambda c: c.echo_id(b"x"), "argument 'item_id': 'bytes' object is not an instance of 'str'"),
    (lambda c: c.ping(None), "takes no arguments"),
    (lambda c: c.stream(None), "argument 'req': 'None' is not an instance of 'PilotCall'"),
])
def test_argument_errors_are_raised_at_the_call_and_start_nothing(call, message):
    async def main():
        before = stats()["started"]
        with pytest.raises(TypeError) as info:
            call(p.make_client())
        assert message in str(info.value)
        assert info.value.__cause__ is None
        await asyncio.sleep(0.02)
        assert stats()["started"] == before

    run(main())


def test_without_a_running_loop_the_call_raises_and_sends_nothing():
    c = p.make_client()
    req = Call("ok", "0")
    refs = sys.getrefcount(req)
    before = stats()["started"]
    with pytest.raises(RuntimeError, match="no running event loop"):
        c.wait(req)
    time.sleep(0.05)
    assert stats()["started"] == before
    assert sys.getrefcount(req) == refs
    # Argument errors come first, then the loop.
    with pytest.raises(TypeError):
        c.wait(3)


def test_arguments_by_position_keyword_optional_and_none():
    async def main():
        c = p.make_client()
        by_position = await c.wait(Call("ok", "0"))
        by_keyword = await c.wait(req=Call("ok", "0"))
        assert (by_position.name, by_keyword.name) == ("ok", "ok")
        assert (await c.echo_id("héllo")).arguments == "héllo"
        assert (await c.query()).arguments == "absent"
        assert (await c.query(None)).arguments == "absent"
        assert (await c.query(query=Call("q", ""))).arguments == "q"
        assert (await c.ping()).name == "pong"
        assert await c.bytes(Call("", "")) == b""
        assert await c.bytes(Call("", "\x00\x01")) == b"\x00\x01"

    run(main())


def test_the_request_is_copied_when_the_method_is_called():
    async def main():
        c = p.make_client()
        req = Call("ok", "0.01")
        future = c.wait(req)
        del req
        gc.collect()
        assert (await future).arguments == "0.01"

    run(main())


# --- outcomes ---------------------------------------------------------------


@pytest.mark.parametrize("spec, cls, args", [
    ("auth", "AuthenticationError", ("authentication failed: bad key", 401, False, "Authentication")),
    ("rate", "RateLimitedError", ("rate limited: slow down", 429, True, "RateLimited")),
    ("notfound", "NotFoundError", ("not found: no such thing", 404, False, "NotFound")),
    ("timeout", "DrovaLlmTimeoutError", ("request timeout", 408, True, "Timeout")),
    ("server", "ServerError", ("server error: boom", 502, True, "ServerError")),
    ("network", "DrovaLlmError", (None, 0, True, "Network")),
    ("other", "InternalError", ("internal error: other", 0, False, "InternalError")),
])
def test_failures_arrive_as_the_mapped_exception_when_awaited(spec, cls, args):
    async def main():
        future = p.make_client().wait(Call("error:" + spec, "0"))
        with pytest.raises(Exception) as info:
            await future
        return info.value

    error = run(main())
    assert type(error).__name__ == cls
    assert type(error).__bases__ == (Exception,)
    assert error.args[1:] == args[1:]
    if args[0] is not None:
        assert error.args[0] == args[0]


def test_a_task_that_faults_is_delivered_as_internal_error():
    async def main():
        with pytest.raises(Exception) as info:
            await p.make_client().wait(Call("throw", "0"))
        return info.value

    error = run(main())
    assert type(error).__name__ == "InternalError"
    assert error.args == ("internal error: task failed: pilot task threw", 0, False, "InternalError")


def test_a_thousand_concurrent_calls_complete_each_with_its_own_result():
    async def main():
        c = p.make_client()
        reqs = [Call("ok", f"0.00{i % 5}") for i in range(1000)]
        results = await asyncio.gather(*[c.wait(r) for r in reqs])
        assert [r.arguments for r in results] == [r.arguments for r in reqs]

    run(main())


def test_the_future_completes_on_the_loop_thread_with_context_none():
    async def main():
        loop = asyncio.get_running_loop()
        seen = []
        future = p.make_client().wait(Call("ok", "0"))
        future.add_done_callback(lambda f: seen.append(threading.get_ident()))
        await future
        await asyncio.sleep(0)
        assert seen == [threading.get_ident()]
        assert future.get_loop() is loop

    run(main())


# --- cancellation -------------------------------------------------------------


def test_cancelling_in_flight_stops_the_task_and_sets_nothing():
    async def main():
        before = stats()
        future = p.make_client().wait(Call("ok", "30"))
        await asyncio.sleep(0.05)
        future.cancel()
        with pytest.raises(asyncio.CancelledError):
            await future
        assert await settle(lambda: stats()["cancelled"] == before["cancelled"] + 1)
        assert stats()["finished"] == before["finished"]

    run(main())


def test_cancelling_after_completion_before_the_callback_discards_the_result():
    errors = []

    async def main():
        asyncio.get_running_loop().set_exception_handler(lambda loop, ctx: errors.append(ctx))
        future = p.make_client().wait(Call("ok", "0"))
        # Block the loop (not the lock): the task ends and its completion is
        # queued on the loop before the loop can run it.
        time.sleep(0.2)
        assert not future.done()
        future.cancel()
        await asyncio.sleep(0.05)
        assert future.cancelled()

    run(main())
    assert errors == []


def test_an_unobserved_future_still_completes():
    async def main():
        before = stats()["finished"]
        p.make_client().wait(Call("ok", "0.01"))
        await asyncio.sleep(0)
        gc.collect()
        assert await settle(lambda: stats()["finished"] == before + 1)

    run(main())


def test_the_client_dropped_mid_flight_lives_until_the_call_completes():
    async def main():
        no_clients_left()
        c = p.make_client()
        future = c.wait(Call("ok", "0.1"))
        del c
        gc.collect()
        assert stats()["backends"] == 1
        assert (await future).name == "ok"
        assert await settle(lambda: stats()["backends"] == 0)

    run(main())


# --- thread binding ------------------------------------------------------------


def test_a_client_is_bound_to_its_creating_thread():
    made = []
    worker = threading.Thread(target=lambda: made.append(p.make_client()))
    worker.start()
    worker.join()
    foreign = made.pop()

    async def main():
        for call in (lambda: foreign.wait(Call("ok", "0")), lambda: foreign.ping(),
                     lambda: foreign.stream(Call("s", "c:a"))):
            with pytest.raises(BaseException) as info:
                call()
            assert type(info.value) is PanicException and not isinstance(info.value, Exception)
            assert "_drova_pilot::PilotClient is unsendable, but sent to another thread" in str(info.value)
        # The arguments are looked at first.
        with pytest.raises(TypeError):
            foreign.wait()

    run(main())


def test_a_client_released_on_another_thread_releases_its_native_client():
    no_clients_left()
    unraisable = []
    old_hook = sys.unraisablehook
    sys.unraisablehook = unraisable.append
    try:
        box = [p.make_client()]
        assert stats()["backends"] == 1
        worker = threading.Thread(target=box.clear)
        worker.start()
        worker.join()
        assert wait_until(lambda: stats()["backends"] == 0)
    finally:
        sys.unraisablehook = old_hook
    assert unraisable == []


# --- references -----------------------------------------------------------------


def test_no_futures_loops_or_requests_are_leaked():
    loops, futures = [], []
    req = Call("ok", "0")
    refs = sys.getrefcount(req)

    async def main():
        loops.append(weakref.ref(asyncio.get_running_loop()))
        c = p.make_client()
        for spec in ("ok", "error:auth", "throw"):
            future = c.wait(Call(spec, "0"))
            futures.append(weakref.ref(future))
            try:
                await future
            except Exception:
                pass
            del future
        cancelled = c.wait(Call("ok", "10"))
        futures.append(weakref.ref(cancelled))
        cancelled.cancel()
        del cancelled
        await asyncio.gather(*[c.wait(req) for _ in range(50)])

    for _ in range(3):
        run(main())
    assert wait_until(lambda: (gc.collect() or True) and all(r() is None for r in loops + futures))
    assert sys.getrefcount(req) == refs
    assert stats()["parked_releases"] == 0


def test_references_dropped_on_native_threads_are_released_under_the_lock():
    class Probe:
        pass

    async def main():
        await p.make_client().ping()  # the bridge is in use: its release path is installed

    run(main())
    probe = Probe()
    ref = weakref.ref(probe)
    p.drop_on_native_thread(probe)
    del probe
    # Released by the blocking pool, without this thread entering the module.
    assert wait_until(lambda: ref() is None)
    assert stats()["parked_releases"] == 0


# --- process exit ------------------------------------------------------------------


@pytest.mark.parametrize("body", [
    # Requests and streams still in flight when the loop closes and the process exits.
    """
    async def main():
        c = p.make_client()
        futures = [c.wait(p.PilotCall("ok", "30")) for _ in range(50)]
        it = c.stream(p.PilotCall("s", "n:100000"))
        await it.__anext__()
        await asyncio.sleep(0.05)
    asyncio.run(main())
    """,
    # Deliveries racing interpreter finalisation.
    """
    async def main():
        c = p.make_client()
        futures = [c.wait(p.PilotCall("ok", str(i / 40000))) for i in range(2000)]
        its = [c.stream(p.PilotCall("s", "s:0.001|n:50")) for _ in range(20)]
        await asyncio.sleep(0.02)
    asyncio.run(main())
    """,
    # A loop on a daemon thread still waiting when the main thread leaves.
    """
    import threading
    def serve():
        async def main():
            c = p.make_client()
            await asyncio.gather(*[c.wait(p.PilotCall("ok", str(i / 1000))) for i in range(5000)])
        asyncio.run(main())
    threading.Thread(target=serve, daemon=True).start()
    import time; time.sleep(0.1)
    """,
], ids=["in-flight-at-exit", "deliveries-racing-finalisation", "daemon-loop"])
def test_exiting_with_work_in_flight_is_clean(body):
    code = "import asyncio, _drova_pilot as p\n" + textwrap.dedent(body)
    for _ in range(3):
        started = time.monotonic()
        done = run_python(code, timeout=30)
        assert done.returncode == 0, done.stderr
        # Deliveries to a loop that asyncio.run has closed are reported, as a
        # failed scheduling is; nothing else may be.
        errors = [line for line in done.stderr.splitlines() if line and not line.startswith(" ")
                  and not line.startswith("Traceback")]
        assert set(errors) <= {"RuntimeError: Event loop is closed"}, done.stderr
        assert time.monotonic() - started < 20
