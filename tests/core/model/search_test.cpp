/*
 * Feeds literal JSON texts to the search result, response and request decoders and compares the
 * outcome with an expected string: re-encoded JSON on success, the failure text otherwise. A
 * check_roads row holds an input, what the class family gives, then what the core family gives.
 * Some decoders are then called directly, on a parsed value or on a json::Reader, and a request is
 * built in memory to check the encoder.
 */
#include "core/model/search.h"

#include <gtest/gtest.h>

#include "tests/core/model/record_roads.h"

namespace drova::model {
namespace {

using record_roads::check_round_trip;
using record_roads::check_roads;

TEST(SearchResult, DateLeftOffOnlyByTheCoreFamily) {
  // The array form is positional: given three elements, the class family reports length 3 while
  // the core family takes date as absent. Two elements fail in both. Class failures carry a
  // position, such as column 23, the last character of the null given for url; core failures carry
  // none.
  check_roads<SearchResult>({
      {R"({"title":"t","url":"u","snippet":"s","date":null,"score":[1]})", R"({"snippet":"s","title":"t","url":"u"})",
       R"({"snippet":"s","title":"t","url":"u"})"},
      {R"(["t","u","s"])", "invalid length 3, expected struct SearchResult with 4 elements at line 1 column 13",
       R"({"snippet":"s","title":"t","url":"u"})"},
      {R"(["t","u","s","2024-01-01"])", R"({"date":"2024-01-01","snippet":"s","title":"t","url":"u"})",
       R"({"date":"2024-01-01","snippet":"s","title":"t","url":"u"})"},
      {R"(["t","u"])", "invalid length 2, expected struct SearchResult with 4 elements at line 1 column 9",
       "invalid length 2, expected struct SearchResult with 4 elements"},
      {R"({"title":"t","url":"u"})", "missing field `snippet` at line 1 column 23", "missing field `snippet`"},
      {R"({"title":"t","url":null,"snippet":"s"})", "invalid type: null, expected a string at line 1 column 23",
       "invalid type: null, expected a string"},
  });
  auto result = deserialize_search_result(*json::parse(R"(["t","u","s"])"));
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->date);
  // With named keys the reader overload does not need date either, so the length rule concerns
  // arrays only.
  json::Reader reader(R"({"title":"t","url":"u","snippet":"s"})");
  EXPECT_TRUE(deserialize_search_result(reader));
}

TEST(SearchResponse, DecodeBothFamilies) {
  check_roads<SearchResponse>({
      {R"({"model":"m","results":[["t","u","s",null]]})", R"({"model":"m","results":[{"snippet":"s","title":"t","url":"u"}]})",
       R"({"model":"m","results":[{"snippet":"s","title":"t","url":"u"}]})"},
      {R"({"results":[]})", "missing field `model` at line 1 column 14", "missing field `model`"},
      {R"({"model":"m","results":[5]})", "invalid type: integer `5`, expected struct SearchResult at line 1 column 25",
       "invalid type: integer `5`, expected struct SearchResult"},
  });
  // The three-element result must also be accepted when it sits inside a response's list.
  auto answer = deserialize_search_response(*json::parse(R"({"model":"m","results":[["t","u","s"]]})"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->results.size(), 1u);
  json::Reader reader(R"({"model":"m","results":[]})");
  EXPECT_TRUE(deserialize_search_response(reader));
}

TEST(SearchRequest, DecodeAndEncode) {
  // Keys are encoded in sorted order, so max_results moves from last to first. A lone string is
  // not promoted to a one-element list; column 55 is the closing quote of "a.org".
  check_roads<SearchRequest>({
      {R"({"model":"m","query":"q","search_domain_filter":["a.org"],"max_results":3})",
       R"({"max_results":3,"model":"m","query":"q","search_domain_filter":["a.org"]})",
       R"({"max_results":3,"model":"m","query":"q","search_domain_filter":["a.org"]})"},
      {R"({"model":"m","query":"q","search_domain_filter":"a.org"})",
       "invalid type: string \"a.org\", expected a sequence at line 1 column 55",
       "invalid type: string \"a.org\", expected a sequence"},
  });
  // Unset optional fields must vanish from the encoded object rather than appear as null.
  SearchRequest request;
  request.model = "m";
  request.query = "q";
  EXPECT_EQ(json::to_string(serialize_search_request(request)), R"({"model":"m","query":"q"})");
  request.max_results = 5;
  request.search_domain_filter = std::vector<std::string>{"x.com", "y.org"};
  request.country = "DE";
  EXPECT_EQ(json::to_string(serialize_search_request(request)),
            R"({"country":"DE","max_results":5,"model":"m","query":"q","search_domain_filter":["x.com","y.org"]})");
  // The array form fills all five slots, with null standing for the three optional fields.
  json::Reader reader(R"(["m","q",null,null,null])");
  EXPECT_TRUE(deserialize_search_request(reader));
}

TEST(SearchRecords, RoundTrips) {
  check_round_trip<SearchRequest>(R"({"model":"m","query":"q","max_results":1,"search_domain_filter":[],"country":"FR"})");
  check_round_trip<SearchResponse>(R"({"results":[{"title":"t","url":"u","snippet":"s","date":"d"}],"model":"m"})");
}

}  // namespace
}  // namespace drova::model
