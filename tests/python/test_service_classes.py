"""The record classes of the image, audio, OCR, rerank, search, moderation and model-listing endpoints."""

import pytest

import drova_llm._internal_bindings as m
from chat_helpers import attributes, signature

U32_OVERFLOW = r"^out of range integral type conversion attempted$"


def fields(obj):
    out = {}
    for name in attributes(type(obj)):
        value = getattr(obj, name)
        if isinstance(value, list):
            value = [fields(v) if hasattr(type(v), "from_json") else v for v in value]
        elif type(value).__module__ == "builtins" and hasattr(type(value), "from_json"):
            value = fields(value)
        elif type(value).__module__ == "builtins" and hasattr(m, type(value).__name__) and \
                not isinstance(value, (str, int, float, dict)):
            value = str(value)
        out[name] = value
    return out


SIGNATURES = {
    m.CreateImageRequest: "(prompt=..., model=None, n=None, size=None, quality=None, style=None, response_format=None, user=None)",
    m.ImagesResponse: "(created=..., data=...)",
    m.Image: "(url=None, b64_json=None, revised_prompt=None)",
    m.CreateSpeechRequest: "(model=..., input=..., voice=..., response_format=None, speed=None)",
    m.CreateTranscriptionRequest: "(model=..., file=..., language=None, prompt=None, response_format=None, temperature=None)",
    m.TranscriptionResponse: "(text=..., language=None, duration=None, segments=None)",
    m.TranscriptionSegment: "(id=..., start=..., end=..., text=...)",
    m.OcrRequest: "(model=..., document=..., pages=None, include_image_base64=None)",
    m.OcrResponse: "(pages, model, usage=None)",
    m.OcrPage: "(index, markdown, images=None, dimensions=None)",
    m.OcrImage: "(id, image_base64=None)",
    m.PageDimensions: "(width, height)",
    m.RerankRequest: "(model=..., query=..., documents=..., top_n=None, return_documents=None)",
    m.RerankResponse: "(results, id=None, meta=None)",
    m.RerankResult: "(index, relevance_score, document=None)",
    m.RerankResultDocument: "(text)",
    m.SearchRequest: "(model=..., query=..., max_results=None, search_domain_filter=None, country=None)",
    m.SearchResponse: "(results, model)",
    m.SearchResult: "(title, url, snippet, date=None)",
    m.ModerationRequest: "(input=..., model=None)",
    m.ModerationResponse: "(id, model, results)",
    m.ModerationResult: "(flagged, categories, category_scores)",
    m.ModelsListResponse: "(object=..., data=...)",
    m.ModelObject: "(id=..., object=..., created=..., owned_by=...)",
}


@pytest.mark.parametrize("cls", list(SIGNATURES), ids=lambda c: c.__name__)
def test_signatures(cls):
    assert signature(cls) == cls.__name__ + SIGNATURES[cls]
    assert cls.__text_signature__ == SIGNATURES[cls]


CATEGORY_NAMES = ["sexual", "hate", "harassment", "self_harm", "sexual_minors", "hate_threatening",
                  "violence_graphic", "self_harm_intent", "self_harm_instructions", "harassment_threatening",
                  "violence"]


def test_docstrings_sample():
    assert m.CreateImageRequest.model.__doc__ == 'Model ID (e.g., `"dall-e-3"`). Optional; API may use default if unset.'
    assert m.Image.url.__doc__ == 'Image URL (if response_format was "url").'
    assert m.CreateSpeechRequest.speed.__doc__ == "Playback speed in `[0.25, 4.0]`. Defaults to 1.0."
    assert m.SearchRequest.search_domain_filter.__doc__ == "Domain filter \u2014 restrict results to specific domains."
    assert m.ModerationCategoryScores.self_harm_intent.__doc__ == "Intent to self-harm score."
    assert m.ModelObject.object.__doc__ == ('Always `"model"` from OpenAI-compatible APIs.  Stored as a plain\n'
                                            "`String` so non-standard provider values do not break deserialization.")
    assert attributes(m.ModerationCategories) == CATEGORY_NAMES == attributes(m.ModerationCategoryScores)


# Objects built without arguments (or with the required ones only).
DEFAULTS = [
    (lambda: m.CreateImageRequest(), {"prompt": "", "model": None, "n": None, "size": None, "quality": None,
                                      "style": None, "response_format": None, "user": None}),
    (lambda: m.ImagesResponse(), {"created": 0, "data": []}),
    (lambda: m.CreateSpeechRequest(), {"model": "", "input": "", "voice": "", "response_format": None, "speed": None}),
    (lambda: m.TranscriptionResponse(segments=[]), {"text": "", "language": None, "duration": None, "segments": []}),
    (lambda: m.TranscriptionSegment(), {"id": 0, "start": 0.0, "end": 0.0, "text": ""}),
    (lambda: m.OcrRequest(), {"model": "", "document": '{"type":"document_url","url":""}', "pages": None,
                              "include_image_base64": None}),
    (lambda: m.RerankRequest(), {"model": "", "query": "", "documents": [], "top_n": None, "return_documents": None}),
    (lambda: m.RerankResponse([]), {"results": [], "id": None, "meta": None}),
    (lambda: m.SearchRequest(), {"model": "", "query": "", "max_results": None, "search_domain_filter": None,
                                 "country": None}),
    (lambda: m.ModerationRequest(), {"input": "", "model": None}),
    (lambda: m.ModerationCategories(), dict.fromkeys(CATEGORY_NAMES, False)),
    (lambda: m.ModerationCategoryScores(violence=1), {**dict.fromkeys(CATEGORY_NAMES, 0.0), "violence": 1.0}),
    (lambda: m.ModelsListResponse(), {"object": "", "data": []}),
    (lambda: m.ModelObject(created=True), {"id": "", "object": "", "created": 1, "owned_by": ""}),
]


@pytest.mark.parametrize("make,expected", DEFAULTS)
def test_defaults(make, expected):
    assert fields(make()) == expected


def test_nested_values_are_copied_in_and_out():
    image = m.Image(url="u")
    response = m.ImagesResponse(5, (image, m.Image()))
    assert [i.url for i in response.data] == ["u", None] and response.data[0] is not image
    assert response.data is not response.data
    page = m.OcrPage(1, "# t", [m.OcrImage("img", "QQ==")], m.PageDimensions(4294967295, 0))
    ocr = m.OcrResponse([page], "ocr", m.Usage(1, 2, 3))
    assert fields(ocr) == {"pages": [{"index": 1, "markdown": "# t", "images": [{"id": "img", "image_base64": "QQ=="}],
                                      "dimensions": {"width": 4294967295, "height": 0}}],
                           "model": "ocr", "usage": fields(m.Usage(1, 2, 3))}
    request = m.OcrRequest("x", m.OcrDocument({"type": "base64", "data": "d", "media_type": "t"}), range(3), True)
    assert request.pages == [0, 1, 2] and request.document.type == "base64" and request.include_image_base64 is True
    rerank = m.RerankRequest("r", "q", [m.RerankDocument("a"), m.RerankDocument({"text": "b"})], 0, False)
    assert [str(d) for d in rerank.documents] == ["a", '{"text":"b"}'] and rerank.top_n == 0
    result = m.RerankResult(2, 1, m.RerankResultDocument("t"))
    assert result.relevance_score == 1.0 and result.document.text == "t"
    assert m.RerankResponse([result], "id", "not json").meta == "not json"
    moderation = m.ModerationResult(True, m.ModerationCategories(hate=True), m.ModerationCategoryScores(hate=0.5))
    assert moderation.categories.hate is True and moderation.category_scores.hate == 0.5
    assert m.ModerationRequest(m.ModerationInput(["a", "b"]), "mod").input.multiple == ["a", "b"]
    assert m.SearchRequest(search_domain_filter=("a.com",)).search_domain_filter == ["a.com"]
    assert fields(m.SearchResponse([m.SearchResult("t", "u", "s")], "s"))["results"][0]["date"] is None
    assert m.ModelsListResponse("list", [m.ModelObject("a", created=18446744073709551615)]).data[0].created == \
        18446744073709551615


@pytest.mark.parametrize(
    "make,error,message",
    [
        (lambda: m.CreateImageRequest(None), TypeError, r"^argument 'prompt': "),
        (lambda: m.CreateImageRequest(n=4294967296), OverflowError, U32_OVERFLOW),
        (lambda: m.CreateImageRequest(n=-1), OverflowError, U32_OVERFLOW),
        (lambda: m.CreateImageRequest(n=2.0), TypeError, r"^argument 'n': "),
        (lambda: m.ImagesResponse(data="x"), TypeError, r"^argument 'data': Can't extract `str` to `Vec`$"),
        (lambda: m.ImagesResponse(data=[m.Image(), 1]), TypeError, r"^argument 'data': .*Image"),
        (lambda: m.CreateSpeechRequest(voice=None), TypeError, r"^argument 'voice': "),
        (lambda: m.CreateSpeechRequest(speed="1.0"), TypeError, r"^argument 'speed': "),
        (lambda: m.CreateTranscriptionRequest(file=b"x"), TypeError, r"^argument 'file': "),
        (lambda: m.CreateTranscriptionRequest(temperature=10 ** 400), OverflowError, r""),
        (lambda: m.TranscriptionSegment(start=None), TypeError, r"^argument 'start': "),
        (lambda: m.TranscriptionSegment(id=-1), OverflowError, U32_OVERFLOW),
        (lambda: m.TranscriptionResponse(segments=[m.Image()]), TypeError, r"^argument 'segments': .*TranscriptionSegment"),
        (lambda: m.OcrRequest(document={"type": "document_url", "url": "u"}), TypeError, r"^argument 'document': .*OcrDocument"),
        (lambda: m.OcrRequest(pages="12"), TypeError, r"^argument 'pages': "),
        (lambda: m.OcrRequest(include_image_base64=1), TypeError, r"^argument 'include_image_base64': "),
        (lambda: m.OcrPage(0), TypeError, r"missing 1 required positional argument: 'markdown'"),
        (lambda: m.RerankRequest(documents=["a"]), TypeError, r"^argument 'documents': .*RerankDocument"),
        (lambda: m.RerankResult(0, "high"), TypeError, r"^argument 'relevance_score': "),
        (lambda: m.SearchRequest(search_domain_filter=[1]), TypeError, r"^argument 'search_domain_filter': "),
        (lambda: m.ModerationRequest("text"), TypeError, r"^argument 'input': .*ModerationInput"),
        (lambda: m.ModerationCategories(hate=1), TypeError, r"^argument 'hate': "),
        (lambda: m.ModelObject(created=1.5), TypeError, r"^argument 'created': "),
        (lambda: m.ModelObject(created=-1), OverflowError, r""),
        (lambda: m.ModelsListResponse(data=[{}]), TypeError, r"^argument 'data': "),
    ],
)
def test_constructor_errors(make, error, message):
    with pytest.raises(error, match=message):
        make()


FROM_JSON = [
    (m.CreateImageRequest, '{"prompt":"p","n":null,"extra":{"a":[1]}}', {"prompt": "p", "n": None}),
    (m.CreateImageRequest, '["p",null,2,null,null,null,null,"u"]', {"prompt": "p", "n": 2, "user": "u"}),
    (m.ImagesResponse, '{"created":1,"data":[{},{"url":"u"}]}', {"created": 1}),
    (m.Image, "{}", {"url": None, "b64_json": None, "revised_prompt": None}),
    (m.CreateSpeechRequest, '{"model":"t","input":"i","voice":"v","speed":1}', {"speed": 1.0}),
    (m.CreateSpeechRequest, '["t","i","v",null,null]', {"model": "t", "speed": None}),
    (m.CreateTranscriptionRequest, '["w","QQ==",null,null,null,null]', {"model": "w", "temperature": None}),
    (m.TranscriptionResponse, '{"text":"t","segments":null}', {"segments": None}),
    (m.TranscriptionSegment, '[3,1.5,2,"t"]', {"id": 3, "end": 2.0}),
    (m.OcrRequest, '{"model":"o","document":{"type":"document_url","url":"u"},"pages":[]}', {"pages": []}),
    (m.OcrResponse, '{"pages":[{"index":0,"markdown":"m","dimensions":{"width":1,"height":2}}],"model":"o"}',
     {"model": "o", "usage": None}),
    (m.RerankRequest, '{"model":"r","query":"q","documents":["a",{"text":"b"}]}', {"top_n": None}),
    (m.RerankResponse, '{"results":[{"index":0,"relevance_score":1}],"meta":{"b":1,"a":[1,2]}}',
     {"id": None, "meta": '{"a":[1,2],"b":1}'}),
    (m.RerankResponse, '{"results":[],"meta":"x"}', {"meta": "x"}),
    (m.SearchRequest, '{"model":"s","query":"q","search_domain_filter":["a"]}', {"search_domain_filter": ["a"]}),
    (m.SearchResponse, '{"results":[{"title":"t","url":"u","snippet":"s"}],"model":"m"}', {"model": "m"}),
    (m.ModerationRequest, '{"input":["a","b"]}', {"model": None}),
    (m.ModerationResult, '{"flagged":true,"categories":{' + ",".join(
        f'"{k}":false' for k in ["sexual", "hate", "harassment", "self-harm", "sexual/minors", "hate/threatening",
                                 "violence/graphic", "self-harm/intent", "self-harm/instructions",
                                 "harassment/threatening", "violence"]) + '},"category_scores":[0,0,0,0,0,0,0,0,0,0,1]}',
     {"flagged": True}),
    (m.ModelsListResponse, '{"object":"list","data":[["a","model",1,"o"]]}', {"object": "list"}),
]


@pytest.mark.parametrize("cls,text,expected", FROM_JSON, ids=lambda v: getattr(v, "__name__", None))
def test_from_json(cls, text, expected):
    made = fields(cls.from_json(text))
    assert {k: made[k] for k in expected} == expected


@pytest.mark.parametrize(
    "cls,text,message",
    [
        (m.CreateImageRequest, "{}", "missing field `prompt` at line 1 column 2"),
        (m.CreateImageRequest, '{"prompt":"a","prompt":"b"}', "duplicate field `prompt`"),
        (m.CreateImageRequest, '{"prompt":"a","n":2.5}', "invalid type: floating point `2.5`"),
        (m.CreateImageRequest, '["p",null,2,null,null,null,null]',
         "invalid length 7, expected struct CreateImageRequest with 8 elements"),
        (m.CreateImageRequest, '["p",null,2,null,null,null,null,null,1]', "trailing characters"),
        (m.ImagesResponse, "{}", "missing field `created`"),
        (m.ImagesResponse, '{"created":1,"data":null}', "invalid type: null"),
        (m.Image, '"u"', "expected struct Image"),
        (m.CreateSpeechRequest, '{"model":"m","input":"i"}', "missing field `voice`"),
        (m.CreateSpeechRequest, '["m","i","v"]', "invalid length 3, expected struct CreateSpeechRequest with 5 elements"),
        (m.CreateSpeechRequest, '{"model":"m","input":"i","voice":"v","speed":"1"}', "invalid type: string"),
        (m.CreateTranscriptionRequest, '{"model":"m"}', "missing field `file`"),
        (m.TranscriptionResponse, '{"text":"t","segments":[{"id":0,"start":0,"text":"x"}]}', "missing field `end`"),
        (m.TranscriptionSegment, '[4294967296,0,0,"t"]', "expected u32"),
        (m.OcrRequest, '{"model":"o","document":null}', "invalid type: null"),
        (m.OcrRequest, '{"model":"o","document":{"type":"document_url","url":"u"},"include_image_base64":1}',
         "invalid type: integer `1`"),
        (m.OcrResponse, '{"model":"o"}', "missing field `pages`"),
        (m.RerankResult, '{"index":0}', "missing field `relevance_score`"),
        (m.SearchResult, '{"title":"t","url":"u"}', "missing field `snippet`"),
        (m.ModerationResponse, '{"id":"i","model":"m"}', "missing field `results`"),
        (m.ModelObject, '{"id":"a","object":"model","created":-1,"owned_by":"o"}', "invalid value: integer `-1`"),
    ],
)
def test_from_json_errors(cls, text, message):
    with pytest.raises(ValueError) as raised:
        cls.from_json(text)
    assert message in raised.value.args[0] and " at line " in raised.value.args[0]
