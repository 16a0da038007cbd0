"""The chat request conversion and the result wrappers the client uses.

Reached through the test-only extension `_drova_chat_probe`, which registers the
module's own classes and adds functions that call the conversion and `wrap`.
"""

import json
import os
import pathlib
import sys

import pytest

from chat_helpers import read

PROBE_DIR = pathlib.Path(os.environ.get("DROVA_BUILD_DIR", pathlib.Path(__file__).resolve().parents[2] / "build" / "dev")) / "tests" / "python"
sys.path.insert(0, str(PROBE_DIR))
import _drova_chat_probe as p  # noqa: E402


def tool(parameters, name="f"):
    return p.ChatCompletionTool(p.ToolType.FUNCTION, p.FunctionDefinition(name, "d", parameters, True))


def core(request):
    text, keys = p.core_chat_request(request)
    return json.loads(text), keys


def test_every_field_reaches_the_core_request():
    request = p.ChatCompletionRequest(
        model="prov/gpt", messages=[p.Message({"role": "user", "content": "hi"})], temperature=0.1, top_p=1,
        n=2, stream=True, stop=p.StopSequence("END"), max_tokens=18446744073709551615, presence_penalty=-1.5,
        frequency_penalty=0.25, logit_bias={"50256": -100, "a": 1, "B": 2, "11": 0.5}, user="u",
        tools=[tool('{"type":"object","b":[1,{"z":null}]}'), tool(None, "g")], tool_choice=p.ToolChoice("none"),
        parallel_tool_calls=False, response_format=p.ResponseFormat({"type": "json_object"}),
        stream_options=p.StreamOptions(True), seed=-3, reasoning_effort=p.ReasoningEffort.MEDIUM,
        extra_body=' {"guardrailConfig": {"id": "g"}, "n": 1.5} ')
    body, keys = core(request)
    assert body == {
        "model": "prov/gpt", "messages": [{"content": "hi", "role": "user"}], "temperature": 0.1, "top_p": 1.0,
        "n": 2, "stream": True, "stop": "END", "max_tokens": 18446744073709551615, "presence_penalty": -1.5,
        "frequency_penalty": 0.25, "logit_bias": {"50256": -100.0, "a": 1.0, "B": 2.0, "11": 0.5}, "user": "u",
        "tools": [{"type": "function", "function": {"name": "f", "description": "d", "strict": True,
                                                    "parameters": {"type": "object", "b": [1, {"z": None}]}}},
                  {"type": "function", "function": {"name": "g", "description": "d", "strict": True}}],
        "tool_choice": "none", "parallel_tool_calls": False, "response_format": {"type": "json_object"},
        "stream_options": {"include_usage": True}, "seed": -3, "reasoning_effort": "medium",
        "extra_body": {"guardrailConfig": {"id": "g"}, "n": 1.5},
    }
    assert keys == ["11", "50256", "B", "a"]  # the keys' byte order, not their numbers
    assert request.extra_body == ' {"guardrailConfig": {"id": "g"}, "n": 1.5} '  # the object keeps its text


def test_absent_fields_stay_absent_and_json_null_stays_present():
    body, keys = core(p.ChatCompletionRequest("m", []))
    assert body == {"model": "m", "messages": []} and keys is None
    body, keys = core(p.ChatCompletionRequest("m", [], logit_bias={}, tools=[], extra_body="null"))
    assert body == {"model": "m", "messages": [], "logit_bias": {}, "tools": [], "extra_body": None} and keys == []
    body, _ = core(p.ChatCompletionRequest("m", [], tools=[tool("{}")], extra_body='"text"'))
    assert body["tools"][0]["function"]["parameters"] == {} and body["extra_body"] == "text"


@pytest.mark.parametrize(
    "kwargs,message",
    [
        ({"extra_body": "{"}, "invalid JSON in extra_body: EOF while parsing an object at line 1 column 1"),
        ({"extra_body": ""}, "invalid JSON in extra_body: EOF while parsing a value at line 1 column 0"),
        ({"extra_body": "{} {}"}, "invalid JSON in extra_body: trailing characters at line 1 column 4"),
        ({"extra_body": "guardrails"}, "invalid JSON in extra_body: expected value at line 1 column 1"),
        ({"extra_body": "[" * 128 + "]" * 128}, "invalid JSON in extra_body: recursion limit exceeded at line 1 column 128"),
        ({"tools": [tool("{}"), tool("{'a': 1}")]},
         "invalid JSON in tools[1].function.parameters: key must be a string at line 1 column 2"),
        ({"tools": [tool("")], "extra_body": "x"}, "invalid JSON in extra_body: expected value at line 1 column 1"),
    ],
)
def test_free_json_that_does_not_parse_is_refused_naming_the_field(kwargs, message):
    with pytest.raises(ValueError) as info:
        p.core_chat_request(p.ChatCompletionRequest("m", [], **kwargs))
    assert str(info.value) == message


def test_only_chat_requests_convert():
    with pytest.raises(TypeError, match=r"^'dict' object is not an instance of 'ChatCompletionRequest'$"):
        p.core_chat_request({"model": "m"})


# --- results made from core records ----------------------------------------------------------


def test_chat_response_from_core_record():
    response = p.chat_response_from_core(json.dumps({
        "id": "r", "object": "chat.completion", "created": 7, "model": "gpt",
        "choices": [{"index": 0, "message": {"content": "hi", "tool_calls": [
            {"id": "c", "type": "function", "function": {"name": "f", "arguments": "{}"}}]},
            "finish_reason": "eos"}],
        "usage": {"prompt_tokens": 3, "prompt_tokens_details": {"cached_tokens": 1, "audio_tokens": 0}},
        "extra": True}))
    assert type(response) is p.ChatCompletionResponse
    choice = response.choices[0]
    assert choice.finish_reason is p.FinishReason.OTHER  # the client's decoder keeps unknown reasons as OTHER
    assert choice.message.tool_calls[0].function.arguments == "{}"
    assert read(response.usage) == {"<class>": "Usage", "prompt_tokens": 3, "completion_tokens": 0, "total_tokens": 0,
                                    "prompt_tokens_details": {"<class>": "PromptTokensDetails", "cached_tokens": 1,
                                                              "audio_tokens": 0}}
    assert (response.id, response.created, response.system_fingerprint) == ("r", 7, None)


def test_chunk_and_embedding_response_from_core_records():
    chunk = p.chat_chunk_from_core('{"id":"c","object":"chat.completion.chunk","created":1,"model":"m",'
                                   '"choices":[{"index":0,"delta":{"role":"assistant","content":"He"},'
                                   '"finish_reason":null}]}')
    assert type(chunk) is p.ChatCompletionChunk and chunk.choices[0].delta.content == "He" and chunk.usage is None
    embedded = p.embedding_response_from_core('{"object":"list","model":"e","data":[{"object":"embedding",'
                                              '"embedding":[0.5,-1],"index":0}],"usage":{"prompt_tokens":2,"total_tokens":2}}')
    assert type(embedded) is p.EmbeddingResponse
    assert read(embedded) == {
        "<class>": "EmbeddingResponse", "object": "list", "model": "e",
        "data": [{"<class>": "EmbeddingObject", "object": "embedding", "embedding": [0.5, -1.0], "index": 0}],
        "usage": {"<class>": "Usage", "prompt_tokens": 2, "completion_tokens": 0, "total_tokens": 2,
                  "prompt_tokens_details": None},
    }
