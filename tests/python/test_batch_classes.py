"""The batch records: CreateBatchRequest, BatchObject, BatchRequestCounts, BatchListQuery, BatchListResponse."""

import pytest

import drova_llm._internal_bindings as m
from chat_helpers import signature

BATCH = ('{"id":"b","object":"batch","endpoint":"/v1/chat/completions","input_file_id":"f",'
         '"completion_window":"24h","status":"completed","created_at":7}')


def test_batch_signatures():
    assert signature(m.CreateBatchRequest) == (
        "CreateBatchRequest(input_file_id=..., endpoint=..., completion_window=..., metadata=None)")
    assert signature(m.BatchObject) == (
        "BatchObject(id=..., object=..., endpoint=..., input_file_id=..., completion_window=..., status=..., "
        "created_at=..., output_file_id=None, error_file_id=None, completed_at=None, failed_at=None, "
        "expired_at=None, request_counts=None, metadata=None)")
    assert signature(m.BatchRequestCounts) == "BatchRequestCounts(total=..., completed=..., failed=...)"
    assert signature(m.BatchListQuery) == "BatchListQuery(limit=None, after=None)"
    assert signature(m.BatchListResponse) == (
        "BatchListResponse(object=..., data=..., has_more=None, first_id=None, last_id=None)")
    assert m.BatchObject.status.__doc__ == "Current job status."


def test_batch_object_constructor():
    empty = m.BatchObject()
    assert empty.status is m.BatchStatus.VALIDATING and empty.created_at == 0 and empty.request_counts is None
    made = m.BatchObject("b", "batch", "/e", "f", "24h", m.BatchStatus.FAILED, 99,
                         request_counts=m.BatchRequestCounts(3, 1, 2), metadata="not json")
    assert made.created_at == 99 and made.status is m.BatchStatus.FAILED and made.metadata == "not json"
    assert made.request_counts is not made.request_counts and made.request_counts.failed == 2
    assert m.CreateBatchRequest(metadata="{ raw").metadata == "{ raw"
    assert m.BatchListQuery().limit is None
    listing = m.BatchListResponse("list", [made], first_id="b")
    assert listing.data[0].id == "b" and listing.data[0] is not made and listing.last_id is None


@pytest.mark.parametrize(
    "make,error,message",
    [
        (lambda: m.BatchObject(status="completed"), TypeError, r"^argument 'status': .*BatchStatus"),
        (lambda: m.BatchObject(request_counts={"total": 1}), TypeError, r"^argument 'request_counts': "),
        (lambda: m.BatchObject(metadata={}), TypeError, r"^argument 'metadata': "),
        (lambda: m.CreateBatchRequest(metadata={"a": 1}), TypeError, r"^argument 'metadata': "),
        (lambda: m.BatchRequestCounts(total=-1), OverflowError, r""),
        (lambda: m.BatchListQuery(limit=4294967296), OverflowError, r""),
        (lambda: m.BatchListResponse(data=[m.BatchRequestCounts()]), TypeError, r"^argument 'data': "),
    ],
)
def test_batch_constructor_errors(make, error, message):
    with pytest.raises(error, match=message):
        make()


def test_batch_from_json():
    batch = m.BatchObject.from_json(BATCH[:-1] + ',"metadata":{"b":1,"a":[1,2]},"request_counts":[3,2,1]}')
    assert batch.status is m.BatchStatus.COMPLETED and batch.status is batch.status
    assert batch.metadata == '{"a":[1,2],"b":1}' and batch.request_counts.completed == 2
    assert m.BatchObject.from_json(BATCH[:-1] + ',"metadata":"x"}').metadata == "x"
    assert m.BatchObject.from_json(BATCH[:-1] + ',"metadata":null}').metadata is None
    array = m.BatchObject.from_json('["b","batch","/e","f","24h","failed",null,null,5,null,null,null,null]')
    assert array.status is m.BatchStatus.FAILED and array.created_at == 5 and array.metadata is None
    request = m.CreateBatchRequest.from_json('{"input_file_id":"f","endpoint":"/e","completion_window":"24h",'
                                             '"metadata":{"k":"v"}}')
    assert request.metadata == '{"k":"v"}'
    listing = m.BatchListResponse.from_json('{"object":"list","data":[' + BATCH + '],"has_more":true,"last_id":"b"}')
    assert listing.data[0].status is m.BatchStatus.COMPLETED and listing.has_more and listing.first_id is None
    assert m.BatchListQuery.from_json('{"limit":5}').limit == 5


@pytest.mark.parametrize(
    "cls,text,message",
    [
        (m.BatchObject, BATCH.replace('"completed"', '"done"'), "unknown variant `done`"),
        (m.BatchObject, BATCH.replace(',"created_at":7', ""), "missing field `created_at`"),
        (m.BatchRequestCounts, '{"total":1,"completed":1}', "missing field `failed`"),
        (m.CreateBatchRequest, '{"input_file_id":"f","endpoint":"/e"}', "missing field `completion_window`"),
        (m.BatchListResponse, '{"object":"list"}', "missing field `data`"),
        (m.BatchListQuery, '{"limit":-1}', "invalid value"),
    ],
)
def test_batch_from_json_errors(cls, text, message):
    with pytest.raises(ValueError) as raised:
        cls.from_json(text)
    assert message in raised.value.args[0] and " at line " in raised.value.args[0]
