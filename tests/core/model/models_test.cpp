/*
 * Pins how model listings are decoded from JSON and encoded again. A table row holds an input, the
 * outcome of reading it straight from text, and the outcome of reading it from an already parsed
 * value; an outcome is either the re-encoded record or an error message. In these tables the two
 * roads differ only in that text errors carry a line and column.
 */
#include "core/model/models.h"

#include <gtest/gtest.h>

#include "tests/core/model/record_roads.h"

namespace drova::model {
namespace {

using record_roads::check_round_trip;
using record_roads::check_roads;

TEST(ModelObject, AllFourRequired) {
  // Columns point at the last character consumed: -1 ends at column 41, and a missing field is
  // noticed at the closing brace, also column 41 in its row. 1e3 is refused although it is a whole
  // number, because exponent form reads as floating point.
  check_roads<ModelObject>({
      {R"({"id":"gpt","object":"model","created":1686935002,"owned_by":"openai","permission":[]})",
       R"({"created":1686935002,"id":"gpt","object":"model","owned_by":"openai"})",
       R"({"created":1686935002,"id":"gpt","object":"model","owned_by":"openai"})"},
      {R"({"id":"gpt","object":"model","created":-1,"owned_by":"o"})",
       "invalid value: integer `-1`, expected u64 at line 1 column 41", "invalid value: integer `-1`, expected u64"},
      {R"({"id":"gpt","object":"model","created":1e3,"owned_by":"o"})",
       "invalid type: floating point `1000.0`, expected u64 at line 1 column 42",
       "invalid type: floating point `1000.0`, expected u64"},
      {R"({"id":"gpt","object":"model","created":1})", "missing field `owned_by` at line 1 column 41",
       "missing field `owned_by`"},
      {R"({"id":"gpt","object":"model","created":1,"owned_by":null})",
       "invalid type: null, expected a string at line 1 column 56", "invalid type: null, expected a string"},
      {R"(["gpt","model",1,"o"])", R"({"created":1,"id":"gpt","object":"model","owned_by":"o"})",
       R"({"created":1,"id":"gpt","object":"model","owned_by":"o"})"},
      {R"(["gpt","model",1])", "invalid length 3, expected struct ModelObject with 4 elements at line 1 column 17",
       "invalid length 3, expected struct ModelObject with 4 elements"},
  });
  auto model = deserialize_model_object(*json::parse(R"({"id":"a","object":"model","created":0,"owned_by":"b"})"));
  ASSERT_TRUE(model);
  EXPECT_EQ(model->owned_by, "b");
  json::Reader reader(R"(["a","model",0,"b"])");
  EXPECT_TRUE(deserialize_model_object(reader));
}

TEST(ModelsListResponse, DecodeBothFamilies) {
  // The missing object key belongs to the nested model, so the text error stops at that model's
  // own closing brace, column 35, not at the end of the input.
  check_roads<ModelsListResponse>({
      {R"({"object":"list","data":[]})", R"({"data":[],"object":"list"})", R"({"data":[],"object":"list"})"},
      {R"({"object":"list"})", "missing field `data` at line 1 column 17", "missing field `data`"},
      {R"({"object":"list","data":[{"id":"a"}]})", "missing field `object` at line 1 column 35",
       "missing field `object`"},
  });
  auto answer = deserialize_models_list_response(
      *json::parse(R"({"object":"list","data":[{"id":"a","object":"model","created":0,"owned_by":"b"}]})"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->data.size(), 1u);
  json::Reader reader(R"({"object":"list","data":[]})");
  EXPECT_TRUE(deserialize_models_list_response(reader));
  // 18446744073709551615 is the largest u64; passing it through a double on the way would round
  // it.
  check_round_trip<ModelsListResponse>(
      R"({"object":"list","data":[{"id":"a","object":"model","created":18446744073709551615,"owned_by":"b"}]})");
}

}  // namespace
}  // namespace drova::model
