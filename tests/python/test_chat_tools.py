"""Tools, tool calls, function calls and tool choices."""

import pytest

import drova_llm._internal_bindings as m
from chat_helpers import attributes, read, signature

FUNCTION = m.ToolType.FUNCTION

STRUCTS = [
    # class, signature, attributes
    (m.ChatCompletionTool, "ChatCompletionTool(type, function)", ["tool_type", "function"]),
    (m.FunctionDefinition, "FunctionDefinition(name, description=None, parameters=None, strict=None)",
     ["name", "description", "parameters", "strict"]),
    (m.ToolCall, "ToolCall(id, type, function)", ["id", "call_type", "function"]),
    (m.FunctionCall, "FunctionCall(name, arguments)", ["name", "arguments"]),
    (m.SpecificToolChoice, "SpecificToolChoice(type=..., function=None)", ["choice_type", "function"]),
    (m.SpecificFunction, "SpecificFunction(name=...)", ["name"]),
]


@pytest.mark.parametrize("cls,sig,attrs", STRUCTS, ids=lambda v: getattr(v, "__name__", None))
def test_tool_class_signatures_and_attributes(cls, sig, attrs):
    assert signature(cls) == sig and attributes(cls) == attrs
    assert not hasattr(cls, "type")


def test_constructors_and_their_defaults():
    definition = m.FunctionDefinition("get", "Gets.", '{"type":"object"}', True)
    tool = m.ChatCompletionTool(FUNCTION, definition)
    assert read(tool) == {"<class>": "ChatCompletionTool", "tool_type": FUNCTION, "function": read(definition)}
    assert tool.tool_type is FUNCTION and tool.function is not tool.function
    assert read(m.FunctionDefinition("f")) == {"<class>": "FunctionDefinition", "name": "f", "description": None,
                                               "parameters": None, "strict": None}
    assert m.FunctionDefinition("f", parameters="not json").parameters == "not json"
    call = m.ToolCall(id="c", type=FUNCTION, function=m.FunctionCall(arguments="{", name="f"))
    assert call.call_type is FUNCTION and read(call.function) == {"<class>": "FunctionCall", "name": "f", "arguments": "{"}
    with pytest.raises(AttributeError):
        call.id = "other"
    for made in (m.SpecificToolChoice(), m.SpecificToolChoice(function=None), m.SpecificToolChoice(FUNCTION, None)):
        assert made.choice_type is FUNCTION and made.function.name == ""
    assert m.SpecificToolChoice(function=m.SpecificFunction("g")).function.name == "g"
    assert m.SpecificFunction().name == ""


@pytest.mark.parametrize(
    "call,error,message",
    [
        (lambda: m.FunctionCall("f"), TypeError, "FunctionCall.__new__() missing 1 required positional argument: 'arguments'"),
        (lambda: m.ChatCompletionTool(), TypeError,
         "ChatCompletionTool.__new__() missing 2 required positional arguments: 'type' and 'function'"),
        (lambda: m.ToolCall("c", FUNCTION, m.FunctionCall("f", "a"), 1), TypeError,
         "ToolCall.__new__() takes 3 positional arguments but 4 were given"),
        (lambda: m.ChatCompletionTool("function", m.FunctionDefinition("f")), TypeError,
         "argument 'type': 'str' object is not an instance of 'ToolType'"),
        (lambda: m.ChatCompletionTool(FUNCTION, m.FunctionCall("f", "a")), TypeError,
         "argument 'function': 'FunctionCall' object is not an instance of 'FunctionDefinition'"),
        (lambda: m.FunctionDefinition("f", parameters={"type": "object"}), TypeError,
         "argument 'parameters': 'dict' object is not an instance of 'str'"),
        (lambda: m.FunctionDefinition("f", strict=1), TypeError, "argument 'strict': 'int' object is not an instance of 'bool'"),
        (lambda: m.ToolCall("c", FUNCTION, {"name": "f"}), TypeError,
         "argument 'function': 'dict' object is not an instance of 'FunctionCall'"),
        (lambda: m.SpecificToolChoice(None), TypeError, "argument 'type': 'None' is not an instance of 'ToolType'"),
        (lambda: m.SpecificFunction(None), TypeError, "argument 'name': 'None' is not an instance of 'str'"),
        (lambda: m.ToolCall(call_type=FUNCTION), TypeError, "ToolCall.__new__() got an unexpected keyword argument 'call_type'"),
    ],
)
def test_tool_argument_errors(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert str(info.value) == message


@pytest.mark.parametrize(
    "cls,text,expected",
    [
        (m.FunctionDefinition, '{"name":"f","parameters":{"b":1,"a":[true,null]}}', {"parameters": '{"a":[true,null],"b":1}'}),
        (m.FunctionDefinition, '{"name":"f","parameters":null}', {"parameters": None}),
        (m.FunctionDefinition, '{"name":"f","parameters":"{\\"x\\": 1}"}', {"parameters": '{"x": 1}'}),
        (m.FunctionDefinition, '["f","d",{"b":1},false]', {"description": "d", "parameters": '{"b":1}', "strict": False}),
        (m.FunctionCall, '{"name":"f","arguments":"{\\"a\\":1}","other":[]}', {"arguments": '{"a":1}'}),
        (m.ToolCall, '{"type":"function","id":"i","function":{"name":"f","arguments":""}}', {"call_type": FUNCTION}),
        (m.ChatCompletionTool, '{"type":{"function":null},"function":{"name":"f"}}', {"tool_type": FUNCTION}),
        (m.SpecificToolChoice, '{"type":"function","function":{"name":"n"}}', {"choice_type": FUNCTION}),
        (m.SpecificFunction, '["n"]', {"name": "n"}),
    ],
)
def test_tool_from_json(cls, text, expected):
    got = read(cls.from_json(text))
    assert {k: got[k] for k in expected} == expected


@pytest.mark.parametrize(
    "cls,text,message",
    [
        (m.FunctionCall, '{"name":"f","arguments":{}}', "invalid type: map, expected a string"),
        (m.FunctionCall, "{}", "missing field `name`"),
        (m.ToolCall, '{"id":"i","type":"tool","function":{"name":"f","arguments":""}}',
         "unknown variant `tool`, expected `function`"),
        (m.SpecificToolChoice, '{"type":"function"}', "missing field `function`"),
        (m.SpecificToolChoice, '["function"]', "invalid length 1, expected struct SpecificToolChoice with 2 elements"),
        (m.ChatCompletionTool, '{"type":"function","type":"function","function":{"name":"f"}}', "duplicate field `type`"),
        (m.FunctionCall, '{"name":"f","arguments":"a"} x', "trailing characters at line 1 column"),
    ],
)
def test_tool_from_json_failures(cls, text, message):
    with pytest.raises(ValueError) as info:
        cls.from_json(text)
    assert str(info.value).startswith(message)


# --- ToolChoice ---------------------------------------------------------------------------


@pytest.mark.parametrize(
    "value,mode,name,text",
    [
        ("auto", m.ToolChoiceMode.AUTO, None, "auto"),
        ("required", m.ToolChoiceMode.REQUIRED, None, "required"),
        ("none", m.ToolChoiceMode.NONE, None, "none"),
        ({"none": None}, m.ToolChoiceMode.NONE, None, "none"),
        ({"type": "function", "function": {"name": "get"}}, None, "get", '{"function":{"name":"get"},"type":"function"}'),
        ({"function": {"name": "a\"b", "x": 1}, "type": "function", "y": 2}, None, 'a"b',
         '{"function":{"name":"a\\"b"},"type":"function"}'),
    ],
)
def test_tool_choice_variants(value, mode, name, text):
    choice = m.ToolChoice(value)
    assert choice.mode is mode and choice.mode is mode
    if name is None:
        assert choice.specific is None
    else:
        specific = choice.specific
        assert specific is not choice.specific
        assert specific.choice_type is FUNCTION and specific.function.name == name
    assert str(choice) == repr(choice) == text


@pytest.mark.parametrize(
    "value",
    ["AUTO", "function", 5, None, [], {"type": "function"}, {"type": "other", "function": {"name": "f"}},
     {"type": "function", "function": {"name": 1}}, '{"type":"function","function":{"name":"f"}}'],
)
def test_tool_choice_failures(value):
    with pytest.raises(ValueError, match=r"^Invalid ToolChoice: data did not match any variant of untagged enum ToolChoice$"):
        m.ToolChoice(value)


def test_tool_choice_refuses_module_objects():
    for value in (m.ToolChoiceMode.AUTO, m.SpecificToolChoice(), {1, 2}):
        with pytest.raises(TypeError):
            m.ToolChoice(value)
    assert attributes(m.ToolChoice) == ["mode", "specific"]
