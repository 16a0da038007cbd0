"""ChatCompletionRequest and its option classes."""

import pytest

import drova_llm._internal_bindings as m
from chat_helpers import attributes, read, signature

FIELDS = ["model", "messages", "temperature", "top_p", "n", "stream", "stop", "max_tokens", "presence_penalty",
          "frequency_penalty", "logit_bias", "user", "tools", "tool_choice", "parallel_tool_calls", "response_format",
          "stream_options", "seed", "reasoning_effort", "extra_body"]

USER = m.Message({"role": "user", "content": "hi"})
TOOL = m.ChatCompletionTool(m.ToolType.FUNCTION, m.FunctionDefinition("f", parameters='{"type":"object"}'))


def test_request_signature_attributes_and_defaults():
    assert signature(m.ChatCompletionRequest) == (
        "ChatCompletionRequest(model=..., messages=..., " + ", ".join(f + "=None" for f in FIELDS[2:]) + ")")
    assert attributes(m.ChatCompletionRequest) == FIELDS
    assert read(m.ChatCompletionRequest()) == {"<class>": "ChatCompletionRequest", "model": "", "messages": [],
                                               **{f: None for f in FIELDS[2:]}}
    none_given = m.ChatCompletionRequest("m", [], *([None] * 18))
    assert [getattr(none_given, f) for f in FIELDS[2:]] == [None] * 18
    assert m.ChatCompletionRequest.logit_bias.__doc__.count("\n") == 1
    assert m.ChatCompletionRequest.stream.__doc__ == (
        "Whether to stream the response.\n\nManaged by the client layer \u2014 do not set directly.")


def test_every_argument_reaches_its_attribute():
    values = {
        "model": "gpt", "messages": (USER, USER), "temperature": 1, "top_p": 0.1, "n": 4294967295, "stream": True,
        "stop": m.StopSequence(["a", "b"]), "max_tokens": 18446744073709551615, "presence_penalty": -2.0,
        "frequency_penalty": 0.5, "logit_bias": {"50256": -100, "11": 2.5}, "user": "u", "tools": [TOOL, TOOL],
        "tool_choice": m.ToolChoice("required"), "parallel_tool_calls": False,
        "response_format": m.ResponseFormat({"type": "json_object"}), "stream_options": m.StreamOptions(True),
        "seed": -9223372036854775808, "reasoning_effort": m.ReasoningEffort.HIGH, "extra_body": "not even JSON",
    }
    by_keyword = m.ChatCompletionRequest(**values)
    by_position = m.ChatCompletionRequest(*values.values())
    assert read(by_keyword) == read(by_position) == {
        "<class>": "ChatCompletionRequest", "model": "gpt",
        "messages": [("Message", '{"content":"hi","role":"user"}')] * 2, "temperature": 1.0, "top_p": 0.1,
        "n": 4294967295, "stream": True, "stop": ("StopSequence", '["a","b"]'), "max_tokens": 18446744073709551615,
        "presence_penalty": -2.0, "frequency_penalty": 0.5, "logit_bias": {"50256": -100.0, "11": 2.5}, "user": "u",
        "tools": [read(TOOL)] * 2, "tool_choice": ("ToolChoice", "required"), "parallel_tool_calls": False,
        "response_format": ("ResponseFormat", '{"type":"json_object"}'), "stream_options": read(m.StreamOptions(True)),
        "seed": -9223372036854775808, "reasoning_effort": m.ReasoningEffort.HIGH, "extra_body": "not even JSON",
    }
    assert type(by_keyword.temperature) is float and by_keyword.reasoning_effort is m.ReasoningEffort.HIGH
    messages = by_keyword.messages
    messages.append(USER)
    assert len(by_keyword.messages) == 2 and by_keyword.messages[0] is not by_keyword.messages[0]
    assert m.ChatCompletionRequest(tools=[]).tools == [] and m.ChatCompletionRequest(logit_bias={}).logit_bias == {}


class Index:
    def __index__(self):
        return 7


@pytest.mark.parametrize(
    "kwargs,error,message",
    [
        ({"model": None}, TypeError, "argument 'model': 'None' is not an instance of 'str'"),
        ({"messages": None}, TypeError, "argument 'messages': 'None' is not an instance of 'Sequence'"),
        ({"messages": "hi"}, TypeError, "argument 'messages': Can't extract `str` to `Vec`"),
        ({"messages": [{"role": "user", "content": "x"}]}, TypeError,
         "argument 'messages': 'dict' object is not an instance of 'Message'"),
        ({"messages": [m.UserMessage()]}, TypeError, "argument 'messages': 'UserMessage' object is not an instance of 'Message'"),
        ({"model": 1, "messages": 2}, TypeError, "argument 'model': 'int' object is not an instance of 'str'"),
        ({"temperature": "hot"}, TypeError, "argument 'temperature': must be real number, not str"),
        ({"n": -1}, OverflowError, "out of range integral type conversion attempted"),
        ({"n": 4294967296}, OverflowError, "out of range integral type conversion attempted"),
        ({"n": 2**64}, OverflowError, None),
        ({"max_tokens": -1}, OverflowError, None),
        ({"seed": 2**63}, OverflowError, None),
        ({"stream": 1}, TypeError, "argument 'stream': 'int' object is not an instance of 'bool'"),
        ({"stop": "END"}, TypeError, "argument 'stop': 'str' object is not an instance of 'StopSequence'"),
        ({"logit_bias": {1: 1.0}}, TypeError, "argument 'logit_bias': 'int' object is not an instance of 'str'"),
        ({"logit_bias": [("a", 1.0)]}, TypeError, "argument 'logit_bias': 'list' object is not an instance of 'dict'"),
        ({"tools": TOOL}, TypeError, "argument 'tools': 'ChatCompletionTool' object is not an instance of 'Sequence'"),
        ({"tools": "t"}, TypeError, "argument 'tools': Can't extract `str` to `Vec`"),
        ({"tool_choice": "auto"}, TypeError, "argument 'tool_choice': 'str' object is not an instance of 'ToolChoice'"),
        ({"response_format": {"type": "text"}}, TypeError,
         "argument 'response_format': 'dict' object is not an instance of 'ResponseFormat'"),
        ({"stream_options": {}}, TypeError, "argument 'stream_options': 'dict' object is not an instance of 'StreamOptions'"),
        ({"reasoning_effort": "high"}, TypeError,
         "argument 'reasoning_effort': 'str' object is not an instance of 'ReasoningEffort'"),
        ({"extra_body": {"a": 1}}, TypeError, "argument 'extra_body': 'dict' object is not an instance of 'str'"),
        ({"role": "x"}, TypeError, "ChatCompletionRequest.__new__() got an unexpected keyword argument 'role'"),
    ],
)
def test_request_argument_errors(kwargs, error, message):
    with pytest.raises(error) as info:
        m.ChatCompletionRequest(**kwargs)
    assert type(info.value) is error
    if message is not None:
        assert str(info.value) == message


def test_request_numbers_convert_as_the_interpreter_does():
    request = m.ChatCompletionRequest(n=True, max_tokens=Index(), seed=Index(), temperature=Index(), top_p=False)
    assert (request.n, request.max_tokens, request.seed, request.temperature, request.top_p) == (1, 7, 7, 7.0, 0.0)
    assert m.ChatCompletionRequest(n=0).n == 0
    with pytest.raises(TypeError, match=r"^ChatCompletionRequest.__new__\(\) takes from 0 to 20 positional arguments but 21 were given$"):
        m.ChatCompletionRequest(*([None] * 21))


@pytest.mark.parametrize(
    "text,expected",
    [
        ('{"model":"m","messages":[]}', {"model": "m", "messages": []}),
        ('{"model":"m","messages":[{"role":"system","content":"s"}],"unknown":{"x":[1]},"extra_body":{"b":1,"a":2}}',
         {"messages": [("Message", '{"content":"s","role":"system"}')], "extra_body": '{"a":2,"b":1}'}),
        ('{"model":"m","messages":[],"extra_body":"raw text"}', {"extra_body": "raw text"}),
        ('{"model":"m","messages":[],"extra_body":null,"temperature":1}', {"extra_body": None, "temperature": 1.0}),
        ('{"model":"m","messages":[],"logit_bias":{"a":1,"a":2},"stop":"x","seed":-5,"n":0}',
         {"logit_bias": {"a": 2.0}, "stop": ("StopSequence", "x"), "seed": -5, "n": 0}),
        ('{"model":"m","messages":[],"tool_choice":{"type":"function","function":{"name":"f"}},'
         '"response_format":{"type":"text"},"reasoning_effort":{"high":null},"stream_options":{}}',
         {"tool_choice": ("ToolChoice", '{"function":{"name":"f"},"type":"function"}'),
          "response_format": ("ResponseFormat", '{"type":"text"}'), "reasoning_effort": m.ReasoningEffort.HIGH,
          "stream_options": {"<class>": "StreamOptions", "include_usage": None}}),
        ('["m",[]' + ",null" * 18 + "]", {"model": "m", "messages": []}),
    ],
)
def test_request_from_json(text, expected):
    got = read(m.ChatCompletionRequest.from_json(text))
    assert {k: got[k] for k in expected} == expected
    assert all(got[k] is None for k in FIELDS[2:] if k not in expected)


@pytest.mark.parametrize(
    "text,message",
    [
        ("{}", "missing field `model`"),
        ('{"model":"m"}', "missing field `messages`"),
        ('{"model":"m","model":"n","messages":[]}', "duplicate field `model`"),
        ('{"model":"m","messages":[]} {}', "trailing characters"),
        ('{"model":"m","messages":[],"n":2.0}', "invalid type: floating point `2.0`, expected u32"),
        ('{"model":"m","messages":[],"n":-1}', "invalid value: integer `-1`, expected u32"),
        ('{"model":"m","messages":[],"reasoning_effort":"HIGH"}', "unknown variant `HIGH`, expected one of `low`, `medium`, `high`"),
        ('{"model":"m","messages":[],"stop":5}', "data did not match any variant of untagged enum StopSequence"),
        ('["m",[]]', "invalid length 2, expected struct ChatCompletionRequest with 20 elements"),
        ("", "EOF while parsing a value"),
        ('{"model":"m","messages":[],"extra_body":' + "[" * 128 + "]" * 128 + "}", "recursion limit exceeded"),
    ],
)
def test_request_from_json_failures(text, message):
    with pytest.raises(ValueError) as info:
        m.ChatCompletionRequest.from_json(text)
    assert str(info.value).startswith(message)
    with pytest.raises(TypeError, match=r"^argument 'json_str': 'bytes' object is not an instance of 'str'$"):
        m.ChatCompletionRequest.from_json(b"{}")


# --- StopSequence, ResponseFormat -------------------------------------------------------------


@pytest.mark.parametrize(
    "value,single,multiple,text",
    [
        ("END", "END", None, "END"),
        ("", "", None, ""),
        ('["a","b"]', '["a","b"]', None, '["a","b"]'),
        (["a", "b"], None, ["a", "b"], '["a","b"]'),
        (("a", "b"), None, ["a", "b"], '["a","b"]'),
        ([], None, [], "[]"),
        (["\"q\"\n"], None, ["\"q\"\n"], '["\\"q\\"\\n"]'),
    ],
)
def test_stop_sequence(value, single, multiple, text):
    stop = m.StopSequence(value)
    assert stop.single == single and stop.multiple == multiple
    assert str(stop) == repr(stop) == text


@pytest.mark.parametrize(
    "value,kind,text",
    [
        ({"type": "text"}, "text", '{"type":"text"}'),
        ({"type": "json_object", "extra": 1}, "json_object", '{"type":"json_object"}'),
        ({"type": "json_schema", "json_schema": {"name": "n", "schema": {"b": 1, "a": {}}}}, "json_schema",
         '{"json_schema":{"name":"n","schema":{"a":{},"b":1}},"type":"json_schema"}'),
        ({"type": "json_schema", "json_schema": {"strict": True, "description": "d", "name": "n", "schema": "s"}},
         "json_schema", '{"json_schema":{"description":"d","name":"n","schema":"s","strict":true},"type":"json_schema"}'),
        ({"json_schema": {"name": "n", "schema": None}, "type": "json_schema"}, "json_schema",
         '{"json_schema":{"name":"n","schema":null},"type":"json_schema"}'),
    ],
)
def test_response_format(value, kind, text):
    fmt = m.ResponseFormat(value)
    assert fmt.type == kind and str(fmt) == repr(fmt) == text
    for getter in ("text", "json_object", "json_schema"):
        got = getattr(fmt, getter)
        if getter == kind:
            assert got == __import__("json").loads(text) and got is not getattr(fmt, getter)
        else:
            assert got is None
    assert attributes(m.ResponseFormat) == ["text", "json_object", "json_schema", "type"]


@pytest.mark.parametrize(
    "cls,value,message",
    [
        (m.StopSequence, None, "data did not match any variant of untagged enum StopSequence"),
        (m.StopSequence, 5, "data did not match any variant of untagged enum StopSequence"),
        (m.StopSequence, ["a", 1], "data did not match any variant of untagged enum StopSequence"),
        (m.ResponseFormat, "text", "invalid type: string"),
        (m.ResponseFormat, {}, "missing field `type`"),
        (m.ResponseFormat, {"type": "yaml"}, "unknown variant `yaml`, expected one of `text`, `json_object`, `json_schema`"),
        (m.ResponseFormat, {"type": "json_schema"}, "missing field `json_schema`"),
        (m.ResponseFormat, {"type": "json_schema", "json_schema": {"name": "n"}}, "missing field `schema`"),
        (m.ResponseFormat, {"type": "json_schema", "json_schema": {"name": "n", "schema": {}, "x": 1}},
         "unknown field `x`, expected one of `name`, `description`, `schema`, `strict`"),
        (m.ResponseFormat, {"type": "json_schema", "json_schema": {"name": 1, "schema": {}}}, "invalid type"),
    ],
)
def test_option_union_failures(cls, value, message):
    with pytest.raises(ValueError) as info:
        cls(value)
    assert str(info.value).startswith(f"Invalid {cls.__name__}: {message}")
    with pytest.raises(TypeError):
        cls(m.JsonSchemaFormat())


# --- JsonSchemaFormat, StreamOptions --------------------------------------------------------


def test_json_schema_format_takes_name_then_schema():
    assert signature(m.JsonSchemaFormat) == "JsonSchemaFormat(name=..., schema=..., description=None, strict=None)"
    made = m.JsonSchemaFormat("n", "not json", "d", False)
    assert (made.name, made.schema, made.description, made.strict) == ("n", "not json", "d", False)
    assert read(m.JsonSchemaFormat()) == {"<class>": "JsonSchemaFormat", "name": "", "schema": "", "description": None,
                                          "strict": None}
    for kwargs in ({"name": None}, {"schema": None}, {"strict": 1}):
        with pytest.raises(TypeError, match=rf"^argument '{next(iter(kwargs))}': "):
            m.JsonSchemaFormat(**kwargs)


@pytest.mark.parametrize(
    "text,schema",
    [
        ('{"name":"n","schema":{"b":1,"a":2}}', '{"a":2,"b":1}'),
        ('{"name":"n","schema":"abc"}', "abc"),
        ('{"name":"n","schema":null}', "null"),
        ('{"name":"n","x":{"y":1}}', ""),
        ('["n","d",[1],true]', "[1]"),
    ],
)
def test_json_schema_format_from_json(text, schema):
    assert m.JsonSchemaFormat.from_json(text).schema == schema


def test_json_schema_format_from_json_failures():
    for text, message in [('{"schema":{}}', "missing field `name` at line 1 column"),
                          ('["n"]', "invalid length 1, expected struct JsonSchemaFormat with 4 elements"),
                          ('{"name":"a","name":"b"}', "duplicate field `name`")]:
        with pytest.raises(ValueError) as info:
            m.JsonSchemaFormat.from_json(text)
        assert str(info.value).startswith(message)


def test_stream_options():
    assert signature(m.StreamOptions) == "StreamOptions(include_usage=None)"
    assert m.StreamOptions().include_usage is None and m.StreamOptions(True).include_usage is True
    with pytest.raises(TypeError, match=r"^argument 'include_usage': 'int' object is not an instance of 'bool'$"):
        m.StreamOptions(1)
    assert m.StreamOptions.from_json("{}").include_usage is None
    assert m.StreamOptions.from_json("[false]").include_usage is False
    with pytest.raises(ValueError, match=r"^invalid length 0, expected struct StreamOptions with 1 element"):
        m.StreamOptions.from_json("[]")
