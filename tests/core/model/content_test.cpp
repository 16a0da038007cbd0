/*
 * Checks what comes back from decoding chat message content, and the exact wording of the decoding
 * errors. Most tests are tables of input and expected text: a good input is decoded and written
 * out again as JSON, while a bad one yields its error message. User content is a plain string or a
 * list of parts, each part picks its payload by its type tag, and the payload records can also be
 * decoded alone, under looser key rules but stricter array rules. The last two tests start from
 * built values and cover the encoders and round trips.
 */
#include "core/model/content.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/core/model/render.h"

namespace drova::model {
namespace {

using testing::Case;
using testing::render;

// A missing text field, the tag number 4, an unknown URL key and a plain wrong JSON type all end
// in the same sentence, so a caller can't tell them apart. An empty list is valid content and
// comes back as [], but a bare string inside a list is not accepted as a part.
TEST(UserContent, TextOrListOfPartsElseTheOneUntaggedText) {
  const std::string no_match = "data did not match any variant of untagged enum UserContent";
  const std::vector<Case> cases = {
      {R"("hello")", R"("hello")"},
      {"[]", "[]"},
      {R"([{"text":"hi","type":"text"}])", R"([{"text":"hi","type":"text"}])"},
      // Inside the list the tag may also be the variant's number.
      {R"([{"type":0,"text":"hi"},{"type":1,"image_url":["x.png"]}])",
       R"([{"text":"hi","type":"text"},{"image_url":{"url":"x.png"},"type":"image_url"}])"},
      {"null", no_match},
      {"5", no_match},
      {"{}", no_match},
      // One bad part rejects the whole list with the untagged text alone.
      {R"([{"type":"text"}])", no_match},
      {R"([{"type":"text","text":"a"},{"type":4,"text":"b"}])", no_match},
      {R"([{"type":"image_url","image_url":{"url":"u","URL":"v"}}])", no_match},
      {R"(["text"])", no_match},
      // Malformed text is the reader's failure, with its position.
      {R"([{"type":"text",)", "EOF while parsing a value at line 1 column 16"},
  };
  // All rows share this one assertion, so the input is added to the failure message to show which
  // row broke.
  for (const auto& c : cases) EXPECT_EQ(render(deserialize_user_content(c.input)), c.expected) << c.input;
}

// A part read alone is stricter about its tag than one inside a user content list: the number 0 is
// rejected here but means text there. Unknown keys beside the payload, such as cache_control, are
// dropped and don't return in the output. The tag may come before or after the payload.
TEST(ContentPart, TaggedOnTypeFromItsOwnText) {
  // In the array form the tag is taken off before the elements are counted. So ["text"] reports
  // length 0 and ["text","hi","x"] reports length 2. A payload array may stop early only where the
  // rest is optional: ["x.png"] is a full image, but ["d"] is not a full document.
  const std::vector<Case> cases = {
      {R"({"type":"text","text":"hi"})", R"({"text":"hi","type":"text"})"},
      {R"({"text":"hi","type":"text"})", R"({"text":"hi","type":"text"})"},
      {R"({"type":"text","text":"hi","cache_control":{"type":"ephemeral"}})", R"({"text":"hi","type":"text"})"},
      {R"(["text","hi"])", R"({"text":"hi","type":"text"})"},
      {R"(["input_audio",["UklG","wav"]])", R"({"input_audio":{"data":"UklG","format":"wav"},"type":"input_audio"})"},
      {R"({"type":"document","document":{"media_type":"application/pdf","data":"JVBE"}})",
       R"({"document":{"data":"JVBE","media_type":"application/pdf"},"type":"document"})"},
      // Body failures come from the buffer: no position at the top of the text.
      {R"({"type":"text"})", "missing field `text`"},
      {R"({"type":"image_url"})", "missing field `image_url`"},
      {R"({"type":"document","document":{"data":"d"}})", "missing field `media_type`"},
      {R"({"type":"input_audio","input_audio":{"format":"wav"}})", "missing field `data`"},
      {R"({"type":"text","text":"a","text":"b"})", "duplicate field `text`"},
      {R"(["text"])", "invalid length 0, expected struct variant ContentPart::Text with 1 element"},
      {R"(["document"])", "invalid length 0, expected struct variant ContentPart::Document with 1 element"},
      {R"(["text","hi","x"])", "invalid length 2, expected 1 element in sequence"},
      // Inside a part the payload records reject unknown keys.
      {R"({"type":"image_url","image_url":{"url":"u","extra":1}})", "unknown field `extra`, expected `url` or `detail`"},
      {R"({"type":"document","document":{"data":"d","media_type":"m","x":0}})",
       "unknown field `x`, expected `data` or `media_type`"},
      {R"({"type":"input_audio","input_audio":{"data":"d","format":"f","URL":0}})",
       "unknown field `URL`, expected `data` or `format`"},
      {R"({"type":"image_url","image_url":{"url":"u","detail":"LOW"}})",
       "unknown variant `LOW`, expected one of `low`, `high`, `auto`"},
      {R"({"type":"image_url","image_url":{"url":"u","detail":{"high":null}}})",
       R"({"image_url":{"detail":"high","url":"u"},"type":"image_url"})"},
      {R"({"type":"image_url","image_url":{"url":"u","detail":5}})", "invalid type: integer `5`, expected string or map"},
      {R"({"type":"image_url","image_url":["x.png"]})", R"({"image_url":{"url":"x.png"},"type":"image_url"})"},
      {R"({"type":"image_url","image_url":["x.png","low",1]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"document","document":["d"]})", "invalid length 1, expected struct DocumentContent with 2 elements"},
      {R"({"type":"input_audio","input_audio":"d"})", "invalid type: string \"d\", expected struct AudioContent"},
      // Tag failures are read from the text and carry its position.
      {R"({"text":"hi"})", "missing field `type` at line 1 column 13"},
      {R"({"type":"text","type":"text"})", "duplicate field `type` at line 1 column 21"},
      {R"({"type":0,"text":"hi"})", "invalid type: integer `0`, expected variant identifier at line 1 column 9"},
      {R"({"type":"video","video":"v"})",
       "unknown variant `video`, expected one of `text`, `image_url`, `document`, `input_audio` at line 1 column 15"},
      {"[]", "missing field `type` at line 1 column 2"},
      {R"("text")", "invalid type: string \"text\", expected internally tagged enum ContentPart at line 1 column 6"},
      {R"({"type":"text","text":"hi"} x)", "trailing characters at line 1 column 29"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(deserialize_content_part(c.input)), c.expected) << c.input;
}

// The same payload records follow other rules when decoded directly from text. Unknown keys are
// skipped instead of rejected, an array must hold every element even when the last is optional,
// and errors carry a position.
TEST(ContentPart, PayloadRecordsOwnDecodersIgnoreUnknownKeysAndNeedFullArrays) {
  // With detail left out of the array, ["x.png"] fails here, so an explicit null has to fill the
  // place. A third element is reported as trailing characters at its own column, 16, rather than
  // as a wrong length. An object used for detail may hold one key only, and a second one is an
  // error.
  const std::vector<Case> image_url = {
      {R"({"url":"u","extra":1,"URL":2})", R"({"url":"u"})"},
      {R"({"url":"u","detail":"auto"})", R"({"detail":"auto","url":"u"})"},
      {R"(["x.png",null])", R"({"url":"x.png"})"},
      {R"(["x.png"])", "invalid length 1, expected struct ImageUrl with 2 elements at line 1 column 9"},
      {R"(["x.png","low",1])", "trailing characters at line 1 column 16"},
      {"{}", "missing field `url` at line 1 column 2"},
      {"5", "invalid type: integer `5`, expected struct ImageUrl at line 1 column 1"},
      {R"({"url":"u","detail":"Low"})", "unknown variant `Low`, expected one of `low`, `high`, `auto` at line 1 column 25"},
      {R"({"url":"u","detail":{"low":null,"high":null}})", "expected value at line 1 column 31"},
  };
  for (const auto& c : image_url) EXPECT_EQ(render(deserialize_image_url(c.input)), c.expected) << c.input;
  // The unknown key holds an array, so the decoder has to skip a whole nested value, not just a
  // single token.
  EXPECT_EQ(render(deserialize_document_content(R"({"data":"d","media_type":"text/csv","z":[1]})")),
            R"({"data":"d","media_type":"text/csv"})");
  // A missing field is known only once the object ends, which is why the column is 12, the closing
  // brace.
  EXPECT_EQ(render(deserialize_document_content(R"({"data":"d"})")), "missing field `media_type` at line 1 column 12");
  // Array elements are taken in the order data, then format.
  EXPECT_EQ(render(deserialize_audio_content(R"(["d","mp3"])")), R"({"data":"d","format":"mp3"})");
  EXPECT_EQ(render(deserialize_audio_content(R"(["d"])")),
            "invalid length 1, expected struct AudioContent with 2 elements at line 1 column 5");
  // The one-key object with a null value is accepted for the enum, but it is written back as the
  // plain string.
  EXPECT_EQ(render(deserialize_image_detail(R"({"auto":null})")), R"("auto")");
  // Names match by exact case. Column 6 is the closing quote, as the whole string is read before
  // it is compared.
  EXPECT_EQ(render(deserialize_image_detail(R"("HIGH")")),
            "unknown variant `HIGH`, expected one of `low`, `high`, `auto` at line 1 column 6");
}

// The comparison is on exact text, so key order counts: keys come out alphabetically, with detail
// before url and image_url before type, whatever the order of the fields in the initializers.
TEST(ContentPart, Encoders) {
  EXPECT_EQ(json::to_string(serialize_content_part(TextPart{"hi"})), R"({"text":"hi","type":"text"})");
  // An unset detail is left out of the object, not written as null.
  EXPECT_EQ(json::to_string(serialize_content_part(ImageUrlPart{{"x.png", std::nullopt}})),
            R"({"image_url":{"url":"x.png"},"type":"image_url"})");
  EXPECT_EQ(json::to_string(serialize_content_part(ImageUrlPart{{"x.png", ImageDetail::Auto}})),
            R"({"image_url":{"detail":"auto","url":"x.png"},"type":"image_url"})");
  EXPECT_EQ(json::to_string(serialize_content_part(DocumentPart{{"JVBE", "application/pdf"}})),
            R"({"document":{"data":"JVBE","media_type":"application/pdf"},"type":"document"})");
  EXPECT_EQ(json::to_string(serialize_content_part(InputAudioPart{{"UklG", "wav"}})),
            R"({"input_audio":{"data":"UklG","format":"wav"},"type":"input_audio"})");
  // Plain text becomes a bare JSON string with its inner quote escaped, with no part object around
  // it.
  EXPECT_EQ(json::to_string(serialize_user_content(UserContent(std::string("a\"b")))), R"("a\"b")");
  EXPECT_EQ(json::to_string(serialize_user_content(UserContent(std::vector<ContentPart>{}))), "[]");
  EXPECT_EQ(json::to_string(serialize_user_content(
                UserContent(std::vector<ContentPart>{TextPart{"a"}, ImageUrlPart{{"u", ImageDetail::Low}}}))),
            R"([{"text":"a","type":"text"},{"image_url":{"detail":"low","url":"u"},"type":"image_url"}])");
}

TEST(ContentPart, RoundTrips) {
  testing::expect_round_trip(UserContent(std::string("plain")));
  // Covers all four kinds of part in one list, with an image both with and without the optional
  // detail.
  testing::expect_round_trip(UserContent(std::vector<ContentPart>{
      TextPart{"t"}, ImageUrlPart{{"data:image/png;base64,AA==", ImageDetail::High}},
      ImageUrlPart{{"https://x/y.png", std::nullopt}}, DocumentPart{{"JVBE", "application/pdf"}},
      InputAudioPart{{"UklG", "wav"}}}));
  // Empty strings still count as present. If the encoder dropped them, decoding would fail on a
  // missing required field.
  testing::expect_round_trip(ContentPart(DocumentPart{{"", ""}}));
  testing::expect_round_trip(ImageUrl{"u", ImageDetail::Low});
}

}  // namespace
}  // namespace drova::model
