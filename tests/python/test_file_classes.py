"""FileObject, the stored-file record, and BatchStatus, the batch job state."""

import pytest

import drova_llm._internal_bindings as m
from chat_helpers import attributes, signature

FileObject, BatchStatus = m.FileObject, m.BatchStatus
FIELDS = ["id", "object", "bytes", "created_at", "filename", "purpose", "status"]
U64_MAX = 18446744073709551615


def fields(obj):
    return [getattr(obj, name) for name in FIELDS]


# --- FileObject --------------------------------------------------------------


def test_file_object_declaration():
    assert signature(FileObject) == (
        "FileObject(id=..., object=..., bytes=..., created_at=..., filename=..., purpose=..., status=None)")
    assert FileObject.__doc__ == "" and FileObject.__module__ == "builtins"
    assert attributes(FileObject) == FIELDS
    docs = {name: getattr(FileObject, name).__doc__ for name in FIELDS}
    assert docs == {
        "id": "Unique file ID.",
        "object": 'Object type (always `"file"`).',
        "bytes": "File size in bytes.",
        "created_at": "Unix timestamp of file creation.",
        "filename": "Filename.",
        "purpose": "File purpose.",
        "status": 'Processing status (e.g., `"uploaded"`, `"processed"`).',
    }


def test_file_object_constructor_defaults_positions_and_keywords():
    assert fields(FileObject()) == ["", "", 0, 0, "", "", None]
    values = ["file-1", "file", U64_MAX, 1700000000, "a.jsonl", "fine-tune", "processed"]
    assert fields(FileObject(*values)) == values
    assert fields(FileObject(**dict(zip(FIELDS, values)))) == values
    # purpose is free text, status=None is the same as leaving it out, and bools are integers.
    made = FileObject(purpose="anything at all", status=None, bytes=True)
    assert (made.purpose, made.status, made.bytes) == ("anything at all", None, 1)


@pytest.mark.parametrize(
    "args,kwargs,error,message",
    [
        ((None,), {}, TypeError, r"^argument 'id': 'None' is not an instance of 'str'$"),
        ((), {"purpose": None}, TypeError, r"^argument 'purpose': 'None' is not an instance of 'str'$"),
        ((), {"status": b"ok"}, TypeError, r"^argument 'status': 'bytes' object is not an instance of 'str'$"),
        ((), {"bytes": 2.0}, TypeError, r"^argument 'bytes': 'float' object cannot be interpreted as an integer$"),
        ((), {"created_at": "1"}, TypeError, r"^argument 'created_at': "),
        (("a", "file", -1), {}, OverflowError, r"^can't convert negative int to unsigned$"),
        ((), {"created_at": U64_MAX + 1}, OverflowError, r"^int too big to convert$"),
        (tuple("abcdefgh"), {}, TypeError, r"takes from 0 to 7 positional arguments but 8 were given"),
        ((), {"size": 1}, TypeError, r"unexpected keyword argument 'size'"),
        (("a",), {"id": "b"}, TypeError, r"multiple values for argument 'id'"),
    ],
)
def test_file_object_constructor_errors(args, kwargs, error, message):
    with pytest.raises(error, match=message):
        FileObject(*args, **kwargs)


def test_file_object_is_read_only():
    made = FileObject("file-1")
    with pytest.raises(AttributeError):
        made.id = "other"
    with pytest.raises(AttributeError):
        made.extra = 1
    assert made.id == "file-1"


WHOLE = '{"id":"file-1","object":"file","bytes":120,"created_at":7,"filename":"a.jsonl","purpose":"batch"}'


@pytest.mark.parametrize(
    "text,expected",
    [
        (WHOLE, ["file-1", "file", 120, 7, "a.jsonl", "batch", None]),
        (WHOLE[:-1] + ',"status":"uploaded","extra":{"deep":[1,{"x":null}]}}',
         ["file-1", "file", 120, 7, "a.jsonl", "batch", "uploaded"]),
        (WHOLE[:-1] + ',"status":null}', ["file-1", "file", 120, 7, "a.jsonl", "batch", None]),
        ('\n {"purpose":"vision-ish","filename":"","created_at":0,"bytes":18446744073709551615,"object":"","id":""} \t\r\n',
         ["", "", U64_MAX, 0, "", "vision-ish", None]),
        ('["f","file",1,2,"n","p",null]', ["f", "file", 1, 2, "n", "p", None]),
        ('["f","file",1,2,"n","p","done"]', ["f", "file", 1, 2, "n", "p", "done"]),
    ],
)
def test_file_object_from_json(text, expected):
    assert fields(FileObject.from_json(text)) == expected
    assert fields(FileObject.from_json(json_str=text)) == expected
    assert fields(FileObject().from_json(text)) == expected


@pytest.mark.parametrize(
    "text,message",
    [
        ('{"id":"a","object":"file","bytes":1,"created_at":2,"filename":"f"}',
         "missing field `purpose` at line 1 column 66"),
        ('{"id":"a",\n"id":"b"}', "duplicate field `id` at line 2 column 4"),
        ('{"id":"a","object":"file","bytes":-1}', "invalid value: integer `-1`, expected u64 at line 1 column 36"),
        ('{"id":"a","object":"file","bytes":1.0}', "invalid type: floating point `1.0`, expected u64 at line 1 column 37"),
        ('{"id":null}', "invalid type: null, expected a string at line 1 column 10"),
        ('{"purpose":1}', "invalid type: integer `1`, expected a string at line 1 column 12"),
        ('"file-1"', 'invalid type: string "file-1", expected struct FileObject at line 1 column 8'),
        # The status may not be left off the array form: only null stands for it.
        ('["f","file",1,2,"n","p"]', "invalid length 6, expected struct FileObject with 7 elements at line 1 column 24"),
        ('["f","file",1,2,"n","p",null,1]', "trailing characters at line 1 column 30"),
        (WHOLE + " x", "trailing characters at line 1 column 99"),
    ],
)
def test_file_object_from_json_errors(text, message):
    with pytest.raises(ValueError) as raised:
        FileObject.from_json(text)
    assert raised.value.args == (message,)


def test_file_object_from_json_refuses_bad_input_as_errors():
    with pytest.raises(TypeError, match=r"^argument 'json_str': 'bytes' object is not an instance of 'str'$"):
        FileObject.from_json(WHOLE.encode())
    for text in ["", "{", '{"extra":[1,}', '{"id":"a"', "[" * 200 + "]" * 200]:
        with pytest.raises(ValueError, match=r" at line \d+ column \d+$"):
            FileObject.from_json(text)
    # An undeclared key is skipped however deep it nests.
    deep = '{"extra":' + "[" * 100000 + "]" * 100000 + "}"
    with pytest.raises(ValueError, match=r"^missing field `id` at line 1 column 200010$"):
        FileObject.from_json(deep)


# --- BatchStatus ---------------------------------------------------------------

STATUSES = [("VALIDATING", "validating"), ("FAILED", "failed"), ("IN_PROGRESS", "in_progress"),
            ("FINALIZING", "finalizing"), ("COMPLETED", "completed"), ("EXPIRED", "expired"),
            ("CANCELLING", "cancelling"), ("CANCELLED", "cancelled")]


def test_batch_status_variants_numbers_and_texts():
    assert [k for k in vars(BatchStatus) if k.isupper()] == [attribute for attribute, _ in STATUSES]
    assert BatchStatus.__doc__ is None and BatchStatus.__text_signature__ is None
    assert BatchStatus.__bases__ == (object,) and BatchStatus.__module__ == "builtins"
    for number, (attribute, text) in enumerate(STATUSES):
        value = getattr(BatchStatus, attribute)
        assert type(value) is BatchStatus and value is getattr(BatchStatus, attribute)
        assert str(value) == repr(value) == text
        assert int(value) == number and value == number and number == value and bool(value)


@pytest.mark.parametrize(
    "left,right,equal",
    [
        (BatchStatus.FAILED, BatchStatus.FAILED, True),
        (BatchStatus.FAILED, BatchStatus.EXPIRED, False),
        (BatchStatus.FAILED, True, True),
        (BatchStatus.VALIDATING, False, True),
        (BatchStatus.FAILED, "failed", False),
        (BatchStatus.FAILED, 1.0, False),
        (BatchStatus.FAILED, 2 ** 70, False),
        (BatchStatus.FAILED, None, False),
        # Same number, different class.
        (BatchStatus.VALIDATING, m.ImageDetail.LOW, False),
    ],
)
def test_batch_status_equality(left, right, equal):
    assert (left == right) is equal and (right == left) is equal
    assert (left != right) is not equal


def test_batch_status_refuses_ordering_hashing_and_construction():
    for refused in [lambda: BatchStatus.FAILED < BatchStatus.EXPIRED, lambda: BatchStatus.FAILED >= 1,
                    lambda: hash(BatchStatus.COMPLETED), lambda: {BatchStatus.COMPLETED},
                    lambda: BatchStatus(), lambda: BatchStatus(0)]:
        with pytest.raises(TypeError):
            refused()


# --- CreateFileRequest, FileListQuery, FileListResponse, DeleteResponse ---------


def test_file_request_classes_defaults_and_signatures():
    assert signature(m.CreateFileRequest) == "CreateFileRequest(file=..., purpose=..., filename=None)"
    assert signature(m.FileListQuery) == "FileListQuery(purpose=None, limit=None, after=None)"
    assert signature(m.FileListResponse) == "FileListResponse(object=..., data=..., has_more=None)"
    assert signature(m.DeleteResponse) == "DeleteResponse(id=..., object=..., deleted=...)"
    request = m.CreateFileRequest()
    assert (request.file, request.purpose, request.filename) == ("", m.FilePurpose.ASSISTANTS, None)
    assert request.purpose is m.FilePurpose.ASSISTANTS
    assert m.CreateFileRequest("QQ==", m.FilePurpose.BATCH, "a.jsonl").purpose is m.FilePurpose.BATCH
    query = m.FileListQuery()
    assert (query.purpose, query.limit, query.after) == (None, None, None)
    assert m.FileListQuery(limit=4294967295).limit == 4294967295
    deleted = m.DeleteResponse()
    assert (deleted.id, deleted.object, deleted.deleted) == ("", "", False)
    assert m.FileListQuery.limit.__doc__ == "Maximum number of results to return. Defaults to 20."


def test_file_list_response_copies_its_files():
    first, second = FileObject("a"), FileObject("b", bytes=3)
    listing = m.FileListResponse("list", (first, second), True)
    data = listing.data
    assert [f.id for f in data] == ["a", "b"] and data[1].bytes == 3 and listing.has_more is True
    assert data[0] is not first and listing.data is not data
    data.append(first)
    assert len(listing.data) == 2


@pytest.mark.parametrize(
    "make,error,message",
    [
        (lambda: m.CreateFileRequest(purpose="batch"), TypeError, r"^argument 'purpose': .*FilePurpose"),
        (lambda: m.FileListQuery(limit=4294967296), OverflowError, r""),
        (lambda: m.FileListQuery(limit=-1), OverflowError, r""),
        (lambda: m.FileListQuery(limit="20"), TypeError, r"^argument 'limit': "),
        (lambda: m.DeleteResponse(deleted=1), TypeError, r"^argument 'deleted': "),
        (lambda: m.FileListResponse(data="x"), TypeError, r"^argument 'data': "),
        (lambda: m.FileListResponse(data=[{}]), TypeError, r"^argument 'data': "),
    ],
)
def test_file_request_classes_constructor_errors(make, error, message):
    with pytest.raises(error, match=message):
        make()


def test_file_request_classes_from_json():
    assert m.CreateFileRequest.from_json('{"file":"","purpose":"batch"}').purpose is m.FilePurpose.BATCH
    query = m.FileListQuery.from_json("{}")
    assert (query.purpose, query.limit, query.after) == (None, None, None)
    assert m.FileListResponse.from_json('{"object":"list","data":[]}').data == []
    listing = m.FileListResponse.from_json('{"object":"list","data":[' + WHOLE + '],"has_more":false}')
    assert listing.data[0].id == "file-1" and listing.has_more is False
    assert m.DeleteResponse.from_json('["f","file",true]').deleted is True


@pytest.mark.parametrize(
    "cls,text,message",
    [
        (m.CreateFileRequest, '{"file":""}', "missing field `purpose`"),
        (m.CreateFileRequest, '{"file":"","purpose":"Batch"}', "unknown variant `Batch`"),
        (m.FileListQuery, '{"limit":-1}', "invalid value"),
        (m.FileListQuery, '{"limit":4294967296}', "invalid value"),
        (m.FileListResponse, '{"object":"list"}', "missing field `data`"),
        (m.DeleteResponse, '{"id":"f","object":"file"}', "missing field `deleted`"),
        (m.DeleteResponse, '{"id":"f","object":"file","deleted":1}', "invalid type: integer `1`"),
    ],
)
def test_file_request_classes_from_json_errors(cls, text, message):
    with pytest.raises(ValueError) as raised:
        cls.from_json(text)
    assert message in raised.value.args[0] and " at line " in raised.value.args[0]
