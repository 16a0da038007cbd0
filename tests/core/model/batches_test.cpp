/*
 * Checks the batch records in two families: the class family, read from text through json::Reader,
 * and the core family, read from a parsed json::Value. Both use the same function names, and the
 * argument type picks the family. The tests concentrate on where the two part ways: a missing
 * completion_window, arrays that stop early, and metadata, which is text in one family and a JSON
 * value in the other. class_record and core_record convert between them, and round trips close the
 * set.
 */
#include "core/model/batches.h"

#include <gtest/gtest.h>

#include "tests/core/model/service_roads.h"

namespace drova::model {
namespace {

using testing::check_roads;
using testing::class_road;
using testing::core_road;

// deserialize_batch_object is overloaded, so its bare name could not be passed on to a deduced
// parameter. The parameter type of the lambda settles which overload is meant.
const auto kClassBatch = [](json::Reader& r) { return deserialize_batch_object(r); };
const auto kCoreBatch = [](const json::Value& v) { return deserialize_batch_object(v); };

// The required members of a batch object, without completion_window.
constexpr const char* kHead = R"("id":"b1","object":"batch","endpoint":"/v1/chat/completions","input_file_id":"f1")";
// The caller passes at least one member and no leading comma, since the comma is added here. The
// expected columns below depend on this prefix: the brace, the head and the comma take 83 bytes,
// so changing a value in the head shifts them.
std::string batch(const std::string& more) { return std::string("{") + kHead + "," + more + "}"; }

// Kept in one place because both families end their message with the same list; the class family
// then adds the position.
const std::string kStatusList =
    ", expected one of `validating`, `failed`, `in_progress`, `finalizing`, `completed`, `expired`, `cancelling`, "
    "`cancelled`";

TEST(BatchObject, CompletionWindowRequiredByClassDefaultedByCore) {
  // The absence is only known once the object closes, so the expected column is the full length of
  // the text.
  const std::string no_window = batch(R"("status":"completed","created_at":5)");
  EXPECT_EQ(class_road(no_window, kClassBatch),
            "missing field `completion_window` at line 1 column " + std::to_string(no_window.size()));
  // The core form fills in a default for the window and writes the key out again, rather than
  // leaving it absent.
  EXPECT_EQ(core_road(no_window, kCoreBatch),
            R"({"completion_window":"","created_at":5,"endpoint":"/v1/chat/completions","id":"b1","input_file_id":"f1","object":"batch","status":"completed"})");
  // Only an absent key is covered: null fails on both families.
  const std::string null_window = batch(R"("completion_window":null,"status":"completed","created_at":5)");
  // The column is that of the last byte of null: 83 bytes of prefix, 20 for the key with its
  // colon, and 4 for the value make 107.
  EXPECT_EQ(class_road(null_window, kClassBatch), "invalid type: null, expected a string at line 1 column 107");
  EXPECT_EQ(core_road(null_window, kCoreBatch), "invalid type: null, expected a string");
}

TEST(BatchObject, StatusAndOptionalFields) {
  // The written form has sorted keys and lacks errors and usage, which are in the input but are
  // not fields of the record.
  const std::string full =
      R"({"completed_at":9,"completion_window":"24h","created_at":5,"endpoint":"/v1/chat/completions","error_file_id":"e","expired_at":11,"failed_at":10,"id":"b1","input_file_id":"f1","object":"batch","output_file_id":"o","request_counts":{"completed":2,"failed":1,"total":3},"status":"in_progress"})";
  // A status may also be an object with one key and a null value, so {"cancelled":null} means the
  // same as the string. A bad status is reported at its closing quote: 83 bytes of prefix, 26 for
  // the window, 9 for the status key and 8 for "queued" make 126. The duplicate-field failure
  // belongs to the class family, because a parsed Value has already reduced repeated keys to the
  // last one before the core decoder sees it.
  check_roads(
      {
          {batch(R"("completion_window":"24h","status":"in_progress","output_file_id":"o","error_file_id":"e","created_at":5,"completed_at":9,"failed_at":10,"expired_at":11,"request_counts":{"total":3,"completed":2,"failed":1},"errors":{"data":[]},"usage":null)"),
           full, full},
          // Null optionals are empty.
          {batch(R"("completion_window":"24h","status":"failed","output_file_id":null,"created_at":5,"request_counts":null,"metadata":null)"),
           R"({"completion_window":"24h","created_at":5,"endpoint":"/v1/chat/completions","id":"b1","input_file_id":"f1","object":"batch","status":"failed"})",
           R"({"completion_window":"24h","created_at":5,"endpoint":"/v1/chat/completions","id":"b1","input_file_id":"f1","object":"batch","status":"failed"})"},
          // No catch-all status on either side; the case matters.
          {batch(R"("completion_window":"24h","status":"queued","created_at":5)"),
           "unknown variant `queued`" + kStatusList + " at line 1 column 126", "unknown variant `queued`" + kStatusList},
          {batch(R"("completion_window":"24h","status":"Completed","created_at":5)"),
           "unknown variant `Completed`" + kStatusList + " at line 1 column 129",
           "unknown variant `Completed`" + kStatusList},
          {batch(R"("completion_window":"24h","status":{"cancelled":null},"created_at":5)"),
           R"({"completion_window":"24h","created_at":5,"endpoint":"/v1/chat/completions","id":"b1","input_file_id":"f1","object":"batch","status":"cancelled"})",
           R"({"completion_window":"24h","created_at":5,"endpoint":"/v1/chat/completions","id":"b1","input_file_id":"f1","object":"batch","status":"cancelled"})"},
          {batch(R"("completion_window":"24h","status":"failed","created_at":5,"status":"failed")"),
           "duplicate field `status` at line 1 column 150", ""},
          {batch(R"("completion_window":"24h","status":"failed","created_at":5,"request_counts":{"total":1,"completed":1})"),
           "missing field `failed` at line 1 column 184", "missing field `failed`"},
          {batch(R"("completion_window":"24h","status":"failed","created_at":-5)"),
           "invalid value: integer `-5`, expected u64 at line 1 column 142", "invalid value: integer `-5`, expected u64"},
      },
      kClassBatch, kCoreBatch);
}

TEST(BatchObject, ArrayFormByFamily) {
  // The result shared by two rows: nine elements on the core road, and thirteen on either road.
  const std::string six = R"({"completion_window":"","created_at":7,"endpoint":"e","id":"b","input_file_id":"f","object":"batch","status":"expired"})";
  // The class road accepts thirteen elements, everything except metadata, but not nine. With four
  // elements the core message says length 5: the window at the fifth place is filled by its
  // default, and the decoder then stops at the missing status. With fifteen, the class road meets
  // unread text, while the core road knows the whole length and reports it.
  check_roads(
      {
          // The core form may stop after created_at only if the window is given
          // or taken as empty; the status element is always needed.
          {R"(["b","batch","e","f"])", "invalid length 4, expected struct BatchObject with 14 elements at line 1 column 21",
           "invalid length 5, expected struct BatchObject with 14 elements"},
          {R"(["b","batch","e","f","","expired",null,null,7])",
           "invalid length 9, expected struct BatchObject with 14 elements at line 1 column 46", six},
          {R"(["b","batch","e","f","","expired",null,null,7,null,null,null,null])", six, six},
          {R"(["b","batch","e","f","","expired",null,null,7,null,null,null,null,{"k":"v"},0])",
           "trailing characters at line 1 column 77", "invalid length 15, expected fewer elements in array"},
      },
      kClassBatch, kCoreBatch);
}

TEST(BatchObject, MetadataIsTextInTheClassFormAndAValueInTheCore) {
  // Stops right after the metadata key, so that each case only adds its value and the closing
  // brace.
  const std::string head = std::string("{") + kHead + R"(,"completion_window":"24h","status":"completed","created_at":1,"metadata":)";
  struct Case {
    std::string metadata;
    std::optional<std::string> class_text;     // from_json
    std::optional<std::string> returned_text;  // a client answer shown to Python
  };
  // The roads differ for JSON strings alone: from_json takes the content, so "x" becomes x, while
  // the core value is written out as JSON and keeps its quotes. Everything else is rewritten
  // compactly on both, which sorts the keys and turns 1.50 into 1.5 and 1e2 into 100.0. A null
  // counts as no metadata.
  for (const auto& c : std::vector<Case>{
           {R"({"b": 1, "a": [1.50, 2]})", R"({"a":[1.5,2],"b":1})", R"({"a":[1.5,2],"b":1})"},
           {R"("x")", "x", R"("x")"},
           {R"("{\"b\":1}")", R"({"b":1})", R"("{\"b\":1}")"},
           {"1e2", "100.0", "100.0"},
           {"null", std::nullopt, std::nullopt},
       }) {
    const std::string text = head + c.metadata + "}";
    json::Reader r(text);
    auto from_json = deserialize_batch_object(r);
    // The record is dereferenced on the next line, so a failure must end the test, and the message
    // shows why.
    ASSERT_TRUE(from_json) << from_json.error().to_string();
    EXPECT_EQ(from_json->metadata, c.class_text) << c.metadata;

    auto core = deserialize_batch_object(*json::parse(text));
    ASSERT_TRUE(core) << core.error().to_string();
    // The core record still holds a JSON value; class_record is the step that turns it into text.
    EXPECT_EQ(class_record(*core).metadata, c.returned_text) << c.metadata;
  }
}

TEST(BatchRequestCounts, EveryCountRequired) {
  // No count is optional, so here both families refuse the short array and agree on every row. The
  // array order is total, completed, failed, which differs from the sorted order of the written
  // keys.
  check_roads(
      {
          {R"({"total":3,"completed":2,"failed":1})", R"({"completed":2,"failed":1,"total":3})",
           R"({"completed":2,"failed":1,"total":3})"},
          {"[3,2,1]", R"({"completed":2,"failed":1,"total":3})", R"({"completed":2,"failed":1,"total":3})"},
          {"[3,2]", "invalid length 2, expected struct BatchRequestCounts with 3 elements at line 1 column 5",
           "invalid length 2, expected struct BatchRequestCounts with 3 elements"},
          {R"({"total":3,"completed":2})", "missing field `failed` at line 1 column 25", "missing field `failed`"},
          {"null", "invalid type: null, expected struct BatchRequestCounts at line 1 column 4",
           "invalid type: null, expected struct BatchRequestCounts"},
      },
      [](json::Reader& r) { return deserialize_batch_request_counts(r); },
      [](const json::Value& v) { return deserialize_batch_request_counts(v); });
}

TEST(BatchListResponse, FormsAndElementFailures) {
  // The smallest batch both families accept, so the rows below test the list around it and not the
  // batch.
  const std::string item = batch(R"("completion_window":"24h","status":"validating","created_at":1)");
  const std::string item_out =
      R"({"completion_window":"24h","created_at":1,"endpoint":"/v1/chat/completions","id":"b1","input_file_id":"f1","object":"batch","status":"validating"})";
  // object and data are required and the other three are optional, so ["list",[]] is enough for
  // the core form while the class form wants all five places. In the last row the missing `object`
  // is that of the batch, not of the list: column 35 is the brace closing the element, after 25
  // bytes of list and 10 of batch.
  check_roads(
      {
          {R"({"object":"list","data":[)" + item + R"(],"has_more":false,"first_id":"b1","last_id":"b1"})",
           R"({"data":[)" + item_out + R"(],"first_id":"b1","has_more":false,"last_id":"b1","object":"list"})",
           R"({"data":[)" + item_out + R"(],"first_id":"b1","has_more":false,"last_id":"b1","object":"list"})"},
          {R"({"object":"list","data":[],"has_more":null})", R"({"data":[],"object":"list"})",
           R"({"data":[],"object":"list"})"},
          {R"({"object":"list"})", "missing field `data` at line 1 column 17", "missing field `data`"},
          {R"(["list",[]])", "invalid length 2, expected struct BatchListResponse with 5 elements at line 1 column 11",
           R"({"data":[],"object":"list"})"},
          {R"(["list"])", "invalid length 1, expected struct BatchListResponse with 5 elements at line 1 column 8",
           "invalid length 1, expected struct BatchListResponse with 5 elements"},
          {R"(["list",[],true,"a","b","c"])", "trailing characters at line 1 column 25",
           "invalid length 6, expected fewer elements in array"},
          {R"({"object":"list","data":[{"id":"b"}]})", "missing field `object` at line 1 column 35",
           "missing field `object`"},
      },
      [](json::Reader& r) { return deserialize_batch_list_response(r); },
      [](const json::Value& v) { return deserialize_batch_list_response(v); });
}

TEST(CreateBatchRequest, DecodedAsClassWrittenAsCore) {
  // This request is read through the Reader alone. Three of four elements are enough because only
  // metadata is left out; with two, the required window is missing and the length is reported.
  const auto decode = [](json::Reader& r) { return deserialize_create_batch_request(r); };
  EXPECT_EQ(class_road(R"(["f","/v1/embeddings","24h"])", decode),
            R"({"completion_window":"24h","endpoint":"/v1/embeddings","input_file_id":"f"})");
  EXPECT_EQ(class_road(R"(["f","/v1/embeddings"])", decode),
            "invalid length 2, expected struct CreateBatchRequest with 4 elements at line 1 column 22");
  EXPECT_EQ(class_road(R"({"input_file_id":"f","endpoint":"e"})", decode),
            "missing field `completion_window` at line 1 column 36");

  struct Case {
    std::optional<std::string> metadata;  // the class record's text
    std::string body;                     // what the creation call sends
  };
  // The text is parsed and sent as a JSON value, which drops outer spaces and sorts the keys. The
  // text null is valid JSON and is sent as null, unlike absent metadata, which sends no key. Text
  // that does not parse, such as "not json", is left out and the request is still built.
  for (const auto& c : std::vector<Case>{
           {std::nullopt, R"({"completion_window":"24h","endpoint":"e","input_file_id":"f"})"},
           {R"( {"b":1,"a":"x"} )", R"({"completion_window":"24h","endpoint":"e","input_file_id":"f","metadata":{"a":"x","b":1}})"},
           {"null", R"({"completion_window":"24h","endpoint":"e","input_file_id":"f","metadata":null})"},
           {"not json", R"({"completion_window":"24h","endpoint":"e","input_file_id":"f"})"},
           {"", R"({"completion_window":"24h","endpoint":"e","input_file_id":"f"})"},
       }) {
    // The initializer follows declaration order: input file, endpoint, window, metadata.
    ClassCreateBatchRequest request{"f", "e", "24h", c.metadata};
    EXPECT_EQ(json::to_string(serialize_create_batch_request(core_record(request))), c.body)
        << c.metadata.value_or("(none)");
  }
}

TEST(BatchListQuery, Fields) {
  const auto decode = [](json::Reader& r) { return deserialize_batch_list_query(r); };
  EXPECT_EQ(class_road(R"({"limit":20,"after":"b_9"})", decode), R"({"after":"b_9","limit":20})");
  // 4294967296 is 2^32, one more than a u32 holds, and is refused instead of wrapping to 0.
  EXPECT_EQ(class_road(R"({"limit":4294967296})", decode),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 19");
  EXPECT_EQ(class_road("[null]", decode), "invalid length 1, expected struct BatchListQuery with 2 elements at line 1 column 6");
  // limit comes first in the array form. Both places must be present even though both fields are
  // optional, which is why [null] fails above.
  EXPECT_EQ(class_road("[1,null]", decode), R"({"limit":1})");
}

TEST(BatchStatus, WireStringsAndNumbers) {
  EXPECT_EQ(wire_string(BatchStatus::InProgress), "in_progress");
  // The numbers run from 0 in the order of the status list, so the eighth name is 7. Inserting a
  // status before it would change this number.
  EXPECT_EQ(static_cast<int>(BatchStatus::Cancelled), 7);
  EXPECT_EQ(class_road(R"("cancelling")", [](json::Reader& r) { return deserialize_batch_status(r); }),
            R"("cancelling")");
  EXPECT_EQ(core_road(R"({"finalizing":null})", [](const json::Value& v) { return deserialize_batch_status(v); }),
            R"("finalizing")");
  // The object form names exactly one status, so a second key makes it ambiguous and is refused.
  EXPECT_EQ(core_road(R"({"finalizing":null,"failed":null})",
                      [](const json::Value& v) { return deserialize_batch_status(v); }),
            "invalid value: map, expected map with a single key");
}

TEST(BatchRecords, RoundTrips) {
  using testing::expect_class_round_trip;
  using testing::expect_core_round_trip;
  // Fills every field, and the metadata nests a list with a string, a fraction and a null to test
  // that the depth survives.
  const std::string full = batch(
      R"("completion_window":"24h","status":"in_progress","output_file_id":"o","error_file_id":"e","created_at":5,"completed_at":9,"failed_at":10,"expired_at":11,"request_counts":{"total":3,"completed":2,"failed":1},"metadata":{"k":["v",1.5,null]})");
  // Metadata that is a plain JSON string is the one kind the two families hold differently, so it
  // gets its own round trip.
  const std::string text_metadata = batch(R"("completion_window":"","status":"failed","created_at":0,"metadata":"plain")");
  for (const auto& b : {full, text_metadata}) {
    expect_class_round_trip<ClassBatchObject>(b);
    expect_core_round_trip<BatchObject>(b);
    // The same batch appears twice, and has_more and first_id are left out to cover absent
    // optionals next to a present last_id.
    const std::string list = R"({"object":"list","data":[)" + b + "," + b + R"(],"last_id":"z"})";
    expect_class_round_trip<ClassBatchListResponse>(list);
    expect_core_round_trip<BatchListResponse>(list);
  }
  // Core only, since the class form refuses an array of nine elements.
  expect_core_round_trip<BatchObject>(R"(["b","batch","e","f","","expired",null,null,7])");
  expect_class_round_trip<ClassCreateBatchRequest>(R"({"input_file_id":"f","endpoint":"e","completion_window":"1h","metadata":[1]})");
  expect_class_round_trip<BatchListQuery>(R"({"after":"x"})");
  // 18446744073709551615 is the largest u64, which a signed integer or a double on the way could
  // not hold exactly.
  expect_class_round_trip<BatchRequestCounts>("[0,18446744073709551615,1]");
}

}  // namespace
}  // namespace drova::model
