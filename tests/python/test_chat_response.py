"""The chat answer: ChatCompletionResponse, Choice, Usage and PromptTokensDetails."""

import pytest

import drova_llm._internal_bindings as m
from chat_helpers import attributes, read, signature

EMPTY_ASSISTANT = {"<class>": "AssistantMessage", "content": None, "name": None, "tool_calls": None, "refusal": None,
                   "function_call": None}

CLASSES = [
    (m.ChatCompletionResponse,
     "ChatCompletionResponse(id=..., object=..., created=..., model=..., choices=..., usage=None, "
     "system_fingerprint=None, service_tier=None)",
     {"id": "", "object": "", "created": 0, "model": "", "choices": [], "usage": None, "system_fingerprint": None,
      "service_tier": None}),
    (m.Choice, "Choice(index=..., message=None, finish_reason=None)",
     {"index": 0, "message": EMPTY_ASSISTANT, "finish_reason": None}),
    (m.Usage, "Usage(prompt_tokens=..., completion_tokens=..., total_tokens=..., prompt_tokens_details=None)",
     {"prompt_tokens": 0, "completion_tokens": 0, "total_tokens": 0, "prompt_tokens_details": None}),
    (m.PromptTokensDetails, "PromptTokensDetails(cached_tokens=..., audio_tokens=...)",
     {"cached_tokens": 0, "audio_tokens": 0}),
]


@pytest.mark.parametrize("cls,sig,defaults", CLASSES, ids=lambda v: getattr(v, "__name__", None))
def test_response_class_signature_and_defaults(cls, sig, defaults):
    assert signature(cls) == sig and attributes(cls) == list(defaults)
    assert read(cls()) == {"<class>": cls.__name__, **defaults}


def test_response_constructors_copy_their_arguments():
    details = m.PromptTokensDetails(3, 1)
    usage = m.Usage(10, 5, 99, details)
    assert (usage.prompt_tokens, usage.completion_tokens, usage.total_tokens) == (10, 5, 99)
    assert usage.prompt_tokens_details is not usage.prompt_tokens_details
    assert read(usage.prompt_tokens_details) == read(details)
    message = m.AssistantMessage("hello")
    choice = m.Choice(True, message, m.FinishReason.STOP)
    assert choice.index == 1 and choice.finish_reason is m.FinishReason.STOP and choice.finish_reason is choice.finish_reason
    assert choice.message is not choice.message and choice.message.content == "hello"
    assert read(m.Choice(message=None)) == read(m.Choice())
    response = m.ChatCompletionResponse("id", "chat.completion", 18446744073709551615, "gpt", (choice, choice), usage,
                                        "fp", "default")
    assert read(response) == {"<class>": "ChatCompletionResponse", "id": "id", "object": "chat.completion",
                              "created": 18446744073709551615, "model": "gpt", "choices": [read(choice)] * 2,
                              "usage": read(usage), "system_fingerprint": "fp", "service_tier": "default"}
    first, second = response.choices, response.choices
    assert first is not second and first[0] is not second[0]
    assert m.Usage() != m.Usage() and hash(m.Usage()) != hash(m.Usage())
    assert m.Choice(4294967295).index == 4294967295


@pytest.mark.parametrize(
    "call,error,message",
    [
        (lambda: m.ChatCompletionResponse(id=None), TypeError, "argument 'id': 'None' is not an instance of 'str'"),
        (lambda: m.ChatCompletionResponse(created=None), TypeError, None),
        (lambda: m.ChatCompletionResponse(choices=None), TypeError,
         "argument 'choices': 'None' is not an instance of 'Sequence'"),
        (lambda: m.ChatCompletionResponse(choices="x"), TypeError, "argument 'choices': Can't extract `str` to `Vec`"),
        (lambda: m.ChatCompletionResponse(choices={}), TypeError,
         "argument 'choices': 'dict' object is not an instance of 'Sequence'"),
        (lambda: m.ChatCompletionResponse(choices=[m.Choice(), {}]), TypeError,
         "argument 'choices': 'dict' object is not an instance of 'Choice'"),
        (lambda: m.ChatCompletionResponse(usage={}), TypeError, "argument 'usage': 'dict' object is not an instance of 'Usage'"),
        (lambda: m.Usage(None), TypeError, None),
        (lambda: m.Usage(-1), OverflowError, None),
        (lambda: m.Usage(2**64), OverflowError, None),
        (lambda: m.Usage(1.5), TypeError, None),
        (lambda: m.Choice(4294967296), OverflowError, "out of range integral type conversion attempted"),
        (lambda: m.Choice(-1), OverflowError, "out of range integral type conversion attempted"),
        (lambda: m.Choice(finish_reason="stop"), TypeError,
         "argument 'finish_reason': 'str' object is not an instance of 'FinishReason'"),
        (lambda: m.Choice(message={"content": "x"}), TypeError,
         "argument 'message': 'dict' object is not an instance of 'AssistantMessage'"),
        (lambda: m.Usage(prompt_tokens_details=m.Usage()), TypeError,
         "argument 'prompt_tokens_details': 'Usage' object is not an instance of 'PromptTokensDetails'"),
        (lambda: m.Choice(1, None, None, None), TypeError, "Choice.__new__() takes from 0 to 3 positional arguments but 4 were given"),
    ],
)
def test_response_argument_errors(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert type(info.value) is error
    if message is not None:
        assert str(info.value) == message
    if error is TypeError and message is None:
        assert str(info.value).startswith("argument '")


@pytest.mark.parametrize(
    "cls,text,expected",
    [
        (m.Usage, '{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3}', {"prompt_tokens_details": None}),
        (m.Usage, '{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3,"prompt_tokens_details":null}',
         {"total_tokens": 3, "prompt_tokens_details": None}),
        (m.Usage, '[1,2,3,[4,5]]', {"prompt_tokens_details": {"<class>": "PromptTokensDetails", "cached_tokens": 4,
                                                              "audio_tokens": 5}}),
        (m.PromptTokensDetails, "[3, 0]", {"cached_tokens": 3, "audio_tokens": 0}),
        (m.Choice, '{"index":0,"message":{}}', {"finish_reason": None, "message": EMPTY_ASSISTANT}),
        (m.Choice, '{"index":2,"message":{"content":"x"},"finish_reason":"tool_calls"}',
         {"index": 2, "finish_reason": m.FinishReason.TOOL_CALLS}),
        (m.ChatCompletionResponse, '{"id":"i","object":"o","created":1,"model":"m","choices":[],"x":{"deep":[]}}',
         {"usage": None, "system_fingerprint": None, "service_tier": None, "choices": []}),
        (m.ChatCompletionResponse,
         '{"id":"i","object":"o","created":1,"model":"m","choices":[{"index":0,"message":{"content":"c"},'
         '"finish_reason":"stop"}],"usage":{"prompt_tokens":1,"completion_tokens":1,"total_tokens":2}}',
         {"choices": [{"<class>": "Choice", "index": 0, "message": {**EMPTY_ASSISTANT, "content": "c"},
                       "finish_reason": m.FinishReason.STOP}]}),
    ],
)
def test_response_from_json(cls, text, expected):
    got = read(cls.from_json(text))
    assert {k: got[k] for k in expected} == expected


@pytest.mark.parametrize(
    "cls,text,message",
    [
        (m.Usage, "{}", "missing field `prompt_tokens`"),
        (m.PromptTokensDetails, '{"cached_tokens":1}', "missing field `audio_tokens`"),
        (m.PromptTokensDetails, "[3]", "invalid length 1, expected struct PromptTokensDetails with 2 elements"),
        (m.Choice, '{"index":0}', "missing field `message`"),
        (m.Choice, '{"index":0,"message":null}', "invalid type: null"),
        (m.Choice, '{"index":0,"message":{},"finish_reason":"unknown"}',
         "unknown variant `unknown`, expected one of `stop`, `length`, `tool_calls`, `content_filter`, "
         "`function_call`, `other`"),
        (m.Choice, '{"index":0,"message":{},"finish_reason":"STOP"}', "unknown variant `STOP`"),
        (m.ChatCompletionResponse, '{"id":"i","object":"o","model":"m","choices":[]}', "missing field `created`"),
        (m.ChatCompletionResponse, '{"id":"i","id":"j"}', "duplicate field `id`"),
        (m.ChatCompletionResponse, '{"id":"i","object":"o","created":-1,"model":"m","choices":[]}', "invalid value"),
        (m.ChatCompletionResponse, '{"id":"i","object":"o","created":1.5,"model":"m","choices":[]}', "invalid type"),
        (m.ChatCompletionResponse, '{"id":5}', "invalid type: integer `5`, expected a string"),
        (m.ChatCompletionResponse, "", "EOF while parsing a value"),
        (m.ChatCompletionResponse, '"x"', "invalid type: string \"x\", expected struct ChatCompletionResponse"),
        (m.Usage, "[1,2,3,null] x", "trailing characters at line 1 column 14"),
    ],
)
def test_response_from_json_failures(cls, text, message):
    with pytest.raises(ValueError) as info:
        cls.from_json(text)
    assert str(info.value).startswith(message)


def test_response_docstrings():
    assert m.ChatCompletionResponse.object.__doc__ == (
        "Always `\"chat.completion\"` from OpenAI-compatible APIs.  Stored as a\n"
        "plain `String` so non-standard provider values do not break deserialization.")
    assert m.Usage.prompt_tokens_details.__doc__.count("\n") == 2
    assert m.Choice.finish_reason.__doc__ == (
        "Why the model stopped generating (stop, length, tool_calls, content_filter, etc.).")
