"""User content: the payload classes, ContentPart and UserContent."""

import json

import pytest

import drova_llm._internal_bindings as m
from chat_helpers import attributes, read, signature

PAYLOADS = [
    # class, signature, attributes, defaults, positional arguments
    (m.ImageUrl, "ImageUrl(url=..., detail=None)", ["url", "detail"], ["", None], ["u", m.ImageDetail.AUTO]),
    (m.DocumentContent, "DocumentContent(data=..., media_type=...)", ["data", "media_type"], ["", ""], ["d", "application/pdf"]),
    (m.AudioContent, "AudioContent(data=..., format=...)", ["data", "format"], ["", ""], ["d", "wav"]),
]


@pytest.mark.parametrize("cls,sig,attrs,defaults,args", PAYLOADS, ids=lambda v: getattr(v, "__name__", None))
def test_payload_signature_defaults_and_positional_order(cls, sig, attrs, defaults, args):
    assert signature(cls) == sig and cls.__doc__ == ""
    assert attributes(cls) == attrs
    assert [getattr(cls(), a) for a in attrs] == defaults
    made = cls(*args)
    assert [getattr(made, a) for a in attrs] == args
    assert read(cls(**dict(zip(attrs, args)))) == read(made)
    with pytest.raises(TypeError, match=rf"^argument '{attrs[0]}': 'None' is not an instance of 'str'$"):
        cls(None)
    with pytest.raises(TypeError, match=rf"^argument '{attrs[0]}': 'bytes' object is not an instance of 'str'$"):
        cls(b"x")
    with pytest.raises(TypeError, match=r"unexpected keyword argument 'role'"):
        cls(role="user")


def test_payload_docstrings():
    assert m.ImageUrl.url.__doc__ == "URL of the image (data URI or HTTP/HTTPS URL)."
    assert m.ImageUrl.detail.__doc__ == "Detail level: low (512x512), high (2x2 tiles), or auto (model-selected)."
    assert m.DocumentContent.media_type.__doc__ == 'MIME type (e.g., "application/pdf", "text/csv").'
    assert m.AudioContent.format.__doc__ == 'Audio format (e.g., "wav", "mp3", "ogg").'


@pytest.mark.parametrize(
    "cls,text,expected",
    [
        (m.ImageUrl, '{"url":"u","extra":[1,{"x":2}]}', ["u", None]),
        (m.ImageUrl, '{"url":"u","detail":null}', ["u", None]),
        (m.ImageUrl, '{"detail":"high","url":"u"}', ["u", m.ImageDetail.HIGH]),
        (m.ImageUrl, '{"url":"u","detail":{"low":null}}', ["u", m.ImageDetail.LOW]),
        (m.ImageUrl, '["u",null]', ["u", None]),
        (m.DocumentContent, '{"data":"d","media_type":"t"}', ["d", "t"]),
        (m.AudioContent, '["d","mp3"]', ["d", "mp3"]),
    ],
)
def test_payload_from_json(cls, text, expected):
    made = cls.from_json(text)
    assert [getattr(made, a) for a in attributes(cls)] == expected


@pytest.mark.parametrize(
    "cls,text,message",
    [
        (m.ImageUrl, '{"url":"u","detail":"medium"}', "unknown variant `medium`, expected one of `low`, `high`, `auto`"),
        (m.ImageUrl, '["u"]', "invalid length 1, expected struct ImageUrl with 2 elements"),
        (m.ImageUrl, '"u"', "invalid type: string \"u\", expected struct ImageUrl"),
        (m.DocumentContent, '{"data":"d"}', "missing field `media_type`"),
        (m.AudioContent, '{"data":"d","data":"e","format":"f"}', "duplicate field `data`"),
    ],
)
def test_payload_from_json_failures(cls, text, message):
    with pytest.raises(ValueError) as info:
        cls.from_json(text)
    assert str(info.value).startswith(message)


# --- ContentPart ---------------------------------------------------------------------

PART_VALUES = [
    # value, type, the getter that answers, its dict, text form
    ({"type": "text", "text": "hi"}, "text", {"text": "hi", "type": "text"}, '{"text":"hi","type":"text"}'),
    ({"text": "hi", "type": "text", "extra": 1}, "text", {"text": "hi", "type": "text"}, '{"text":"hi","type":"text"}'),
    (["text", "hi"], "text", {"text": "hi", "type": "text"}, '{"text":"hi","type":"text"}'),
    ({"type": "image_url", "image_url": {"url": "u", "detail": "low"}}, "image_url",
     {"image_url": {"detail": "low", "url": "u"}, "type": "image_url"},
     '{"image_url":{"detail":"low","url":"u"},"type":"image_url"}'),
    ({"type": "image_url", "image_url": {"url": "u"}}, "image_url", {"image_url": {"url": "u"}, "type": "image_url"},
     '{"image_url":{"url":"u"},"type":"image_url"}'),
    ({"type": "document", "document": {"media_type": "t", "data": "d"}}, "document",
     {"document": {"data": "d", "media_type": "t"}, "type": "document"},
     '{"document":{"data":"d","media_type":"t"},"type":"document"}'),
    (("input_audio", {"data": "d", "format": "wav"}), "input_audio",
     {"input_audio": {"data": "d", "format": "wav"}, "type": "input_audio"},
     '{"input_audio":{"data":"d","format":"wav"},"type":"input_audio"}'),
]


@pytest.mark.parametrize("value,tag,as_dict,text", PART_VALUES)
def test_content_part_getters_and_text_form(value, tag, as_dict, text):
    part = m.ContentPart(value)
    assert part.type == tag
    for getter in ("text", "image_url", "document", "input_audio"):
        assert getattr(part, getter) == (as_dict if getter == tag else None)
    assert list(getattr(part, tag)) == list(as_dict)  # payload first, then "type"
    assert str(part) == repr(part) == text
    first, second = getattr(part, tag), getattr(part, tag)
    assert first == second and first is not second
    first["type"] = "changed"
    assert getattr(part, tag)["type"] == tag


@pytest.mark.parametrize(
    "value,message",
    [
        ("hi", "invalid type: string \"hi\", expected internally tagged enum ContentPart"),
        ({"text": "hi"}, "missing field `type`"),
        ({"type": "video"}, "unknown variant `video`, expected one of `text`, `image_url`, `document`, `input_audio`"),
        ({"type": "text"}, "missing field `text`"),
        ({"type": "image_url", "image_url": {"url": "u", "extra": 1}},
         "unknown field `extra`, expected `url` or `detail`"),
        (["text"], "invalid length 0, expected struct variant ContentPart::Text with 1 element"),
        (["text", "a", "b"], "invalid length 2, expected 1 element in sequence"),
        ([], "missing field `type`"),
        (None, "invalid type: null, expected internally tagged enum ContentPart"),
    ],
)
def test_content_part_failures(value, message):
    with pytest.raises(ValueError) as info:
        m.ContentPart(value)
    assert str(info.value).startswith("Invalid ContentPart: " + message)


def test_content_part_rejects_values_json_cannot_write():
    with pytest.raises(TypeError, match="not JSON serializable"):
        m.ContentPart(m.ImageUrl("u"))


# --- UserContent -------------------------------------------------------------------------


@pytest.mark.parametrize(
    "value,text,parts,form",
    [
        ("hello", "hello", None, "hello"),
        ('[{"type":"text","text":"x"}]', '[{"type":"text","text":"x"}]', None, '[{"type":"text","text":"x"}]'),
        ("", "", None, ""),
        ("say \"hi\"\n", "say \"hi\"\n", None, "say \"hi\"\n"),
        ([], None, [], "[]"),
        ([{"type": "text", "text": "a"}, {"image_url": {"url": "u"}, "type": "image_url"}], None,
         [{"text": "a", "type": "text"}, {"image_url": {"url": "u"}, "type": "image_url"}],
         '[{"text":"a","type":"text"},{"image_url":{"url":"u"},"type":"image_url"}]'),
    ],
)
def test_user_content_variants(value, text, parts, form):
    content = m.UserContent(value)
    assert content.text == text and content.parts == parts
    assert str(content) == repr(content) == form
    if parts:
        assert [list(p) for p in content.parts] == [list(p) for p in parts]


@pytest.mark.parametrize(
    "value",
    [["a", "b"], {"type": "text", "text": "a"}, 5, None, [{"type": "text", "text": "a"}, {"type": "video"}],
     [{"type": "image_url", "image_url": {"url": "u", "extra": 1}}]],
)
def test_user_content_failures_carry_the_one_untagged_message(value):
    with pytest.raises(ValueError, match=r"^Invalid UserContent: data did not match any variant of untagged enum UserContent$"):
        m.UserContent(value)


def test_user_content_odd_inputs():
    with pytest.raises(ValueError, match=r"^Invalid UserContent: "):
        m.UserContent("\ud800")
    with pytest.raises(TypeError, match="not JSON serializable"):
        m.UserContent([m.ContentPart({"type": "text", "text": "a"})])
    deep = "x"
    for _ in range(130):
        deep = [deep]
    with pytest.raises(ValueError, match=r"^Invalid UserContent: "):
        m.UserContent(deep)
    assert m.UserContent.__text_signature__ == "(value)" and m.UserContent.__doc__ == ""
    a, b = m.UserContent("x"), m.UserContent("x")
    assert a != b and a == a
    assert json.loads(str(m.UserContent([{"type": "text", "text": "\u00e9\u4e2d"}])))[0]["text"] == "\u00e9\u4e2d"
