"""Stream chunks: ChatCompletionChunk, StreamChoice, StreamDelta, StreamToolCall, StreamFunctionCall."""

import pytest

import drova_llm._internal_bindings as m
from chat_helpers import attributes, read, signature

EMPTY_DELTA = {"<class>": "StreamDelta", "role": None, "content": None, "tool_calls": None, "function_call": None,
               "refusal": None}

CLASSES = [
    (m.ChatCompletionChunk,
     "ChatCompletionChunk(id=..., object=..., created=..., model=..., choices=..., usage=None, "
     "system_fingerprint=None, service_tier=None)",
     {"id": "", "object": "", "created": 0, "model": "", "choices": [], "usage": None, "system_fingerprint": None,
      "service_tier": None}),
    (m.StreamChoice, "StreamChoice(index=..., delta=None, finish_reason=None)",
     {"index": 0, "delta": EMPTY_DELTA, "finish_reason": None}),
    (m.StreamDelta, "StreamDelta(role=None, content=None, tool_calls=None, function_call=None, refusal=None)",
     {k: None for k in ("role", "content", "tool_calls", "function_call", "refusal")}),
    (m.StreamToolCall, "StreamToolCall(index=..., id=None, type=None, function=None)",
     {"index": 0, "id": None, "call_type": None, "function": None}),
    (m.StreamFunctionCall, "StreamFunctionCall(name=None, arguments=None)", {"name": None, "arguments": None}),
]


@pytest.mark.parametrize("cls,sig,defaults", CLASSES, ids=lambda v: getattr(v, "__name__", None))
def test_stream_class_signature_and_defaults(cls, sig, defaults):
    assert signature(cls) == sig and attributes(cls) == list(defaults)
    assert read(cls()) == {"<class>": cls.__name__, **defaults}


def test_stream_constructors_copy_their_fragments():
    call = m.StreamToolCall(0, "c1", m.ToolType.FUNCTION, m.StreamFunctionCall("f", "{"))
    assert call.call_type is m.ToolType.FUNCTION and call.function.arguments == "{"
    delta = m.StreamDelta("assistant", "Hel", (call,), m.StreamFunctionCall(arguments="x"), "r")
    assert read(delta)["tool_calls"] == [read(call)] and delta.tool_calls[0] is not delta.tool_calls[0]
    assert m.StreamDelta(tool_calls=[]).tool_calls == [] and m.StreamDelta(tool_calls=None).tool_calls is None
    choice = m.StreamChoice(True, delta, m.FinishReason.LENGTH)
    assert choice.index == 1 and choice.finish_reason is m.FinishReason.LENGTH
    assert read(choice.delta) == read(delta) and choice.delta is not choice.delta
    assert read(m.StreamChoice(delta=None).delta) == EMPTY_DELTA
    chunk = m.ChatCompletionChunk("id", "not.a.chunk", 18446744073709551615, "m", [choice], m.Usage(1, 2, 3))
    assert read(chunk) == {"<class>": "ChatCompletionChunk", "id": "id", "object": "not.a.chunk",
                           "created": 18446744073709551615, "model": "m", "choices": [read(choice)],
                           "usage": read(m.Usage(1, 2, 3)), "system_fingerprint": None, "service_tier": None}


@pytest.mark.parametrize(
    "call,error,message",
    [
        (lambda: m.StreamToolCall(type="function"), TypeError, "argument 'type': 'str' object is not an instance of 'ToolType'"),
        (lambda: m.StreamToolCall(call_type=m.ToolType.FUNCTION), TypeError,
         "StreamToolCall.__new__() got an unexpected keyword argument 'call_type'"),
        (lambda: m.StreamChoice(message=None), TypeError, "StreamChoice.__new__() got an unexpected keyword argument 'message'"),
        (lambda: m.StreamChoice(None), TypeError, None),
        (lambda: m.StreamChoice(-1), OverflowError, "out of range integral type conversion attempted"),
        (lambda: m.StreamChoice(4294967296), OverflowError, "out of range integral type conversion attempted"),
        (lambda: m.StreamChoice(delta={}), TypeError, "argument 'delta': 'dict' object is not an instance of 'StreamDelta'"),
        (lambda: m.StreamChoice(finish_reason="stop"), TypeError,
         "argument 'finish_reason': 'str' object is not an instance of 'FinishReason'"),
        (lambda: m.ChatCompletionChunk(created=None), TypeError, None),
        (lambda: m.ChatCompletionChunk(created=-1), OverflowError, None),
        (lambda: m.ChatCompletionChunk(choices=None), TypeError, "argument 'choices': 'None' is not an instance of 'Sequence'"),
        (lambda: m.ChatCompletionChunk(choices="x"), TypeError, "argument 'choices': Can't extract `str` to `Vec`"),
        (lambda: m.ChatCompletionChunk(choices=[m.StreamChoice(), {}]), TypeError,
         "argument 'choices': 'dict' object is not an instance of 'StreamChoice'"),
        (lambda: m.StreamDelta(tool_calls=[m.ToolCall("i", m.ToolType.FUNCTION, m.FunctionCall("f", ""))]), TypeError,
         "argument 'tool_calls': 'ToolCall' object is not an instance of 'StreamToolCall'"),
        (lambda: m.StreamDelta(function_call=m.FunctionCall("f", "")), TypeError,
         "argument 'function_call': 'FunctionCall' object is not an instance of 'StreamFunctionCall'"),
        (lambda: m.ChatCompletionChunk(usage=m.PromptTokensDetails()), TypeError,
         "argument 'usage': 'PromptTokensDetails' object is not an instance of 'Usage'"),
    ],
)
def test_stream_argument_errors(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert type(info.value) is error
    if message is not None:
        assert str(info.value) == message


@pytest.mark.parametrize(
    "cls,text,expected",
    [
        (m.StreamFunctionCall, "{}", {"name": None, "arguments": None}),
        (m.StreamFunctionCall, '["f",null]', {"name": "f", "arguments": None}),
        (m.StreamDelta, "{}", EMPTY_DELTA),
        (m.StreamDelta, '{"role":"assistant","tool_calls":[{"index":1,"type":"function","function":{"arguments":"{"}}]}',
         {"role": "assistant", "tool_calls": [{"<class>": "StreamToolCall", "index": 1, "id": None,
                                                "call_type": m.ToolType.FUNCTION,
                                                "function": {"<class>": "StreamFunctionCall", "name": None,
                                                             "arguments": "{"}}]}),
        (m.StreamToolCall, '{"index":1,"type":"function","function":{"arguments":"{"}}',
         {"call_type": m.ToolType.FUNCTION}),
        (m.StreamChoice, '{"index":0,"delta":{}}', {"finish_reason": None, "delta": EMPTY_DELTA}),
        (m.StreamChoice, '{"index":0,"delta":{},"finish_reason":"other"}', {"finish_reason": m.FinishReason.OTHER}),
        (m.ChatCompletionChunk, '{"id":"i","object":"o","created":1,"model":"m","choices":[],"x":{"y":[1]}}',
         {"choices": [], "usage": None}),
        (m.ChatCompletionChunk,
         '{"id":"i","object":"o","created":1,"model":"m","choices":[{"index":0,"delta":{"content":"Hi"}}],'
         '"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3}}',
         {"choices": [{"<class>": "StreamChoice", "index": 0, "delta": {**EMPTY_DELTA, "content": "Hi"},
                       "finish_reason": None}],
          "usage": {"<class>": "Usage", "prompt_tokens": 1, "completion_tokens": 2, "total_tokens": 3,
                    "prompt_tokens_details": None}}),
    ],
)
def test_stream_from_json(cls, text, expected):
    got = read(cls.from_json(text))
    assert {k: got[k] for k in expected} == expected


@pytest.mark.parametrize(
    "cls,text,message",
    [
        (m.StreamToolCall, "{}", "missing field `index`"),
        (m.StreamToolCall, '{"index":0,"type":"tool"}', "unknown variant `tool`, expected `function`"),
        (m.StreamChoice, '{"index":0}', "missing field `delta`"),
        (m.StreamChoice, '{"index":0,"delta":null}', "invalid type: null"),
        (m.StreamChoice, '{"index":0,"delta":{},"finish_reason":"eos"}', "unknown variant `eos`"),
        (m.StreamFunctionCall, '["f"]', "invalid length 1"),
        (m.ChatCompletionChunk, '{"id":"i","object":"o","model":"m","choices":[]}', "missing field `created`"),
        (m.ChatCompletionChunk, '{"id":"i","id":"j"}', "duplicate field `id`"),
        (m.ChatCompletionChunk, '{"id":"i","object":"o","created":1,"model":"m","choices":[],'
                                '"usage":{"prompt_tokens":1}}', "missing field `completion_tokens`"),
        (m.StreamDelta, "", "EOF while parsing a value"),
        (m.StreamDelta, "{} {}", "trailing characters"),
    ],
)
def test_stream_from_json_failures(cls, text, message):
    with pytest.raises(ValueError) as info:
        cls.from_json(text)
    assert str(info.value).startswith(message)
