"""The six enumeration classes of the chat and embedding families."""

import pytest

import drova_llm._internal_bindings as m

VARIANTS = {
    "ImageDetail": [("LOW", "low"), ("HIGH", "high"), ("AUTO", "auto")],
    "ToolType": [("FUNCTION", "function")],
    "ToolChoiceMode": [("AUTO", "auto"), ("REQUIRED", "required"), ("NONE", "none")],
    "FinishReason": [("STOP", "stop"), ("LENGTH", "length"), ("TOOL_CALLS", "tool_calls"),
                     ("CONTENT_FILTER", "content_filter"), ("FUNCTION_CALL", "function_call"), ("OTHER", "other")],
    "ReasoningEffort": [("LOW", "low"), ("MEDIUM", "medium"), ("HIGH", "high")],
    "EmbeddingFormat": [("FLOAT", "float"), ("BASE64", "base64")],
}


@pytest.mark.parametrize("name", VARIANTS)
def test_variants_in_discriminant_order_with_their_wire_texts(name):
    cls = getattr(m, name)
    upper = [k for k in vars(cls) if k.isupper()]
    assert upper == [attr for attr, _ in VARIANTS[name]]
    for number, (attr, text) in enumerate(VARIANTS[name]):
        value = getattr(cls, attr)
        assert type(value) is cls and value is getattr(cls, attr)
        assert str(value) == repr(value) == text
        assert int(value) == number and value == number and number == value
        assert bool(value)
    assert cls.__doc__ is None and cls.__module__ == "builtins"
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        hash(getattr(cls, VARIANTS[name][0][0]))


def test_comparisons_stay_within_one_class_and_integers():
    assert m.ImageDetail.HIGH == 1 and m.ImageDetail.HIGH == True and m.ImageDetail.LOW == False  # noqa: E712
    assert m.ImageDetail.HIGH != 1.0 and m.ImageDetail.HIGH != "high"
    assert m.ImageDetail.LOW != m.ReasoningEffort.LOW and not (m.ImageDetail.LOW == m.ReasoningEffort.LOW)
    assert m.ToolChoiceMode.NONE != None  # noqa: E711
    orderings = [lambda: m.ImageDetail.LOW < m.ImageDetail.HIGH, lambda: m.ImageDetail.LOW <= 1,
                 lambda: 1 > m.ImageDetail.LOW, lambda: m.FinishReason.STOP >= m.FinishReason.STOP]
    for ordering in orderings:
        with pytest.raises(TypeError):
            ordering()
    with pytest.raises(TypeError):
        {m.EmbeddingFormat.FLOAT}


def test_enum_arguments_take_only_instances_of_their_class():
    with pytest.raises(TypeError, match=r"^argument 'detail': 'str' object is not an instance of 'ImageDetail'$"):
        m.ImageUrl("u", "low")
    with pytest.raises(TypeError, match=r"^argument 'detail': 'int' object is not an instance of 'ImageDetail'$"):
        m.ImageUrl("u", 0)
    with pytest.raises(TypeError, match=r"'ReasoningEffort' object is not an instance of 'ImageDetail'"):
        m.ImageUrl("u", m.ReasoningEffort.LOW)
    with pytest.raises(TypeError, match=r"^argument 'type': 'None' is not an instance of 'ToolType'$"):
        m.ToolCall("id", None, m.FunctionCall("f", "{}"))
    assert m.ImageUrl("u", m.ImageDetail.HIGH).detail is m.ImageDetail.HIGH
