"""DefaultClient end to end against the fake provider: construction, chat and
embed results, every exception class with its four arguments, concurrency,
cancellation, thread binding and references."""

import asyncio
import gc
import json
import socket
import sys
import threading
import time
import weakref

import pytest

import drova_llm._internal_bindings as m

USER = m.Message({"role": "user", "content": "echo: hi there"})


def chat_request(model="gpt-4o", **kw):
    return m.ChatCompletionRequest(model=model, messages=[USER], **kw)


def client_for(fake, **kw):
    return m.create_client("sk-test", base_url=fake.url("/v1"), **kw)


def sent_bodies(fake, path="/v1/chat/completions"):
    import base64
    return [json.loads(base64.b64decode(r["body_b64"]) or b"null") for r in fake.requests(path)]


def run(coro):
    return asyncio.run(coro)


def call(method, *args):
    """Runs method(*args) in a fresh loop and awaits it: the result or its outcome."""
    async def main():
        return await outcome(method(*args))
    return asyncio.run(main())


async def outcome(awaitable):
    """The result, or (exception class name, args)."""
    try:
        return await awaitable
    except Exception as e:  # noqa: BLE001 - the class is the outcome
        return type(e).__name__, e.args


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def error_step(status, message="nope", **extra):
    return {"status": status, "json": {"error": {"message": message, "type": "x"}}, **extra}


# --- construction -------------------------------------------------------------


def test_module_functions_and_classes():
    assert m.create_client.__text_signature__ == "(api_key, base_url=None, timeout_secs=None, max_retries=None, model_hint=None)"
    assert m.create_client_from_json.__text_signature__ == "(json)"
    for f in (m.create_client, m.create_client_from_json, m.ensure_crypto_provider, m.init_async_runtime):
        assert f.__module__ == "_internal_bindings"
    assert m.ensure_crypto_provider() is None and m.ensure_crypto_provider() is None
    assert m.init_async_runtime() is None
    assert m.DefaultClient.__module__ == "builtins"
    with pytest.raises(TypeError):
        m.DefaultClient()
    c = m.create_client("sk", base_url="http://127.0.0.1:9")
    assert [c.chat.__text_signature__, c.chat_stream.__text_signature__, c.embed.__text_signature__] == [
        "($self, req)"] * 3
    assert c.chat.__doc__ is None
    it = c.chat_stream(chat_request())
    assert type(it).__name__ == "ChatStreamIterator" and not hasattr(m, "ChatStreamIterator")
    with pytest.raises(TypeError):
        type(it)()


@pytest.mark.parametrize("kwargs, error, message", [
    ({"api_key": None}, TypeError, "argument 'api_key': 'None' is not an instance of 'str'"),
    ({"api_key": "k", "base_url": 5}, TypeError, "argument 'base_url': 'int' object is not an instance of 'str'"),
    ({"api_key": "k", "timeout_secs": 1.5}, TypeError, "argument 'timeout_secs': "),
    ({"api_key": "k", "timeout_secs": -1}, OverflowError, ""),
    ({"api_key": "k", "timeout_secs": 2 ** 64}, OverflowError, ""),
    ({"api_key": "k", "max_retries": 2 ** 32}, OverflowError, "out of range integral type conversion attempted"),
    ({"api_key": "k", "max_retries": -1}, OverflowError, "out of range integral type conversion attempted"),
    ({"api_key": "k", "model_hint": b"x"}, TypeError, "argument 'model_hint': "),
    ({}, TypeError, "create_client() missing 1 required positional argument: 'api_key'"),
    ({"api_key": "k", "colour": 1}, TypeError, "create_client() got an unexpected keyword argument 'colour'"),
])
def test_create_client_argument_errors(kwargs, error, message):
    with pytest.raises(error) as info:
        m.create_client(**kwargs)
    assert type(info.value) is error and str(info.value).startswith(message)


def test_create_client_accepts_none_and_index_values():
    class Index:
        def __index__(self):
            return 3

    m.create_client("k", None, None, None, None)
    m.create_client("k", base_url="http://127.0.0.1:9/", timeout_secs=Index(), max_retries=True, model_hint="gpt-4o")
    m.create_client("k", timeout_secs=0, max_retries=0)


def test_create_client_without_a_key_reads_the_environment(monkeypatch):
    monkeypatch.delenv("OPENAI_API_KEY", raising=False)
    with pytest.raises(RuntimeError) as info:
        m.create_client("")
    assert "OPENAI_API_KEY" in str(info.value) and str(info.value).startswith("authentication failed: ")
    monkeypatch.setenv("OPENAI_API_KEY", "sk-from-env")
    m.create_client("")


def test_create_client_from_json(fake):
    with pytest.raises(RuntimeError) as info:
        m.create_client_from_json("not json")
    assert str(info.value).startswith("bad request: invalid client config JSON: ")
    with pytest.raises(TypeError, match="argument 'json'"):
        m.create_client_from_json(None)
    c = m.create_client_from_json(json.dumps({"api_key": "sk-json", "base_url": fake.url("/v1")}))
    response = call(c.chat, chat_request())
    assert response.choices[0].message.content == "hi there"
    assert fake.requests()[0]["headers"]


# --- results ------------------------------------------------------------------


def test_chat_returns_the_response_and_sends_the_request(fake):
    async def main():
        c = client_for(fake)
        by_position = await c.chat(chat_request(temperature=0.5))
        by_keyword = await c.chat(req=chat_request(max_tokens=7))
        return by_position, by_keyword

    response, _ = run(main())
    assert response.id == "chatcmpl-fake0001" and response.model == "gpt-4o"
    assert response.choices[0].message.content == "hi there"
    assert response.choices[0].finish_reason == m.FinishReason.STOP
    assert response.usage.total_tokens == response.usage.prompt_tokens + response.usage.completion_tokens
    first, second = sent_bodies(fake)
    assert first["model"] == "gpt-4o" and first["stream"] is False and first["temperature"] == 0.5
    assert first["messages"] == [{"role": "user", "content": "echo: hi there"}]
    assert second["max_tokens"] == 7
    headers = dict((k.lower(), v) for k, v in fake.requests()[0]["headers"])
    assert headers["authorization"] == "Bearer sk-test"


def test_embed_returns_the_response(fake):
    async def main():
        c = client_for(fake)
        return await c.embed(m.EmbeddingRequest(model="text-embedding-3-small", input=m.EmbeddingInput(["a", "b"]),
                                                dimensions=4))

    response = run(main())
    assert [len(d.embedding) for d in response.data] == [4, 4] and [d.index for d in response.data] == [0, 1]
    assert response.usage is not None and response.model == "text-embedding-3-small"
    assert sent_bodies(fake, "/v1/embeddings")[0] == {"model": "text-embedding-3-small", "input": ["a", "b"],
                                                      "dimensions": 4}


def test_requests_refused_at_the_call_send_nothing(fake):
    async def main():
        c = client_for(fake)
        with pytest.raises(TypeError, match="argument 'req': 'EmbeddingRequest' object is not an instance of "
                                            "'ChatCompletionRequest'"):
            c.chat(m.EmbeddingRequest())
        with pytest.raises(TypeError, match="argument 'req': 'ChatCompletionRequest' object is not an instance of "
                                            "'EmbeddingRequest'"):
            c.embed(chat_request())
        with pytest.raises(TypeError, match="DefaultClient.embed\\(\\) missing 1 required positional argument"):
            c.embed()
        with pytest.raises(ValueError, match="invalid JSON in extra_body: "):
            c.chat(chat_request(extra_body="{nope"))
        with pytest.raises(ValueError, match=r"invalid JSON in tools\[0\].function.parameters: "):
            c.chat(chat_request(tools=[m.ChatCompletionTool(m.ToolType.FUNCTION, m.FunctionDefinition("f", parameters="["))]))
        await asyncio.sleep(0.05)

    run(main())
    with pytest.raises(RuntimeError, match="no running event loop"):
        client_for(fake).chat(chat_request())
    assert fake.requests() == []


# --- failures -------------------------------------------------------------------


@pytest.mark.parametrize("steps, kwargs, expected", [
    ([error_step(401)], {}, ("AuthenticationError", ("authentication failed: nope", 401, False, "Authentication"))),
    ([error_step(403)], {}, ("AuthenticationError", ("authentication failed: nope", 403, False, "Authentication"))),
    ([error_step(404)], {}, ("NotFoundError", ("not found: nope", 404, False, "NotFound"))),
    ([error_step(408)], {"max_retries": 0}, ("DrovaLlmTimeoutError", ("request timeout", 408, True, "Timeout"))),
    ([error_step(429, "slow down", headers={"Retry-After": "7"})], {"max_retries": 0},
     ("RateLimitedError", ("rate limited: slow down", 429, True, "RateLimited"))),
    ([error_step(400, "This model's maximum context length is 10 tokens")], {},
     ("ContextWindowExceededError", ("context window exceeded: This model's maximum context length is 10 tokens",
                                     400, False, "ContextWindowExceeded"))),
    ([{"status": 200, "json": {"choices": 5}}], {},
     ("SerializationError", ("serialization error: invalid type: integer `5`, expected a sequence", 0, False,
                             "Serialization"))),
    # A body that is not JSON at all fails while reading it: a network error.
    ([{"status": 200, "body": "{not json"}], {}, ("DrovaLlmError", ("error decoding response body", 0, True,
                                                                   "Network"))),
], ids=["401", "403", "404", "408", "429", "context", "wrong-shape", "not-json"])
def test_failures_raise_the_mapped_exception(fake, steps, kwargs, expected):
    fake.script("/v1/chat/completions", steps)
    assert call(client_for(fake, **kwargs).chat, chat_request()) == expected
    assert len(fake.requests()) == 1


@pytest.mark.parametrize("status, expected", [
    (500, ("ServerError", ("server error: broken", 500, True, "ServerError"))),
    (503, ("ServiceUnavailableError", ("service unavailable: broken", 503, True, "ServiceUnavailable"))),
])
def test_server_errors_are_raised_after_the_retries(fake, status, expected):
    fake.script("/v1/chat/completions", [error_step(status, "broken", headers={"Retry-After": "0"})],
                repeat_last=True)
    assert call(client_for(fake, max_retries=2).chat, chat_request()) == expected
    assert len(fake.requests()) == 3


def test_a_retry_that_succeeds_returns_the_answer(fake):
    fake.script("/v1/chat/completions", [error_step(503, headers={"Retry-After": "0"})])
    response = call(client_for(fake, max_retries=1).chat, chat_request())
    assert response.choices[0].message.content == "hi there" and len(fake.requests()) == 2


def test_transport_failures_are_network_errors(fake):
    url = f"http://127.0.0.1:{free_port()}/v1"
    name, args = call(m.create_client("sk", base_url=url).chat, chat_request())
    assert (name, args[1:]) == ("DrovaLlmError", (0, True, "Network")) and url in args[0]
    fake.script("/v1/chat/completions", [{"delay": 3, "json": {}}])
    name, args = call(client_for(fake, timeout_secs=1).chat, chat_request())
    assert (name, args[1:]) == ("DrovaLlmError", (0, True, "Network"))


def test_an_empty_model_fails_before_anything_is_sent(fake):
    result = call(client_for(fake).chat, chat_request(model=""))
    assert result == ("BadRequestError", ("bad request: model must not be empty", 400, False, "BadRequest"))
    result = call(client_for(fake).embed, m.EmbeddingRequest(model="", input=m.EmbeddingInput("x")))
    assert result[0] == "BadRequestError"
    assert fake.requests() == []


# --- concurrency and cancellation ----------------------------------------------------


def test_a_thousand_concurrent_chats(fake):
    async def main():
        c = client_for(fake)
        reqs = [m.ChatCompletionRequest(model="gpt-4o", messages=[m.Message({"role": "user", "content": f"echo: {i}"})])
                for i in range(1000)]
        return await asyncio.gather(*[c.chat(r) for r in reqs])

    responses = run(main())
    assert [r.choices[0].message.content for r in responses] == [str(i) for i in range(1000)]
    assert len(fake.requests()) == 1000


def test_cancelling_during_a_retry_wait_sends_no_further_request(fake):
    fake.script("/v1/chat/completions", [error_step(429, "wait", headers={"Retry-After": "30"})], repeat_last=True)

    async def main():
        future = client_for(fake, max_retries=3).chat(chat_request())
        assert await asyncio.to_thread(fake.wait_for, lambda reqs: len(reqs) == 1)
        await asyncio.sleep(0.2)  # now waiting for the retry
        future.cancel()
        await asyncio.sleep(1.5)
        assert future.cancelled()

    run(main())
    assert len(fake.requests()) == 1


def test_cancelling_in_flight_abandons_the_exchange(fake):
    fake.script("/v1/chat/completions", [{"delay": 30, "json": {}}])

    async def main():
        future = client_for(fake).chat(chat_request())
        assert await asyncio.to_thread(fake.wait_for, lambda reqs: len(reqs) == 1)
        future.cancel()
        await asyncio.sleep(0)
        assert await asyncio.to_thread(fake.wait_for, lambda reqs: reqs[0].get("disconnected"))

    run(main())


def test_cancelling_after_completion_sets_nothing(fake):
    errors = []

    async def main():
        asyncio.get_running_loop().set_exception_handler(lambda loop, ctx: errors.append(ctx))
        future = client_for(fake).chat(chat_request())
        time.sleep(0.5)  # the answer arrives; its completion waits for the loop
        assert len(fake.requests()) == 1 and not future.done()
        future.cancel()
        await asyncio.sleep(0.05)
        assert future.cancelled()

    run(main())
    assert errors == []


def test_the_client_dropped_mid_flight_still_completes_the_call(fake):
    fake.script("/v1/chat/completions", [{"delay": 0.2, "json": json.loads(json.dumps(FAKE_RESPONSE))}])

    async def main():
        c = client_for(fake)
        future = c.chat(chat_request())
        assert sys.getrefcount(c) == 2  # the call keeps the native client, not the object
        del c
        gc.collect()
        return await future

    assert run(main()).id == "scripted"


FAKE_RESPONSE = {"id": "scripted", "object": "chat.completion", "created": 1, "model": "gpt-4o",
                 "choices": [{"index": 0, "message": {"role": "assistant", "content": "ok"}, "finish_reason": "stop"}]}


# --- thread binding and references ------------------------------------------------


def test_a_client_used_from_another_thread_raises_the_binding_fault(fake):
    made = []
    worker = threading.Thread(target=lambda: made.append(client_for(fake)))
    worker.start()
    worker.join()
    c = made.pop()

    async def main():
        for method in (lambda: c.chat(chat_request()), lambda: c.embed(m.EmbeddingRequest()),
                     lambda: c.chat_stream(chat_request())):
            with pytest.raises(BaseException) as info:
                method()
            assert not isinstance(info.value, Exception)
            assert "_internal_bindings::DefaultClient is unsendable, but sent to another thread" in str(info.value)

    run(main())
    unraisable = []
    old = sys.unraisablehook
    sys.unraisablehook = unraisable.append
    try:
        box = [c]
        del c
        dropper = threading.Thread(target=box.clear)
        dropper.start()
        dropper.join()
    finally:
        sys.unraisablehook = old
    assert unraisable == []


def test_no_futures_loops_or_requests_are_leaked(fake):
    refs = []
    req = chat_request()
    count = sys.getrefcount(req)

    async def main():
        refs.append(weakref.ref(asyncio.get_running_loop()))
        c = client_for(fake)
        futures = [c.chat(req) for _ in range(20)]
        refs.extend(weakref.ref(f) for f in futures)
        await asyncio.gather(*futures)
        del futures
        failing = c.chat(chat_request(model=""))
        refs.append(weakref.ref(failing))
        await outcome(failing)
        del failing
        cancelled = c.chat(req)
        refs.append(weakref.ref(cancelled))
        cancelled.cancel()
        del cancelled

    for _ in range(2):
        run(main())
    end = time.monotonic() + 5
    while time.monotonic() < end and not all(r() is None for r in refs):
        gc.collect()
        time.sleep(0.01)
    assert all(r() is None for r in refs)
    assert sys.getrefcount(req) == count


# --- process exit ---------------------------------------------------------------


@pytest.mark.parametrize("body", [
    """
    async def main():
        c = m.create_client("sk", base_url=URL)
        futures = [c.chat(REQ) for _ in range(200)]
        streams = [c.chat_stream(REQ) for _ in range(20)]
        pending = [s.__anext__() for s in streams]
        await asyncio.sleep(0.05)
    asyncio.run(main())
    """,
    """
    import threading
    def serve():
        async def main():
            c = m.create_client("sk", base_url=URL)
            while True:
                await asyncio.gather(*[c.chat(REQ) for _ in range(100)])
        asyncio.run(main())
    threading.Thread(target=serve, daemon=True).start()
    import time; time.sleep(0.3)
    """,
], ids=["in-flight", "daemon-loop"])
def test_exiting_with_requests_in_flight_is_clean(fake, body):
    import subprocess
    import textwrap
    fake.script("/v1/chat/completions", [{"delay": 0.2, "json": FAKE_RESPONSE}], repeat_last=True)
    code = textwrap.dedent(f"""
        import asyncio
        import drova_llm._internal_bindings as m
        URL = {fake.url('/v1')!r}
        REQ = m.ChatCompletionRequest(model="gpt-4o", messages=[m.Message({{"role": "user", "content": "hi"}})])
    """) + textwrap.dedent(body)
    for _ in range(3):
        done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=30)
        assert done.returncode == 0, done.stderr
        errors = [line for line in done.stderr.splitlines() if line and not line.startswith((" ", "Traceback"))]
        assert set(errors) <= {"RuntimeError: Event loop is closed"}, done.stderr
