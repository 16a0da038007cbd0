/*
 * Decoding tests for file records, most of them run down two roads: one decoder reads JSON text
 * through a json::Reader, the other walks an already parsed json::Value. Each row given to
 * check_roads holds an input, the result expected from the reader and the result expected from the
 * value. A result is either the record encoded again, with its keys in alphabetical order, or the
 * error text. Reader errors end in a line and column, while value errors have none unless the text
 * itself fails to parse. The last test checks that decoded records survive being encoded and
 * decoded again.
 */
#include "core/model/files.h"

#include <gtest/gtest.h>

#include "tests/core/model/service_roads.h"

namespace drova::model {
namespace {

using testing::check_roads;
using testing::class_road;

// deserialize_file_object is overloaded, so its bare name can't be passed to a template. The
// parameter type of each lambda picks the overload: json::Reader here, json::Value in the next
// one.
const auto kClassFile = [](json::Reader& r) { return deserialize_file_object(r); };
const auto kCoreFile = [](const json::Value& v) { return deserialize_file_object(v); };

TEST(FileObject, ObjectFormOnBothFamilies) {
  // The same fields as the first input but in alphabetical order, which shows that the encoder
  // does not keep the order of the input.
  const std::string full =
      R"({"bytes":12,"created_at":1700000000,"filename":"a.jsonl","id":"f1","object":"file","purpose":"batch","status":"processed"})";
  // The roads part in two rows. Skipping `x` lets the reader pass over 1e400 unconverted, while
  // building a value first fails at column 30, the last digit of that number. A repeated `status`
  // stops the reader at column 101, the closing quote of the second key, but a parsed object holds
  // one entry per key, so the later "b" wins. An unlisted purpose such as "my-own-purpose" is
  // accepted because this record keeps it as a plain string.
  check_roads(
      {
          {R"({"id":"f1","object":"file","bytes":12,"created_at":1700000000,"filename":"a.jsonl","purpose":"batch","status":"processed"})",
           full, full},
          // Unknown keys are skipped; status null and absent are the same record.
          {R"({"status":null,"x":[{"y":1e400}],"id":"f","object":"file","bytes":0,"created_at":0,"filename":"n","purpose":"p"})",
           R"({"bytes":0,"created_at":0,"filename":"n","id":"f","object":"file","purpose":"p"})",
           "malformed: number out of range at line 1 column 30"},
          {R"({"id":"f","object":"file","bytes":0,"created_at":0,"filename":"n","purpose":"my-own-purpose"})",
           R"({"bytes":0,"created_at":0,"filename":"n","id":"f","object":"file","purpose":"my-own-purpose"})",
           R"({"bytes":0,"created_at":0,"filename":"n","id":"f","object":"file","purpose":"my-own-purpose"})"},
          {R"({"id":"f","object":"file","bytes":0,"filename":"n","purpose":"p"})",
           "missing field `created_at` at line 1 column 65", "missing field `created_at`"},
          {R"({"id":"f","object":"file","bytes":0,"created_at":0,"filename":"n","purpose":"p","status":"a","status":"b"})",
           "duplicate field `status` at line 1 column 101",
           R"({"bytes":0,"created_at":0,"filename":"n","id":"f","object":"file","purpose":"p","status":"b"})"},
          {R"({"id":"f","object":"file","bytes":-1,"created_at":0,"filename":"n","purpose":"p"})",
           "invalid value: integer `-1`, expected u64 at line 1 column 36", "invalid value: integer `-1`, expected u64"},
          {R"({"id":"f","object":"file","bytes":1.0,"created_at":0,"filename":"n","purpose":"p"})",
           "invalid type: floating point `1.0`, expected u64 at line 1 column 37",
           "invalid type: floating point `1.0`, expected u64"},
          {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10",
           "invalid type: null, expected a string"},
          {"5", "invalid type: integer `5`, expected struct FileObject at line 1 column 1",
           "invalid type: integer `5`, expected struct FileObject"},
      },
      kClassFile, kCoreFile);
}

TEST(FileObject, ArrayFormStatusMayEndTheCoreFormOnly) {
  // The reader wants all 7 elements, so a missing status must be written as null; six elements
  // fail at column 24, the closing bracket. The value road lets the optional status drop off the
  // end, but five elements also lose the required purpose and fail on both. With eight elements
  // the reader stops at column 29, where the extra 0 stands, and the value road reports the whole
  // length, 8.
  check_roads(
      {
          {R"(["f","file",1,2,"n","p",null])", R"({"bytes":1,"created_at":2,"filename":"n","id":"f","object":"file","purpose":"p"})",
           R"({"bytes":1,"created_at":2,"filename":"n","id":"f","object":"file","purpose":"p"})"},
          {R"(["f","file",1,2,"n","p"])", "invalid length 6, expected struct FileObject with 7 elements at line 1 column 24",
           R"({"bytes":1,"created_at":2,"filename":"n","id":"f","object":"file","purpose":"p"})"},
          {R"(["f","file",1,2,"n"])", "invalid length 5, expected struct FileObject with 7 elements at line 1 column 20",
           "invalid length 5, expected struct FileObject with 7 elements"},
          {R"(["f","file",1,2,"n","p","s",0])", "trailing characters at line 1 column 29",
           "invalid length 8, expected fewer elements in array"},
      },
      kClassFile, kCoreFile);
}

TEST(FilePurpose, ExactWireStringsOrTheOneKeyObject) {
  // A row for the reader road alone: the input, then either the encoded request or the full error
  // text with its position.
  struct Case {
    std::string input;
    std::string result;
  };
  const auto decode = [](json::Reader& r) { return deserialize_create_file_request(r); };
  // The shared tail of the unknown variant errors, listing the accepted names in order. A new
  // purpose changes this text.
  const std::string unknown = ", expected one of `assistants`, `batch`, `fine-tune`, `vision`";
  // A purpose may be a bare string or an object whose single key is the name and whose value is
  // null, so {"vision":null} encodes as "vision" and {"batch":1} fails on the 1 at column 35.
  // Matching is exact: neither "Batch" nor "fine_tune" passes. In array form the optional filename
  // still needs its null.
  for (const auto& c : std::vector<Case>{
           {R"({"file":"QUJD","purpose":"fine-tune"})", R"({"file":"QUJD","purpose":"fine-tune"})"},
           {R"({"file":"QUJD","purpose":{"vision":null},"filename":"a.png"})",
            R"({"file":"QUJD","filename":"a.png","purpose":"vision"})"},
           {R"({"file":"QUJD","purpose":"Batch"})", "unknown variant `Batch`" + unknown + " at line 1 column 32"},
           {R"({"file":"QUJD","purpose":"fine_tune"})", "unknown variant `fine_tune`" + unknown + " at line 1 column 36"},
           {R"({"file":"QUJD","purpose":{"batch":1}})", "invalid type: integer `1`, expected unit at line 1 column 35"},
           {R"({"file":"QUJD"})", "missing field `purpose` at line 1 column 15"},
           {R"(["QUJD","batch"])", "invalid length 2, expected struct CreateFileRequest with 3 elements at line 1 column 16"},
           {R"(["QUJD","batch",null])", R"({"file":"QUJD","purpose":"batch"})"},
       }) {
    EXPECT_EQ(class_road(c.input, decode), c.result) << c.input;
  }
  // The purpose decoder also works alone on a top-level string, outside any request.
  EXPECT_EQ(class_road(R"("assistants")", [](json::Reader& r) { return deserialize_file_purpose(r); }),
            R"("assistants")");
  // The wire name has a hyphen, unlike the enumerator, so it can't be derived from the C++ name.
  EXPECT_EQ(wire_string(FilePurpose::FineTune), "fine-tune");
  // Vision is the fourth name in the error list, hence 3 when counting from zero. Putting an
  // enumerator before it breaks this check.
  EXPECT_EQ(static_cast<int>(FilePurpose::Vision), 3);
}

TEST(FileListQuery, OptionalFieldsAndRanges) {
  const auto decode = [](json::Reader& r) { return deserialize_file_list_query(r); };
  EXPECT_EQ(class_road("{}", decode), "{}");
  // Zero and the empty string are real values and are written back; only absent or null fields are
  // left out. The purpose here is free text, not one of the four upload purposes.
  EXPECT_EQ(class_road(R"({"purpose":"anything","limit":0,"after":""})", decode),
            R"({"after":"","limit":0,"purpose":"anything"})");
  // 4294967296 is 2^32, one more than a u32 can hold. It is rejected rather than wrapped to 0.
  EXPECT_EQ(class_road(R"({"limit":4294967296})", decode),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 19");
  EXPECT_EQ(class_road(R"({"limit":"20"})", decode), "invalid type: string \"20\", expected u32 at line 1 column 13");
  // In array form the position decides the field: null leaves purpose unset, 5 becomes limit and
  // the last null leaves after unset.
  EXPECT_EQ(class_road("[null,5,null]", decode), R"({"limit":5})");
  EXPECT_EQ(class_road("[null]", decode), "invalid length 1, expected struct FileListQuery with 3 elements at line 1 column 6");
}

TEST(FileListResponse, ElementFailureFailsTheList) {
  // An error in an element is passed up as it is: the missing `object` at column 35 belongs to
  // {"id":"f"}, whose closing brace stands there, not to the list. For a map in place of the
  // sequence, the reader reports column 24, the colon, because the brace has not been consumed
  // yet. has_more is optional, so the value road accepts ["list",[]].
  check_roads(
      {
          {R"({"object":"list","data":[{"id":"f","object":"file","bytes":1,"created_at":2,"filename":"n","purpose":"p"}],"has_more":false})",
           R"({"data":[{"bytes":1,"created_at":2,"filename":"n","id":"f","object":"file","purpose":"p"}],"has_more":false,"object":"list"})",
           R"({"data":[{"bytes":1,"created_at":2,"filename":"n","id":"f","object":"file","purpose":"p"}],"has_more":false,"object":"list"})"},
          {R"({"object":"list","data":[{"id":"f"}]})", "missing field `object` at line 1 column 35",
           "missing field `object`"},
          {R"({"object":"list"})", "missing field `data` at line 1 column 17", "missing field `data`"},
          {R"({"object":"list","data":{}})", "invalid type: map, expected a sequence at line 1 column 24",
           "invalid type: map, expected a sequence"},
          {R"(["list",[]])", "invalid length 2, expected struct FileListResponse with 3 elements at line 1 column 11",
           R"({"data":[],"object":"list"})"},
          {R"({"object":"list","data":[],"has_more":null})", R"({"data":[],"object":"list"})",
           R"({"data":[],"object":"list"})"},
      },
      [](json::Reader& r) { return deserialize_file_list_response(r); },
      [](const json::Value& v) { return deserialize_file_list_response(v); });
}

TEST(DeleteResponse, EveryFieldNeededOnBothFamilies) {
  // No field here is optional, so a short array fails on the value road too. The string "true" is
  // not converted to a boolean.
  check_roads(
      {
          {R"({"id":"f","object":"file","deleted":true})", R"({"deleted":true,"id":"f","object":"file"})",
           R"({"deleted":true,"id":"f","object":"file"})"},
          {R"(["f","file"])", "invalid length 2, expected struct DeleteResponse with 3 elements at line 1 column 12",
           "invalid length 2, expected struct DeleteResponse with 3 elements"},
          {R"({"id":"f","object":"file","deleted":"true"})",
           "invalid type: string \"true\", expected a boolean at line 1 column 42",
           "invalid type: string \"true\", expected a boolean"},
          {R"({"id":"f","object":"file"})", "missing field `deleted` at line 1 column 26", "missing field `deleted`"},
      },
      [](json::Reader& r) { return deserialize_delete_response(r); },
      [](const json::Value& v) { return deserialize_delete_response(v); });
}

TEST(FileRecords, RoundTrips) {
  using testing::expect_class_round_trip;
  using testing::expect_core_round_trip;
  // Edge values: the largest u64, 2^64 - 1, which a signed or floating point step would damage,
  // plus an escaped non-ASCII letter and a newline that must be escaped again on output.
  const char* file =
      R"({"id":"f\u00e9","object":"file","bytes":18446744073709551615,"created_at":0,"filename":"a\nb","purpose":"x","status":"s"})";
  expect_class_round_trip<FileObject>(file);
  expect_core_round_trip<FileObject>(file);
  // Six elements decode on the value road alone, so this input has no reader counterpart.
  expect_core_round_trip<FileObject>(R"(["f","file",1,2,"n","p"])");
  expect_class_round_trip<CreateFileRequest>(R"({"file":"QUJD","purpose":"fine-tune","filename":"x"})");
  // 4294967295 is the largest limit that fits a u32.
  expect_class_round_trip<FileListQuery>(R"({"purpose":"batch","limit":4294967295})");
  // The list repeats the edge-value record, so the same values are also checked as nested
  // elements.
  const std::string list = std::string(R"({"object":"list","data":[)") + file + "," + file + R"(],"has_more":true})";
  expect_class_round_trip<FileListResponse>(list);
  expect_core_round_trip<FileListResponse>(list);
  // The array form is accepted as input, though the encoder writes objects.
  expect_class_round_trip<DeleteResponse>(R"(["f","file",false])");
  expect_core_round_trip<DeleteResponse>(R"(["f","file",false])");
}

}  // namespace
}  // namespace drova::model
