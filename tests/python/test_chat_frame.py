"""What the 43 chat and embedding classes share as classes of the module."""

import pytest

import drova_llm._internal_bindings as m
from chat_helpers import CHAT_CLASSES, ENUMS, UNIONS, attributes

# Arguments for the classes that have required parameters.
CALL = m.FunctionCall("f", "{}")
REQUIRED = {
    "ChatCompletionTool": (m.ToolType.FUNCTION, m.FunctionDefinition("f")),
    "FunctionDefinition": ("f",),
    "ToolCall": ("c", m.ToolType.FUNCTION, CALL),
    "FunctionCall": ("f", "{}"),
    "EmbeddingResponse": ("list", [], "m"),
    "EmbeddingObject": ("embedding", [], 0),
}


@pytest.mark.parametrize("name", CHAT_CLASSES)
def test_class_declaration(name):
    cls = getattr(m, name)
    assert cls.__module__ == "builtins" and cls.__name__ == cls.__qualname__ == name
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    if name in ENUMS:
        assert cls.__doc__ is None and not hasattr(cls, "from_json")
        return
    assert cls.__doc__ == "" and cls.__text_signature__.startswith("(")
    assert hasattr(cls, "from_json") == (name not in UNIONS)
    if name in UNIONS:
        assert cls.__text_signature__ == "(value)"
        return
    obj = cls(*REQUIRED.get(name, ()))
    for attribute in attributes(cls):
        doc = getattr(cls, attribute).__doc__
        assert (doc is None) == (name == "FunctionMessage"), attribute
    with pytest.raises(AttributeError):
        setattr(obj, attributes(cls)[0], None)
    with pytest.raises(AttributeError):
        obj.__dict__
    with pytest.raises(AttributeError):
        obj.new_attribute = 1
