"""The responses API records: CreateResponseRequest, ResponseTool, ResponseObject, ResponseOutputItem, ResponseUsage."""

import pytest

import drova_llm._internal_bindings as m
from chat_helpers import attributes, signature


def test_response_signatures_and_attributes():
    assert signature(m.CreateResponseRequest) == (
        "CreateResponseRequest(model=..., input=..., instructions=None, tools=None, temperature=None, "
        "max_output_tokens=None, metadata=None)")
    assert signature(m.ResponseTool) == "ResponseTool(type=..., config=...)"
    assert signature(m.ResponseOutputItem) == "ResponseOutputItem(type=..., content=...)"
    assert signature(m.ResponseUsage) == "ResponseUsage(input_tokens=..., output_tokens=..., total_tokens=...)"
    assert signature(m.ResponseObject) == (
        "ResponseObject(id=..., object=..., created_at=..., model=..., status=..., output=..., usage=None, error=None)")
    assert attributes(m.ResponseTool) == ["tool_type", "config"]
    assert attributes(m.ResponseOutputItem) == ["item_type", "content"]
    assert m.ResponseTool.tool_type.__doc__ == 'Tool type (e.g., "extractor", "search").'


def test_response_constructors_keep_json_text_unparsed():
    request = m.CreateResponseRequest()
    assert (request.model, request.input, request.tools, request.temperature, request.metadata) == ("", "", None, None, None)
    tool = m.ResponseTool(type="extractor", config="{not json")
    request = m.CreateResponseRequest("m", '"doc"', "do it", (tool,), 10 ** 300, 18446744073709551615, "x")
    assert request.input == '"doc"' and request.temperature == 1e300 and request.max_output_tokens == 18446744073709551615
    assert [(t.tool_type, t.config) for t in request.tools] == [("extractor", "{not json")]
    assert request.tools[0] is not tool and request.metadata == "x"
    response = m.ResponseObject("r", "response", 1, "m", "done", [m.ResponseOutputItem("text", "{}")],
                                m.ResponseUsage(1, 2, 99), "oops")
    assert response.output[0].item_type == "text" and response.usage.total_tokens == 99 and response.error == "oops"
    assert m.ResponseObject().output == [] and m.ResponseObject().usage is None


@pytest.mark.parametrize(
    "make,error,message",
    [
        (lambda: m.CreateResponseRequest(input={"a": 1}), TypeError, r"^argument 'input': "),
        (lambda: m.CreateResponseRequest(metadata=[]), TypeError, r"^argument 'metadata': "),
        (lambda: m.CreateResponseRequest(tools="x"), TypeError, r"^argument 'tools': "),
        (lambda: m.ResponseTool(type=1), TypeError, r"^argument 'type': "),
        (lambda: m.ResponseObject(output=None), TypeError, r"^argument 'output': "),
        (lambda: m.ResponseObject(usage=m.Usage(1, 1, 2)), TypeError, r"^argument 'usage': .*ResponseUsage"),
        (lambda: m.ResponseUsage(total_tokens=-1), OverflowError, r""),
    ],
)
def test_response_constructor_errors(make, error, message):
    with pytest.raises(error, match=message):
        make()


def test_response_from_json():
    request = m.CreateResponseRequest.from_json(
        '{"model":"m","input":{"b":[1,2.50],"a":"x"},"tools":[{"type":"search","config":null,"k":1}],'
        '"metadata":"note"}')
    assert request.input == '{"a":"x","b":[1,2.5]}' and request.metadata == "note"
    assert [(t.tool_type, t.config) for t in request.tools] == [("search", "null")]
    assert m.CreateResponseRequest.from_json('{"model":"m"}').input == ""
    assert m.CreateResponseRequest.from_json('{"model":"m","input":"plain"}').input == "plain"
    assert m.ResponseTool.from_json('["t"]').config == ""
    output = ('{"id":"r","object":"response","created_at":1,"model":"m","status":"ok",'
              '"output":[{"type":"text","content":"hi","extra":1}],"usage":{"input_tokens":1,"output_tokens":2,'
              '"total_tokens":3},"error":{"z":1,"a":null}}')
    response = m.ResponseObject.from_json(output)
    assert (response.output[0].item_type, response.output[0].content) == ("text", "hi")
    assert response.usage.output_tokens == 2 and response.error == '{"a":null,"z":1}'
    assert m.ResponseObject.from_json('["r","o",1,"m","s",[],null]').error is None


@pytest.mark.parametrize(
    "cls,text,message",
    [
        (m.CreateResponseRequest, "{}", "missing field `model`"),
        (m.CreateResponseRequest, '{"model":"m","model":"n"}', "duplicate field `model`"),
        (m.CreateResponseRequest, '["m","i"]', "expected struct CreateResponseRequest with 7 elements"),
        (m.ResponseObject, '{"id":"r","object":"o","created_at":1,"model":"m","status":"s"}', "missing field `output`"),
        (m.ResponseObject, '["r","o",1,"m","s",[]]', "expected struct ResponseObject with 8 elements"),
        (m.ResponseTool, "{}", "missing field `type`"),
        (m.ResponseUsage, '{"input_tokens":1,"output_tokens":2}', "missing field `total_tokens`"),
    ],
)
def test_response_from_json_errors(cls, text, message):
    with pytest.raises(ValueError) as raised:
        cls.from_json(text)
    assert message in raised.value.args[0] and " at line " in raised.value.args[0]
