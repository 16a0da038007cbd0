/*
 * Pins the decoding and encoding of moderation requests, results and responses. The same JSON goes
 * down two roads that differ in strictness: reading from text demands every category key and
 * reports positions, while reading from a parsed value fills absent categories with false or 0.0
 * and reports none. Nested records follow the road of the record around them, so a result with
 * empty categories passes on one road and fails on the other. A small builder makes the eleven-key
 * objects that the strict road needs.
 */
#include "core/model/moderation.h"

#include <gtest/gtest.h>

#include "tests/core/model/record_roads.h"

namespace drova::model {
namespace {

using record_roads::check_round_trip;
using record_roads::check_roads;
using record_roads::class_road;
using record_roads::core_road;

// Keys stand in sorted order because encoded objects come out that way, whatever order the input
// used. Compare the unsorted order that categories() writes.
constexpr const char* kAllFalse =
    R"({"harassment":false,"harassment/threatening":false,"hate":false,"hate/threatening":false,"self-harm":false,"self-harm/instructions":false,"self-harm/intent":false,"sexual":false,"sexual/minors":false,"violence":false,"violence/graphic":false})";

// Eleven keys in declaration order; `skip` leaves one out.
std::string categories(std::string_view value, std::string_view skip = "") {
  // The comparison with skip below is by content, since skip is a string_view. The default skip
  // equals none of these keys, so a call with one argument writes the full set.
  static constexpr const char* kKeys[] = {"sexual",           "hate",
                                          "harassment",       "self-harm",
                                          "sexual/minors",    "hate/threatening",
                                          "violence/graphic", "self-harm/intent",
                                          "self-harm/instructions", "harassment/threatening",
                                          "violence"};
  std::string out = "{";
  for (const char* key : kKeys) {
    if (key == skip) continue;
    // Anything beyond the opening brace means a key was already written. Testing the length rather
    // than the loop position keeps the commas right even when the first key is the one skipped.
    if (out.size() > 1) out += ',';
    out += '"';
    out += key;
    out += "\":";
    // The value goes in unquoted, so callers pass a JSON literal such as false, 1 or 0.125, and
    // the same builder serves both the flags and the scores.
    out += value;
  }
  return out + "}";
}

TEST(ModerationCategories, TextRoadNeedsAllKeysValueRoadDefaults) {
  EXPECT_EQ(class_road<ModerationCategories>(categories("false")), kAllFalse);
  EXPECT_EQ(core_road<ModerationCategories>("{}"), kAllFalse);

  // The strict road notices the gap only at the closing brace, the last character, so the expected
  // column is simply the length of the text.
  const std::string no_violence = categories("true", "violence");
  EXPECT_EQ(class_road<ModerationCategories>(no_violence),
            "missing field `violence` at line 1 column " + std::to_string(no_violence.size()));
  // From a parsed value the same input succeeds: the absent flag becomes false while the keys that
  // are present keep their true.
  auto decoded = deserialize_moderation_categories(*json::parse(no_violence));
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->self_harm_instructions);
  EXPECT_FALSE(decoded->violence);

  // The field names with underscores are unknown keys.
  std::string underscored = categories("true", "self-harm");
  // Index 1 is just after the opening brace, and the inserted text ends in a comma, so the object
  // stays valid JSON.
  underscored.insert(1, R"("self_harm":true,)");
  EXPECT_EQ(class_road<ModerationCategories>(underscored),
            "missing field `self-harm` at line 1 column " + std::to_string(underscored.size()));
  decoded = deserialize_moderation_categories(*json::parse(underscored));
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->self_harm);
  EXPECT_TRUE(decoded->harassment);

  // The duplicate key is caught at the end of its second appearance, column 29; the parsed object
  // has kept only the later false. A one-element array sets sexual, the first field, and the value
  // road defaults the rest. With twelve elements the text reader stops after eleven, so the comma
  // it meets is skipped and the twelfth value, starting at column 68, counts as trailing
  // characters.
  check_roads<ModerationCategories>({
      // Null is refused on both roads rather than taken as false.
      {R"({"sexual":null})", "invalid type: null, expected a boolean at line 1 column 14",
       "invalid type: null, expected a boolean"},
      {R"({"hate":1})", "invalid type: integer `1`, expected a boolean at line 1 column 9",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"self-harm":true,"self-harm":false})", "duplicate field `self-harm` at line 1 column 29", kAllFalse},
      {"[true]", "invalid length 1, expected struct ModerationCategories with 11 elements at line 1 column 6",
       R"({"harassment":false,"harassment/threatening":false,"hate":false,"hate/threatening":false,"self-harm":false,"self-harm/instructions":false,"self-harm/intent":false,"sexual":true,"sexual/minors":false,"violence":false,"violence/graphic":false})"},
      {"[false,false,false,false,false,false,false,false,false,false,false,false]",
       "trailing characters at line 1 column 68", "invalid length 12, expected fewer elements in array"},
      {R"("x")", "invalid type: string \"x\", expected struct ModerationCategories at line 1 column 3",
       "invalid type: string \"x\", expected struct ModerationCategories"},
  });
}

TEST(ModerationCategoryScores, TextRoadNeedsAllKeysValueRoadDefaults) {
  // Several keys are absent here, and the error names the first one in declaration order.
  EXPECT_EQ(class_road<ModerationCategoryScores>(R"({"hate":0.5})"), "missing field `sexual` at line 1 column 12");
  auto scores = deserialize_moderation_category_scores(*json::parse(R"({"hate":0.5})"));
  ASSERT_TRUE(scores);
  EXPECT_EQ(scores->hate, 0.5);
  EXPECT_EQ(scores->sexual, 0.0);
  EXPECT_EQ(scores->violence, 0.0);

  const std::string ones = categories("1");
  // Integer literals are accepted for scores and become doubles, so 1 compares equal to 1.0.
  auto decoded = json::decode_text<ModerationCategoryScores>(ones);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->self_harm_intent, 1.0);
  // Array elements follow declaration order, so 0.25 lands in sexual and 1 in hate. The encoder
  // then writes whole scores with a fraction, as 1.0 and 0.0.
  check_roads<ModerationCategoryScores>({
      {R"({"violence":"x"})", "invalid type: string \"x\", expected f64 at line 1 column 15",
       "invalid type: string \"x\", expected f64"},
      {R"({"violence":null})", "invalid type: null, expected f64 at line 1 column 16",
       "invalid type: null, expected f64"},
      {"[0.25,1]", "invalid length 2, expected struct ModerationCategoryScores with 11 elements at line 1 column 8",
       R"({"harassment":0.0,"harassment/threatening":0.0,"hate":1.0,"hate/threatening":0.0,"self-harm":0.0,"self-harm/instructions":0.0,"self-harm/intent":0.0,"sexual":0.25,"sexual/minors":0.0,"violence":0.0,"violence/graphic":0.0})"},
      {"true", "invalid type: boolean `true`, expected struct ModerationCategoryScores at line 1 column 4",
       "invalid type: boolean `true`, expected struct ModerationCategoryScores"},
  });
}

TEST(ModerationResult, AllThreeRequiredOnBothRoads) {
  // Both nested objects carry all eleven keys, because reading from text applies the strict rule
  // to them as well.
  const std::string full = R"({"flagged":true,"categories":)" + categories("false") + R"(,"category_scores":)" +
                           categories("0") + "}";
  auto result = json::decode_text<ModerationResult>(full);
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_TRUE(result->flagged);

  const std::string no_scores = R"({"flagged":false,"categories":)" + categories("false") + "}";
  EXPECT_EQ(class_road<ModerationResult>(no_scores),
            "missing field `category_scores` at line 1 column " + std::to_string(no_scores.size()));
  EXPECT_EQ(core_road<ModerationResult>(no_scores), "missing field `category_scores`");
  // The defaults belong to the category records alone. Empty nested objects are accepted here, yet
  // flagged stays required, and the two-element array below is refused for lacking its third
  // element.
  EXPECT_EQ(core_road<ModerationResult>(R"({"categories":{},"category_scores":{}})"), "missing field `flagged`");
  EXPECT_EQ(core_road<ModerationResult>(R"([false,{}])"),
            "invalid length 2, expected struct ModerationResult with 3 elements");
  EXPECT_EQ(core_road<ModerationResult>(R"({"flagged":"yes","categories":{},"category_scores":{}})"),
            "invalid type: string \"yes\", expected a boolean");

  // The core list decoder reads the nested records with their core defaults.
  auto list = deserialize_moderation_result(*json::parse(R"([{"flagged":false,"categories":{},"category_scores":{"hate":0.5}},[true,[],[]]])"));
  // The second entry, [true,[],[]], uses the array form throughout; its empty inner arrays are
  // filled with defaults just as empty objects are.
  ASSERT_TRUE(list) << list.error().to_string();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].category_scores.hate, 0.5);
  EXPECT_TRUE((*list)[1].flagged);
  // Given a parsed value, this decoder reads a whole list, so a lone object is refused, and a null
  // entry is an error rather than being skipped.
  EXPECT_EQ(deserialize_moderation_result(*json::parse("{}")).error().to_string(),
            "invalid type: map, expected a sequence");
  EXPECT_EQ(deserialize_moderation_result(*json::parse("[null]")).error().to_string(),
            "invalid type: null, expected struct ModerationResult");

  auto answer = deserialize_moderation_response(
      *json::parse(R"({"id":"modr-1","model":"m","results":[{"flagged":false,"categories":{},"category_scores":{}}]})"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->results.size(), 1u);
  EXPECT_EQ(deserialize_moderation_response(*json::parse(R"({"id":"x","results":[]})")).error().to_string(),
            "missing field `model`");
  json::Reader reader(R"({"id":"x","model":"m","results":[]})");
  EXPECT_TRUE(deserialize_moderation_response(reader));
  // The reader overload takes a single result, unlike the parsed-value overload above, which takes
  // a list.
  json::Reader result_reader(full);
  EXPECT_TRUE(deserialize_moderation_result(result_reader));
}

TEST(ModerationRequest, InputUnionAndEncoder) {
  // The union accepts a string or an array of strings. For [1] neither fits, and the text error
  // lands on column 13, the closing brace of the enclosing record, not on the offending element.
  check_roads<ModerationRequest>({
      {R"({"input":"x"})", R"({"input":"x"})", R"({"input":"x"})"},
      {R"({"input":["a","b"],"model":"omni"})", R"({"input":["a","b"],"model":"omni"})",
       R"({"input":["a","b"],"model":"omni"})"},
      {R"({"input":[1]})", "data did not match any variant of untagged enum ModerationInput at line 1 column 13",
       "data did not match any variant of untagged enum ModerationInput"},
      {R"({"model":"m"})", "missing field `input` at line 1 column 13", "missing field `input`"},
  });
  // At the top of the text the union's failure has no position.
  json::Reader reader("[1]");
  EXPECT_EQ(deserialize_moderation_input(reader).error().to_string(),
            "data did not match any variant of untagged enum ModerationInput");

  ModerationRequest request;
  request.input = ModerationInput(std::string("x"));
  // With model unset its key is left out altogether rather than written as null.
  EXPECT_EQ(json::to_string(serialize_moderation_request(request)), R"({"input":"x"})");
  request.model = "omni";
  request.input = ModerationInput(std::vector<std::string>{"a"});
  EXPECT_EQ(json::to_string(serialize_moderation_request(request)), R"({"input":["a"],"model":"omni"})");
  // The union is untagged, so it encodes as the bare string or array with nothing to mark the
  // variant.
  EXPECT_EQ(json::to_string(serialize_moderation_input(request.input)), R"(["a"])");
  json::Reader request_reader(R"({"input":"x"})");
  EXPECT_TRUE(deserialize_moderation_request(request_reader));
}

TEST(ModerationRecords, RoundTrips) {
  check_round_trip<ModerationRequest>(R"({"input":["a",""],"model":"m"})");
  // 0.125 is exact in binary floating point, so no rounding can disturb the comparison.
  check_round_trip<ModerationResponse>(R"({"id":"i","model":"m","results":[{"flagged":true,"categories":)" +
                                       categories("true") + R"(,"category_scores":)" + categories("0.125") + "}]}");
}

}  // namespace
}  // namespace drova::model
