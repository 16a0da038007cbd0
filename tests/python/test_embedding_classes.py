"""The embedding classes: EmbeddingInput, EmbeddingRequest, EmbeddingResponse, EmbeddingObject."""

import pytest

import drova_llm._internal_bindings as m
from chat_helpers import attributes, read, signature


@pytest.mark.parametrize(
    "value,single,multiple,text",
    [
        ("hello", "hello", None, "hello"),
        ('a "q" \\ \n', 'a "q" \\ \n', None, 'a "q" \\ \n'),
        ('["x"]', '["x"]', None, '["x"]'),
        (["a", "b"], None, ["a", "b"], '["a","b"]'),
        (("a", "b"), None, ["a", "b"], '["a","b"]'),
        ([], None, [], "[]"),
        (["\u00e9"], None, ["\u00e9"], '["\u00e9"]'),
    ],
)
def test_embedding_input_variants(value, single, multiple, text):
    given = m.EmbeddingInput(value)
    assert given.single == single and given.multiple == multiple
    assert str(given) == repr(given) == text
    if multiple is not None:
        assert given.multiple is not given.multiple


@pytest.mark.parametrize("value", [[1], 1, {"a": "b"}, None, ["a", None]])
def test_embedding_input_failures(value):
    with pytest.raises(ValueError, match=r"^Invalid EmbeddingInput: data did not match any variant of untagged enum EmbeddingInput$"):
        m.EmbeddingInput(value)


def test_embedding_input_passes_json_errors_on():
    with pytest.raises(TypeError, match="not JSON serializable"):
        m.EmbeddingInput(b"bytes")
    assert m.EmbeddingInput.__text_signature__ == "(value)"
    with pytest.raises(TypeError):
        m.EmbeddingInput()


def test_embedding_struct_signatures_and_defaults():
    assert signature(m.EmbeddingRequest) == "EmbeddingRequest(model=..., input=..., encoding_format=None, dimensions=None, user=None)"
    assert signature(m.EmbeddingResponse) == "EmbeddingResponse(object, data, model, usage=None)"
    assert signature(m.EmbeddingObject) == "EmbeddingObject(object, embedding, index)"
    assert attributes(m.EmbeddingResponse) == ["object", "data", "model", "usage"]
    assert read(m.EmbeddingRequest()) == {"<class>": "EmbeddingRequest", "model": "", "input": ("EmbeddingInput", ""),
                                          "encoding_format": None, "dimensions": None, "user": None}
    assert m.EmbeddingRequest().input.single == ""
    with pytest.raises(TypeError, match=r"missing 3 required positional arguments: 'object', 'embedding', and 'index'"):
        m.EmbeddingObject()
    with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'model'"):
        m.EmbeddingResponse("list", [])


def test_embedding_structs_copy_their_arguments():
    request = m.EmbeddingRequest("emb", m.EmbeddingInput(["a", "b"]), m.EmbeddingFormat.BASE64, 4294967295, "u")
    assert read(request) == {"<class>": "EmbeddingRequest", "model": "emb", "input": ("EmbeddingInput", '["a","b"]'),
                             "encoding_format": m.EmbeddingFormat.BASE64, "dimensions": 4294967295, "user": "u"}
    vector = m.EmbeddingObject("embedding", (1, True, 0.25), 0)
    assert vector.embedding == [1.0, 1.0, 0.25] and all(type(x) is float for x in vector.embedding)
    assert m.EmbeddingObject("embedding", [], 7).embedding == []
    response = m.EmbeddingResponse("list", [vector, vector], "emb")
    assert response.usage is None and response.data[0] is not response.data[0]
    assert read(response)["data"] == [read(vector)] * 2
    assert m.EmbeddingResponse("list", [], "m", m.Usage(3, 0, 3)).usage.total_tokens == 3


@pytest.mark.parametrize(
    "call,error,message",
    [
        (lambda: m.EmbeddingRequest(input="text"), TypeError,
         "argument 'input': 'str' object is not an instance of 'EmbeddingInput'"),
        (lambda: m.EmbeddingRequest(model=None), TypeError, "argument 'model': 'None' is not an instance of 'str'"),
        (lambda: m.EmbeddingRequest(input=None), TypeError, "argument 'input': 'None' is not an instance of 'EmbeddingInput'"),
        (lambda: m.EmbeddingRequest(encoding_format="float"), TypeError,
         "argument 'encoding_format': 'str' object is not an instance of 'EmbeddingFormat'"),
        (lambda: m.EmbeddingRequest(dimensions=4294967296), OverflowError, "out of range integral type conversion attempted"),
        (lambda: m.EmbeddingRequest(dimensions=-1), OverflowError, "out of range integral type conversion attempted"),
        (lambda: m.EmbeddingObject("e", "123", 0), TypeError, "argument 'embedding': Can't extract `str` to `Vec`"),
        (lambda: m.EmbeddingObject("e", ["x"], 0), TypeError, "argument 'embedding': must be real number, not str"),
        (lambda: m.EmbeddingObject("e", 5, 0), TypeError, "argument 'embedding': 'int' object is not an instance of 'Sequence'"),
        (lambda: m.EmbeddingObject("e", [], 1.0), TypeError, None),
        (lambda: m.EmbeddingResponse("list", [{}], "m"), TypeError,
         "argument 'data': 'dict' object is not an instance of 'EmbeddingObject'"),
        (lambda: m.EmbeddingResponse("list", "ab", "m"), TypeError, "argument 'data': Can't extract `str` to `Vec`"),
        (lambda: m.EmbeddingResponse("list", [], "m", {}), TypeError,
         "argument 'usage': 'dict' object is not an instance of 'Usage'"),
    ],
)
def test_embedding_argument_errors(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert type(info.value) is error
    if message is not None:
        assert str(info.value) == message


@pytest.mark.parametrize(
    "cls,text,expected",
    [
        (m.EmbeddingRequest, '{"model":"e","input":"x","encoding_format":"base64","user":null}',
         {"input": ("EmbeddingInput", "x"), "encoding_format": m.EmbeddingFormat.BASE64, "user": None}),
        (m.EmbeddingRequest, '{"model":"e","input":["a"],"dimensions":3,"extra":{}}',
         {"input": ("EmbeddingInput", '["a"]'), "dimensions": 3}),
        (m.EmbeddingObject, '{"object":"embedding","embedding":[0.5,1],"index":2}', {"embedding": [0.5, 1.0], "index": 2}),
        (m.EmbeddingResponse, '{"object":"list","data":[],"model":"m"}', {"usage": None, "data": []}),
        (m.EmbeddingResponse, '{"object":"list","data":[],"model":"m","usage":{"prompt_tokens":2,"completion_tokens":0,'
                              '"total_tokens":2}}', {"usage": read(m.Usage(2, 0, 2))}),
    ],
)
def test_embedding_from_json(cls, text, expected):
    got = read(cls.from_json(text))
    assert {k: got[k] for k in expected} == expected


@pytest.mark.parametrize(
    "cls,text,message",
    [
        (m.EmbeddingRequest, '{"model":"e"}', "missing field `input`"),
        (m.EmbeddingRequest, '{"model":"e","input":"x","encoding_format":"hex"}', "unknown variant `hex`"),
        (m.EmbeddingRequest, '{"model":"e","input":[1]}', "data did not match any variant of untagged enum EmbeddingInput at line"),
        (m.EmbeddingResponse, '{"object":"list","data":[],"model":"m","usage":{"prompt_tokens":2,"total_tokens":2}}',
         "missing field `completion_tokens`"),
        (m.EmbeddingObject, '{"object":"embedding","embedding":[],"index":-1}', "invalid value"),
        (m.EmbeddingObject, '{"object":"e","object":"e"}', "duplicate field `object`"),
    ],
)
def test_embedding_from_json_failures(cls, text, message):
    with pytest.raises(ValueError) as info:
        cls.from_json(text)
    assert str(info.value).startswith(message)
