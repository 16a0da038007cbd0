/*
 * Pins how rerank requests, results and responses are decoded from JSON and written back. Most
 * rows go through check_roads and hold an input, the result of decoding it straight from
 * characters, and the result of decoding an already parsed value. Only the first road knows
 * positions, so its failures end in a line and column. The roads also differ in which trailing
 * array items may be missing and in how meta is stored, which is why a row carries two results.
 * Direct calls to the overloads and round trips cover the rest.
 */
#include "core/model/rerank.h"

#include <gtest/gtest.h>

#include "tests/core/model/record_roads.h"

namespace drova::model {
namespace {

using record_roads::check_round_trip;
using record_roads::check_roads;
using record_roads::class_road;
using record_roads::core_road;

// A document is a bare string or an object with a text member. Other members are dropped while
// reading, so they are gone when the record is written back.
TEST(RerankDocument, UntaggedTextOrObjectOnly) {
  EXPECT_EQ(class_road<RerankDocument>(R"("abc")"), R"("abc")");
  EXPECT_EQ(class_road<RerankDocument>(R"({"text":"abc","score":1})"), R"({"text":"abc"})");
  EXPECT_EQ(class_road<RerankDocument>(R"({"meta":{"a":[1,{}]},"text":"abc"})"), R"({"text":"abc"})");
  // These shapes share one message because the reason a variant failed is not kept: a wrong type,
  // a missing text and a repeated text look the same. The array form that result documents accept,
  // such as ["t"], is refused here.
  for (const char* input : {R"(["abc"])", "{}", R"({"text":5})", R"({"text":"a","text":"b"})", "5", "null",
                            R"({"text":null})"}) {
    EXPECT_EQ(class_road<RerankDocument>(input), "data did not match any variant of untagged enum RerankDocument")
        << input;
  }
  // The decoder skips leading blanks, reads one value and stops, so the stray bracket is no error
  // at this level. Checking for the end of the input is left to the caller.
  json::Reader reader(R"(  "abc" ]")");
  auto text = deserialize_rerank_document(reader);
  ASSERT_TRUE(text);
  EXPECT_EQ(std::get<0>(*text), "abc");

  // The alternative held decides the written form, so a bare string does not turn into an object
  // although both carry the same text.
  EXPECT_EQ(json::to_string(serialize_rerank_document(RerankDocument(std::string("abc")))), R"("abc")");
  EXPECT_EQ(json::to_string(serialize_rerank_document(RerankDocument(RerankDocumentObject{"abc"}))),
            R"({"text":"abc"})");
}

TEST(RerankRequest, DecodeAndEncode) {
  // Column 44 is the bracket that closes documents, not the inner list that matched no variant. A
  // missing field is reported at the closing brace, column 25, and a bad number at its last digit,
  // column 50.
  check_roads<RerankRequest>({
      {R"({"model":"m","query":"q","documents":["a",{"text":"b"}],"top_n":2})",
       R"({"documents":["a",{"text":"b"}],"model":"m","query":"q","top_n":2})",
       R"({"documents":["a",{"text":"b"}],"model":"m","query":"q","top_n":2})"},
      {R"({"model":"m","query":"q","documents":[["a"]]})",
       "data did not match any variant of untagged enum RerankDocument at line 1 column 44",
       "data did not match any variant of untagged enum RerankDocument"},
      {R"({"model":"m","query":"q"})", "missing field `documents` at line 1 column 25", "missing field `documents`"},
      {R"({"model":"m","query":"q","documents":[],"top_n":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 50", "invalid value: integer `-1`, expected u32"},
  });
  RerankRequest request;
  request.model = "m";
  request.query = "q";
  // An empty documents list is still written, while unset optionals are left out.
  EXPECT_EQ(json::to_string(serialize_rerank_request(request)), R"({"documents":[],"model":"m","query":"q"})");
  request.documents = {RerankDocument(std::string("a")), RerankDocument(RerankDocumentObject{"b"})};
  request.top_n = 1;
  // A set false has to reach the output; testing the value instead of its presence would lose it.
  request.return_documents = false;
  EXPECT_EQ(json::to_string(serialize_rerank_request(request)),
            R"({"documents":["a",{"text":"b"}],"model":"m","query":"q","return_documents":false,"top_n":1})");
  // The array form goes by position, so the null holds the place of top_n and true lands in
  // return_documents.
  json::Reader reader(R"(["m","q",[],null,true])");
  auto decoded = deserialize_rerank_request(reader);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->return_documents, true);
}

TEST(RerankResult, NumbersDocumentAndArrayForm) {
  // index is a u32: 4294967296 is one above the largest value and fails instead of wrapping to 0.
  // A score of 1 comes back as 1.0 because it is held as a floating-point number. The class road
  // needs a slot for document, so [0,0.5] fails there, while the core road takes the missing slot
  // as no document. Given a fourth item, the class road stops on it at column 13 and the core road
  // reports the full length, 4.
  check_roads<RerankResult>({
      {R"({"index":0,"relevance_score":1})", R"({"index":0,"relevance_score":1.0})",
       R"({"index":0,"relevance_score":1.0})"},
      {R"({"index":1,"relevance_score":0.5,"document":null})", R"({"index":1,"relevance_score":0.5})",
       R"({"index":1,"relevance_score":0.5})"},
      {R"({"index":1,"relevance_score":0.5,"document":{"text":"t","id":3}})",
       R"({"document":{"text":"t"},"index":1,"relevance_score":0.5})",
       R"({"document":{"text":"t"},"index":1,"relevance_score":0.5})"},
      {R"({"index":1,"relevance_score":0.5,"document":{}})", "missing field `text` at line 1 column 46",
       "missing field `text`"},
      {R"({"index":-1,"relevance_score":0})", "invalid value: integer `-1`, expected u32 at line 1 column 11",
       "invalid value: integer `-1`, expected u32"},
      {R"({"index":4294967296,"relevance_score":0})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 19",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"index":1.5,"relevance_score":0})", "invalid type: floating point `1.5`, expected u32 at line 1 column 12",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"index":0})", "missing field `relevance_score` at line 1 column 11", "missing field `relevance_score`"},
      {"[0,0.5]", "invalid length 2, expected struct RerankResult with 3 elements at line 1 column 7",
       R"({"index":0,"relevance_score":0.5})"},
      {R"([0,0.5,["t"]])", R"({"document":{"text":"t"},"index":0,"relevance_score":0.5})",
       R"({"document":{"text":"t"},"index":0,"relevance_score":0.5})"},
      {"[0,0.5,null,1]", "trailing characters at line 1 column 13",
       "invalid length 4, expected fewer elements in array"},
  });
  auto result = deserialize_rerank_result(*json::parse(R"([2,0.25])"));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->index, 2u);
  EXPECT_FALSE(result->document);
  EXPECT_EQ(deserialize_rerank_result_document(*json::parse("[]")).error().to_string(),
            "invalid length 0, expected struct RerankResultDocument with 1 element");
  EXPECT_EQ(deserialize_rerank_result_document(*json::parse(R"({"text":"t"})"))->text, "t");
  json::Reader reader(R"({"text":"t"})");
  EXPECT_TRUE(deserialize_rerank_result_document(reader));
  // Read from characters, the null is needed: it fills the document slot.
  json::Reader result_reader(R"([0,1,null])");
  EXPECT_TRUE(deserialize_rerank_result(result_reader));
}

TEST(RerankResponse, MetaAndArrayFormByFamily) {
  // Unlike document in RerankResult, meta may be missing from the end of the array in both
  // families, so [null,[]] is complete. The id slot must be present even though it may hold null,
  // so [] fails at length 0.
  check_roads<RerankResponse>({
      {R"([null,[]])", R"({"results":[]})", R"({"results":[]})"},
      {"[]", "invalid length 0, expected struct RerankResponse with 3 elements at line 1 column 2",
       "invalid length 0, expected struct RerankResponse with 3 elements"},
      {R"(["id-1",[[0,1,null]],{"b":1}])", R"({"id":"id-1","meta":{"b":1},"results":[{"index":0,"relevance_score":1.0}]})",
       R"({"id":"id-1","meta":{"b":1},"results":[{"index":0,"relevance_score":1.0}]})"},
      {R"({"id":null,"results":[],"meta":null})", R"({"results":[]})", R"({"results":[]})"},
      {R"({"meta":{}})", "missing field `results` at line 1 column 11", "missing field `results`"},
  });

  // The class family keeps a JSON string as its contents; the core family keeps
  // the compact text of the value, quotes included.
  const std::pair<std::string, std::string> metas[] = {
      {R"({"b":1,"a":[true]})", R"({"a":[true],"b":1})"},
      {R"("x")", "x"},
      {R"([1.50,2])", "[1.5,2]"},
  };
  // The kept text is the value written anew, not a slice of the input: members come out sorted and
  // 1.50 becomes 1.5.
  for (const auto& [meta, kept] : metas) {
    const std::string input = R"({"results":[],"meta":)" + meta + "}";
    json::Reader reader(input);
    auto from_text = deserialize_rerank_response(reader);
    ASSERT_TRUE(from_text) << input;
    EXPECT_EQ(from_text->meta, kept) << input;
  }
  auto answer = deserialize_rerank_response(*json::parse(R"({"results":[],"meta":"x"})"));
  ASSERT_TRUE(answer);
  // With its quotes the kept text can be parsed as JSON again, which the bare x of the class
  // family cannot.
  EXPECT_EQ(answer->meta, R"("x")");
  answer = deserialize_rerank_response(*json::parse(R"({"results":[],"meta":{"b":1,"a":[true]}})"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->meta, R"({"a":[true],"b":1})");
  answer = deserialize_rerank_response(*json::parse(R"({"results":[]})"));
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->meta);
  EXPECT_FALSE(answer->id);
}

TEST(RerankRecords, RoundTrips) {
  // A top_n of 0 must come back as a set value, not as an absent one.
  check_round_trip<RerankRequest>(
      R"({"model":"m","query":"q","documents":["a",{"text":"b"}],"top_n":0,"return_documents":true})");
  check_round_trip<RerankResponse>(
      R"({"id":"r","results":[{"index":1,"relevance_score":-0.5,"document":{"text":"d"}}],"meta":{"k":[1,"x"]}})");
  // A string meta is stored differently by each family, so each must get its own text back after
  // encoding.
  check_round_trip<RerankResponse>(R"({"results":[],"meta":"plain"})");
}

}  // namespace
}  // namespace drova::model
