"""Token counting from Python: `count_tokens` and `count_request_tokens` against a fake hub.

The hub runs on loopback and serves the small hand-made definitions under the
repository ids the families use; HF_ENDPOINT and HF_HUB_CACHE point at it and at
a temporary cache, so no real hub or home cache is touched. The tokenizer cache
is process-wide, so each test that needs a first load uses a family no other
test loads.
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import textwrap

import pytest

import drova_llm._internal_bindings as m

ROOT = pathlib.Path(__file__).resolve().parents[2]
FAKE_HUB = ROOT / "tests" / "fakes" / "hub" / "fake_hub.py"
DEFINITIONS = ROOT / "tests" / "core" / "tokens" / "definitions"

# The repository each family loads from.
REPO = {
    "gpt": "Xenova/gpt-4o",
    "claude": "Xenova/claude-tokenizer",
    "gemma": "Xenova/gemma-tokenizer",
    "mistral": "Xenova/mistral-tokenizer-v1",
    "command": "Xenova/c4ai-command-r-v01-tokenizer",
    "llama": "Xenova/llama3-tokenizer-new",
}
HF_VARIABLES = ("HF_ENDPOINT", "HF_HUB_CACHE", "HF_HOME", "HF_TOKEN", "HF_HUB_OFFLINE")


class FakeHub:
    def __init__(self, directory):
        self.dir = directory
        self.repos = directory / "repos"
        self.cache = directory / "cache"
        self.config = directory / "config.json"
        self.log = directory / "log.jsonl"
        self.repos.mkdir()
        self.configure()
        self.proc = subprocess.Popen(
            [sys.executable, str(FAKE_HUB), str(self.repos), str(self.config), str(self.log)],
            stdout=subprocess.PIPE, text=True,
        )
        self.endpoint = f"http://127.0.0.1:{int(self.proc.stdout.readline())}"

    def serve(self, family, definition):
        target = self.repos / REPO[family]
        target.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(DEFINITIONS / f"{definition}.json", target / "tokenizer.json")

    def configure(self, **config):
        self.config.write_text(json.dumps(config))

    def requests(self, family):
        if not self.log.exists():
            return []
        lines = [json.loads(l) for l in self.log.read_text().splitlines()]
        return [r for r in lines if r["path"].startswith(f"/{REPO[family]}/")]

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


@pytest.fixture(scope="module")
def hub(tmp_path_factory):
    hub = FakeHub(tmp_path_factory.mktemp("hub"))
    saved = {k: os.environ.get(k) for k in HF_VARIABLES}
    for k in HF_VARIABLES:
        os.environ.pop(k, None)
    os.environ["HF_ENDPOINT"] = hub.endpoint
    os.environ["HF_HUB_CACHE"] = str(hub.cache)
    # Byte-level BPE for the default family, Metaspace with a first-word prefix for Claude's.
    hub.serve("gpt", "command_r_like")
    hub.serve("claude", "metaspace_first")
    try:
        yield hub
    finally:
        hub.close()
        for k, v in saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v


def run_python(code, **env):
    """Runs `code` in a fresh interpreter (an empty tokenizer cache) with `env` added."""
    full = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), **env)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=full, capture_output=True,
                          text=True, timeout=120)


def test_count_tokens_counts_with_the_family_tokenizer_without_special_tokens(hub):
    cases = [
        ("gpt-4o", "", 0),
        ("gpt-4o", "hello", 1),             # one vocabulary word; no begin-of-text token is added
        ("gpt-4o", "2024", 4),              # single digits
        ("gpt-4o", "<BOS_TOKEN>", 1),       # a special token's text in the input still matches it
        ("claude-3-5-sonnet", "2024", 5),   # the Metaspace prefix, then one token per digit
        ("Claude-3", "2024", 4),            # case-sensitive prefixes: the default family
        ("bedrock/claude-3", "2024", 4),    # no provider prefix is removed
        ("no-such-family", "hello", 1),     # unmatched names count with the default tokenizer
        ("", "2024", 4),
    ]
    for model, text, expected in cases:
        assert m.count_tokens(model, text) == expected, (model, text)
        assert type(m.count_tokens(model=model, text=text)) is int
    assert len(hub.requests("gpt")) == 1 and len(hub.requests("claude")) == 1


def test_count_tokens_argument_errors_come_before_any_load(hub):
    hub.serve("gemma", "command_r_like")
    cases = [
        ((1, "x"), {}, TypeError, "argument 'model': 'int' object is not an instance of 'str'"),
        (("gemini", None), {}, TypeError, "argument 'text': 'None' is not an instance of 'str'"),
        (("gemini", b"x"), {}, TypeError, "argument 'text': 'bytes' object is not an instance of 'str'"),
        (("gemini", "\ud800"), {}, UnicodeEncodeError, "surrogates not allowed"),
        (("gemini",), {}, TypeError, "count_tokens() missing 1 required positional argument: 'text'"),
        (("gemini", "x"), {"txt": "x"}, TypeError, "count_tokens() got an unexpected keyword argument 'txt'"),
    ]
    for args, kwargs, error, message in cases:
        with pytest.raises(error) as info:
            m.count_tokens(*args, **kwargs)
        assert message in str(info.value), args
    assert hub.requests("gemma") == []
    assert m.count_tokens.__text_signature__ == "(model, text)"


def test_a_failed_load_raises_runtime_error_and_the_next_call_tries_again(hub):
    hub.serve("mistral", "command_r_like")
    hub.configure(fail={REPO["mistral"]: 1})
    try:
        with pytest.raises(RuntimeError) as info:
            m.count_tokens("mistral-large", "hello")
        assert type(info.value) is RuntimeError and len(info.value.args) == 1
        assert info.value.args[0].startswith(f"bad request: failed to load tokenizer '{REPO['mistral']}': ")
        assert "HTTP 500" in info.value.args[0]
        assert m.count_tokens("codestral", "hello") == 1
    finally:
        hub.configure()
    assert len(hub.requests("mistral")) == 2


def test_a_new_process_counts_offline_from_the_disk_cache(hub):
    assert m.count_tokens("gpt-4o", "hello") == 1  # downloaded by now
    seen = len(hub.requests("gpt"))
    result = run_python(
        """
        import drova_llm._internal_bindings as m
        print(m.count_tokens("gpt-4o-mini", "2024"))
        try:
            m.count_tokens("llama-3", "x")
        except RuntimeError as e:
            print(e.args[0])
        """,
        HF_HUB_OFFLINE="1",
    )
    assert result.returncode == 0, result.stderr
    count, error = result.stdout.splitlines()
    assert count == "4"
    assert error.startswith(f"bad request: failed to load tokenizer '{REPO['llama']}': offline mode is on")
    assert len(hub.requests("gpt")) == seen and hub.requests("llama") == []


def message(**fields):
    return m.Message(fields)


# One message and the texts of it that count; everything else it carries counts nothing.
CALL = {"id": "call_hello_hello", "type": "function", "function": {"name": "hello_world", "arguments": '{"a": 2024}'}}
MESSAGE_CASES = [
    (message(role="system", content="hello world", name="hello hello"), ["hello world"]),
    (message(role="developer", content="2024 hello", name="world"), ["2024 hello"]),
    (message(role="tool", content="hello", tool_call_id="hello world 2024"), ["hello"]),
    (message(role="function", content="the world", name="hello_world"), ["the world"]),
    (message(role="user", content=""), [""]),
    (message(role="user", content="hello there, world", name="they"), ["hello there, world"]),
    (message(role="user", content=[
        {"type": "text", "text": "hello"},
        {"type": "image_url", "image_url": {"url": "https://example.com/hello world.png", "detail": "high"}},
        {"type": "document", "document": {"data": "aGVsbG8gd29ybGQ=", "media_type": "application/pdf"}},
        {"type": "input_audio", "input_audio": {"data": "aGVsbG8=", "format": "wav"}},
        {"type": "text", "text": "2024 world"},
    ]), ["hello", "2024 world"]),
    (message(role="user", content=[{"type": "image_url", "image_url": {"url": "data:image/png;base64,AAAA"}}]), []),
    (message(role="assistant", content="hello", tool_calls=[CALL], refusal="world world"), ["hello"]),
    (message(role="assistant", content="", tool_calls=[CALL]), [""]),
    (message(role="assistant", tool_calls=[CALL, dict(CALL, function={"name": "f", "arguments": "world"})]),
     ['{"a": 2024}', "world"]),
    (message(role="assistant", tool_calls=[]), []),
    (message(role="assistant", refusal="hello world", function_call={"name": "f", "arguments": "hello"}), []),
]


def request(messages, **fields):
    return m.ChatCompletionRequest(model=fields.pop("model", "gpt-4o"), messages=messages, **fields)


def test_count_request_tokens_adds_four_per_message_to_the_texts_counted_alone(hub):
    hub.serve("command", "command_r_like")

    def expected(texts):
        return sum(m.count_tokens("command-r", t) for t in texts)

    for msg, texts in MESSAGE_CASES:
        assert m.count_request_tokens("command-r", request([msg])) == expected(texts) + 4, (str(msg), texts)
    everything = [msg for msg, _ in MESSAGE_CASES]
    total = sum(expected(texts) for _, texts in MESSAGE_CASES) + 4 * len(everything)
    assert m.count_request_tokens(model="cohere", req=request(everything)) == total
    # Texts are encoded one by one, never joined.
    halves = message(role="user", content=[{"type": "text", "text": "hel"}, {"type": "text", "text": "lo"}])
    split = m.count_tokens("command-r", "hel") + m.count_tokens("command-r", "lo")
    assert split > m.count_tokens("command-r", "hello") == 1
    assert m.count_request_tokens("command-r", request([halves])) == split + 4
    assert len(hub.requests("command")) == 1


def test_count_request_tokens_uses_the_model_argument_and_ignores_the_rest_of_the_request(hub):
    tool = m.ChatCompletionTool(m.ToolType.FUNCTION, m.FunctionDefinition("hello", "world world", "{not json"))
    req = request([message(role="user", content="2024")], model="claude-3", extra_body="{unclosed",
                  tools=[tool], logit_bias={"50256": 1.0, "11": -1.0}, user="hello world")
    assert m.count_request_tokens("gpt-4o", req) == 4 + 4
    assert m.count_request_tokens("claude-3", req) == 5 + 4
    assert type(m.count_request_tokens("gpt-4o", req)) is int


def test_a_request_without_messages_counts_zero_once_its_tokenizer_loads(hub):
    assert m.count_request_tokens("gpt-4o", request([])) == 0
    with pytest.raises(RuntimeError) as info:
        m.count_request_tokens("llama3", request([]))
    assert info.value.args == (
        f"bad request: failed to load tokenizer '{REPO['llama']}': "
        f"tokenizer.json of {REPO['llama']} was not found on {hub.endpoint}",)


def test_count_request_tokens_argument_errors_come_before_any_load(hub):
    req = request([message(role="user", content="hello")])
    cases = [
        (("gemini", {"model": "x", "messages": []}), TypeError,
         "argument 'req': 'dict' object is not an instance of 'ChatCompletionRequest'"),
        (("gemini", None), TypeError, "argument 'req': 'None' is not an instance of 'ChatCompletionRequest'"),
        (("gemini", req.messages[0]), TypeError, "argument 'req': 'Message' object is not an instance of"),
        ((None, None), TypeError, "argument 'model': 'None' is not an instance of 'str'"),
        (("\ud800", req), UnicodeEncodeError, "surrogates not allowed"),
        (("gemini",), TypeError, "count_request_tokens() missing 1 required positional argument: 'req'"),
    ]
    for args, error, message_text in cases:
        with pytest.raises(error) as info:
            m.count_request_tokens(*args)
        assert message_text in str(info.value), args
    assert hub.requests("gemma") == []
    assert m.count_request_tokens.__text_signature__ == "(model, req)"
