"""The six message classes and the Message union."""

import json

import pytest

import drova_llm._internal_bindings as m
from chat_helpers import attributes, read, signature

CALL = m.ToolCall("c1", m.ToolType.FUNCTION, m.FunctionCall("f", '{"a":1}'))

MESSAGES = [
    # class, signature, attributes, what a bare construction reads
    (m.SystemMessage, "SystemMessage(content=..., name=None)", ["content", "name"], ["", None]),
    (m.UserMessage, "UserMessage(content=..., name=None)", ["content", "name"], [("UserContent", ""), None]),
    (m.AssistantMessage, "AssistantMessage(content=None, name=None, tool_calls=None, refusal=None, function_call=None)",
     ["content", "name", "tool_calls", "refusal", "function_call"], [None] * 5),
    (m.ToolMessage, "ToolMessage(content=..., tool_call_id=..., name=None)", ["content", "tool_call_id", "name"],
     ["", "", None]),
    (m.DeveloperMessage, "DeveloperMessage(content=..., name=None)", ["content", "name"], ["", None]),
    (m.FunctionMessage, "FunctionMessage(content=..., name=...)", ["content", "name"], ["", ""]),
]


@pytest.mark.parametrize("cls,sig,attrs,defaults", MESSAGES, ids=lambda v: getattr(v, "__name__", None))
def test_message_signature_attributes_and_defaults(cls, sig, attrs, defaults):
    assert signature(cls) == sig
    assert attributes(cls) == attrs
    bare = read(cls())
    assert [bare[a] for a in attrs] == defaults
    with pytest.raises(TypeError, match=rf"^{cls.__name__}.__new__\(\) got an unexpected keyword argument 'role'$"):
        cls(role="user")


def test_message_constructors_convert_their_arguments():
    assert read(m.ToolMessage("result", "call-1")) == {"<class>": "ToolMessage", "content": "result",
                                                      "tool_call_id": "call-1", "name": None}
    assert m.SystemMessage("s", None).name is None and m.SystemMessage("s", "n").name == "n"
    user = m.UserMessage(m.UserContent([{"type": "text", "text": "hi"}]), "me")
    assert user.content.parts == [{"text": "hi", "type": "text"}] and user.content is not user.content
    assistant = m.AssistantMessage("a", "n", (CALL, CALL), "no", m.FunctionCall("g", "[]"))
    assert read(assistant) == {
        "<class>": "AssistantMessage", "content": "a", "name": "n",
        "tool_calls": [read(CALL), read(CALL)], "refusal": "no",
        "function_call": {"<class>": "FunctionCall", "name": "g", "arguments": "[]"},
    }
    first, second = assistant.tool_calls, assistant.tool_calls
    assert first is not second and first[0] is not second[0] and read(first) == read(second)
    first.clear()
    assert len(assistant.tool_calls) == 2
    assert m.AssistantMessage(tool_calls=[]).tool_calls == []


@pytest.mark.parametrize(
    "call,message",
    [
        (lambda: m.SystemMessage(None), "argument 'content': 'None' is not an instance of 'str'"),
        (lambda: m.FunctionMessage("c", None), "argument 'name': 'None' is not an instance of 'str'"),
        (lambda: m.UserMessage("hi"), "argument 'content': 'str' object is not an instance of 'UserContent'"),
        (lambda: m.UserMessage(["hi"]), "argument 'content': 'list' object is not an instance of 'UserContent'"),
        (lambda: m.UserMessage(None), "argument 'content': 'None' is not an instance of 'UserContent'"),
        (lambda: m.AssistantMessage(tool_calls="x"), "argument 'tool_calls': Can't extract `str` to `Vec`"),
        (lambda: m.AssistantMessage(tool_calls={}), "argument 'tool_calls': 'dict' object is not an instance of 'Sequence'"),
        (lambda: m.AssistantMessage(tool_calls=iter([CALL])),
         "argument 'tool_calls': 'list_iterator' object is not an instance of 'Sequence'"),
        (lambda: m.AssistantMessage(tool_calls=[CALL, {}]),
         "argument 'tool_calls': 'dict' object is not an instance of 'ToolCall'"),
        (lambda: m.AssistantMessage(function_call={"name": "f"}),
         "argument 'function_call': 'dict' object is not an instance of 'FunctionCall'"),
    ],
)
def test_message_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_a_failing_sequence_item_is_reported_for_its_argument():
    class Broken:
        def __len__(self):
            raise RuntimeError("length is only a hint")

        def __getitem__(self, i):
            if i == 0:
                return CALL
            raise TypeError("broken item")

    with pytest.raises(TypeError, match=r"^argument 'tool_calls': broken item$"):
        m.AssistantMessage(tool_calls=Broken())


@pytest.mark.parametrize(
    "cls,text,expected",
    [
        (m.SystemMessage, '{"role":"system","content":"c"}', {"content": "c", "name": None}),
        (m.SystemMessage, '["c",null]', {"content": "c", "name": None}),
        (m.DeveloperMessage, '{"content":"c","name":"n","extra":{"deep":[1]}}', {"content": "c", "name": "n"}),
        (m.UserMessage, '{"role":"user","content":"c"}', {"content": ("UserContent", "c"), "name": None}),
        (m.UserMessage, '{"content":[{"type":"text","text":"t"}]}',
         {"content": ("UserContent", '[{"text":"t","type":"text"}]'), "name": None}),
        (m.ToolMessage, '{"role":"tool","tool_call_id":"i","content":"c"}', {"content": "c", "tool_call_id": "i", "name": None}),
        (m.FunctionMessage, '{"role":"function","content":"c","name":"f"}', {"content": "c", "name": "f"}),
        (m.AssistantMessage, "{}", {"content": None, "name": None, "tool_calls": None, "refusal": None, "function_call": None}),
        (m.AssistantMessage, '{"role":"assistant","tool_calls":[{"id":"c1","type":"function","function":{"name":"f","arguments":"{\\"a\\":1}"}}]}',
         {"content": None, "name": None, "tool_calls": [read(CALL)], "refusal": None, "function_call": None}),
    ],
)
def test_message_from_json(cls, text, expected):
    got = read(cls.from_json(text))
    del got["<class>"]
    assert got == expected


@pytest.mark.parametrize(
    "cls,text,message",
    [
        (m.SystemMessage, '{"name":"n"}', "missing field `content`"),
        (m.ToolMessage, '{"content":"c"}', "missing field `tool_call_id`"),
        (m.FunctionMessage, '{"content":"c"}', "missing field `name`"),
        (m.UserMessage, '{"content":"a","content":"b"}', "duplicate field `content`"),
        (m.SystemMessage, '["c"]', "invalid length 1, expected struct SystemMessage with 2 elements"),
        (m.SystemMessage, '"c"', 'invalid type: string "c", expected struct SystemMessage'),
        (m.UserMessage, '{"content":5}', "data did not match any variant of untagged enum UserContent"),
        (m.UserMessage, '{"content":[{"type":"image_url","image_url":{"url":"u","x":1}}]}',
         "data did not match any variant of untagged enum UserContent at line"),
        (m.AssistantMessage, '[null,null,null,null]', "invalid length 4, expected struct AssistantMessage with 5 elements"),
        (m.AssistantMessage, '{"function_call":{"name":"f","arguments":{}}}', "invalid type: map, expected a string"),
    ],
)
def test_message_from_json_failures(cls, text, message):
    with pytest.raises(ValueError) as info:
        cls.from_json(text)
    assert str(info.value).startswith(message)


# --- Message union ------------------------------------------------------------------------

ROLES = ["system", "user", "assistant", "tool", "developer", "function"]
ROLE_OF = dict(zip([c.__name__ for c, *_ in MESSAGES], ROLES))
ROLE_VALUES = [
    ({"role": "system", "content": "s"}, "SystemMessage", '{"content":"s","role":"system"}'),
    ({"content": "hi", "role": "user"}, "UserMessage", '{"content":"hi","role":"user"}'),
    ({"role": "user", "content": [{"type": "text", "text": "t"}], "name": "n"}, "UserMessage",
     '{"content":[{"text":"t","type":"text"}],"name":"n","role":"user"}'),
    ({"role": "assistant"}, "AssistantMessage", '{"role":"assistant"}'),
    ({"role": "assistant", "tool_calls": [], "refusal": "r"}, "AssistantMessage",
     '{"refusal":"r","role":"assistant","tool_calls":[]}'),
    ({"role": "tool", "content": "c", "tool_call_id": "i", "ignored": 1}, "ToolMessage",
     '{"content":"c","role":"tool","tool_call_id":"i"}'),
    ({"role": "developer", "content": "d"}, "DeveloperMessage", '{"content":"d","role":"developer"}'),
    ({"role": "function", "content": "c", "name": "f"}, "FunctionMessage", '{"content":"c","name":"f","role":"function"}'),
    (["system", "s", None], "SystemMessage", '{"content":"s","role":"system"}'),
]


@pytest.mark.parametrize("value,cls_name,text", ROLE_VALUES)
def test_message_from_each_role(value, cls_name, text):
    message = m.Message(value)
    role = ROLE_OF[cls_name]
    assert message.role == role
    for getter in ROLES:
        got = getattr(message, getter)
        if getter == role:
            assert type(got).__name__ == cls_name and got is not getattr(message, getter)
            assert read(got) == read(getattr(message, getter))
        else:
            assert got is None
    assert str(message) == repr(message) == text
    assert str(m.Message(json.loads(text))) == text


@pytest.mark.parametrize(
    "value,message",
    [
        ({"content": "x"}, "missing field `role`"),
        ([], "missing field `role`"),
        ({"role": "bot"}, "unknown variant `bot`, expected one of `system`, `user`, `assistant`, `tool`, `developer`, `function`"),
        ("{\"role\":\"user\",\"content\":\"x\"}", "invalid type: string"),
        (None, "invalid type: null, expected internally tagged enum Message"),
        (5, "invalid type: integer `5`, expected internally tagged enum Message"),
        ({"role": "system"}, "missing field `content`"),
        ({"role": "tool", "content": "c"}, "missing field `tool_call_id`"),
        ({"role": "system", "content": 5}, "invalid type: integer `5`, expected a string"),
    ],
)
def test_message_failures(value, message):
    with pytest.raises(ValueError) as info:
        m.Message(value)
    assert str(info.value).startswith("Invalid Message: " + message)


def test_message_refuses_message_objects_and_compares_by_identity():
    with pytest.raises(TypeError, match="not JSON serializable"):
        m.Message(m.SystemMessage("s"))
    a, b = m.Message({"role": "user", "content": "x"}), m.Message({"role": "user", "content": "x"})
    assert a != b and a == a
    assert m.Message.__text_signature__ == "(value)"
    assert attributes(m.Message) == ROLES + ["role"]
