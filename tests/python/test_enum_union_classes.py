"""The service enumerations (FilePurpose, AuthType, Enforcement) and unions
(OcrDocument, CacheBackend, RerankDocument, ModerationInput, AuthHeaderFormat)."""

import pytest

import drova_llm._internal_bindings as m

ENUMS = {
    m.FilePurpose: [("ASSISTANTS", "assistants"), ("BATCH", "batch"), ("FINE_TUNE", "fine-tune"), ("VISION", "vision")],
    m.AuthType: [("BEARER", "bearer"), ("API_KEY", "api-key"), ("NONE", "none"), ("UNKNOWN", "unknown")],
    m.Enforcement: [("HARD", "Hard"), ("SOFT", "Soft")],
}


@pytest.mark.parametrize("cls", list(ENUMS), ids=lambda c: c.__name__)
def test_enum_variants_numbers_and_texts(cls):
    assert [k for k in vars(cls) if k.isupper()] == [attribute for attribute, _ in ENUMS[cls]]
    assert cls.__doc__ is None and cls.__bases__ == (object,)
    for number, (attribute, text) in enumerate(ENUMS[cls]):
        value = getattr(cls, attribute)
        assert type(value) is cls and value is getattr(cls, attribute)
        assert str(value) == repr(value) == text
        assert int(value) == number and value == number and bool(value)
        assert value != text
    for refused in [lambda: hash(cls(0)), lambda: cls(), lambda: getattr(cls, ENUMS[cls][0][0]) < 1,
                    lambda: {getattr(cls, ENUMS[cls][0][0])}]:
        with pytest.raises(TypeError):
            refused()


def test_enums_of_different_classes_differ():
    assert m.FilePurpose.ASSISTANTS != m.AuthType.BEARER and not (m.AuthType.BEARER == m.Enforcement.HARD)
    assert m.AuthType.API_KEY == True and m.Enforcement.SOFT != 2 ** 70  # noqa: E712


# (class, value, text form, {attribute: expected read})
UNIONS = [
    (m.ModerationInput, "hi \"x\"", 'hi "x"', {"single": 'hi "x"', "multiple": None}),
    (m.ModerationInput, ("a", "b"), '["a","b"]', {"single": None, "multiple": ["a", "b"]}),
    (m.RerankDocument, {"text": "t", "extra": 1}, '{"text":"t"}', {"text": None, "object": {"text": "t"}}),
    (m.RerankDocument, '{"text":"t"}', '{"text":"t"}', {"text": '{"text":"t"}', "object": None}),
    (m.OcrDocument, {"url": "u", "type": "document_url"}, '{"type":"document_url","url":"u"}',
     {"type": "document_url", "url": {"type": "document_url", "url": "u"}, "base64": None}),
    (m.OcrDocument, {"type": "base64", "media_type": "application/pdf", "data": "QQ=="},
     '{"data":"QQ==","media_type":"application/pdf","type":"base64"}',
     {"type": "base64", "url": None, "base64": {"data": "QQ==", "media_type": "application/pdf", "type": "base64"}}),
    (m.CacheBackend, {"type": "memory"}, '{"type":"memory"}',
     {"type": "memory", "memory": {"type": "memory"}, "open_dal": None}),
    (m.CacheBackend, {"type": "open_dal", "scheme": "fs", "config": {"root": "/t", "a": "\u00e9"}},
     '{"config":{"a":"\u00e9","root":"/t"},"scheme":"fs","type":"open_dal"}',
     {"type": "open_dal", "memory": None,
      "open_dal": {"config": {"a": "\u00e9", "root": "/t"}, "scheme": "fs", "type": "open_dal"}}),
    (m.AuthHeaderFormat, "Bearer", "Bearer", {"bearer": "Bearer", "api_key": None, "none": None}),
    (m.AuthHeaderFormat, {"Bearer": None}, "Bearer", {"bearer": "Bearer", "api_key": None, "none": None}),
    (m.AuthHeaderFormat, "None", "None", {"bearer": None, "api_key": None, "none": "None"}),
    (m.AuthHeaderFormat, {"ApiKey": "x-key"}, '{"ApiKey":"x-key"}',
     {"bearer": None, "api_key": {"ApiKey": "x-key"}, "none": None}),
]


@pytest.mark.parametrize("cls,value,text,reads", UNIONS, ids=lambda v: getattr(v, "__name__", None))
def test_union_variants(cls, value, text, reads):
    made = cls(value=value)
    assert str(made) == repr(made) == text
    assert {name: getattr(made, name) for name in reads} == reads
    for name, expected in reads.items():
        if isinstance(expected, (dict, list)):
            assert getattr(made, name) is not getattr(made, name)
    assert cls.__text_signature__ == "(value)" and made != cls(value)


@pytest.mark.parametrize(
    "cls,value,message",
    [
        (m.ModerationInput, 5, "data did not match any variant of untagged enum ModerationInput"),
        (m.ModerationInput, ["a", 1], "data did not match any variant of untagged enum ModerationInput"),
        (m.RerankDocument, 5, "data did not match any variant of untagged enum RerankDocument"),
        (m.OcrDocument, '{"type":"base64","data":"QQ==","media_type":"x"}', "internally tagged enum OcrDocument"),
        (m.OcrDocument, {"type": "file"}, "unknown variant `file`"),
        (m.OcrDocument, {"type": "document_url"}, "missing field `url`"),
        (m.CacheBackend, "memory", "internally tagged enum CacheBackend"),
        (m.CacheBackend, {"type": "open_dal", "scheme": "fs"}, "missing field `config`"),
        (m.CacheBackend, {"type": "open_dal", "scheme": "fs", "config": {"a": 1}}, "invalid type"),
        (m.AuthHeaderFormat, "bearer", "unknown variant `bearer`"),
        (m.AuthHeaderFormat, "ApiKey", "invalid type"),
    ],
)
def test_union_invalid_values(cls, value, message):
    with pytest.raises(ValueError) as raised:
        cls(value)
    assert raised.value.args[0].startswith(f"Invalid {cls.__name__}: ") and message in raised.value.args[0]


def test_union_passes_json_module_errors_on():
    for value in [b"x", {1, 2}, m.ModerationInput("x")]:
        with pytest.raises(TypeError, match="not JSON serializable"):
            m.ModerationInput(value)
    with pytest.raises(TypeError):
        m.OcrDocument()
    # The printed form reads back the same only for string variants.
    assert str(m.ModerationInput(str(m.ModerationInput("one")))) == "one"
    assert m.RerankDocument(str(m.RerankDocument({"text": "t"}))).text == '{"text":"t"}'
