/*
 * Pins the JSON forms of OCR requests, pages and responses. Documents are a union chosen by a type
 * key, so the tag is settled first and the remaining fields are then read for that variant. The
 * other records are read both from text, which reports positions and wants full-length arrays, and
 * from parsed values, where missing trailing optional elements count as absent. Encoding writes
 * sorted keys and leaves out optional fields that are unset.
 */
#include "core/model/ocr.h"

#include <gtest/gtest.h>

#include "tests/core/model/record_roads.h"

namespace drova::model {
namespace {

using record_roads::check_round_trip;
using record_roads::check_roads;
using record_roads::class_road;

TEST(OcrDocument, TaggedOnType) {
  // The tag may follow the fields, as in the first row, so they have to be kept until it is known.
  // Failures in finding the tag carry a position, such as column 13 for pdf, while failures in the
  // variant's own fields carry none here. In the array form the tag is not counted, which is why a
  // lone document_url reports length 0. Keys of the other variant are ignored.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"url":"u","type":"document_url"})", R"({"type":"document_url","url":"u"})"},
      {R"({"type":"document_url","url":"u","data":"d"})", R"({"type":"document_url","url":"u"})"},
      {R"(["base64","d","m"])", R"({"data":"d","media_type":"m","type":"base64"})"},
      {R"({"type":"base64","data":"d"})", "missing field `media_type`"},
      {R"({"url":"u"})", "missing field `type` at line 1 column 11"},
      {"[]", "missing field `type` at line 1 column 2"},
      {R"({"type":"pdf"})", "unknown variant `pdf`, expected `document_url` or `base64` at line 1 column 13"},
      {R"({"type":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
      {R"({"type":"base64","type":"base64"})", "duplicate field `type` at line 1 column 23"},
      {R"(["document_url"])", "invalid length 0, expected struct variant OcrDocument::Url with 1 element"},
      {R"(["document_url","u","v"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["base64","d"])", "invalid length 1, expected struct variant OcrDocument::Base64 with 2 elements"},
      {R"(["base64","d","m","x"])", "invalid length 3, expected 2 elements in sequence"},
      {R"("document_url")",
       "invalid type: string \"document_url\", expected internally tagged enum OcrDocument at line 1 column 14"},
      {R"({"type":"document_url","url":5})", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(class_road<OcrDocument>(input), expected) << input;

  // Sorting applies to the tag as well, so type comes last for one variant and first for the
  // other.
  EXPECT_EQ(json::to_string(serialize_ocr_document(OcrDocument(OcrDocumentBase64{"d", "m"}))),
            R"({"data":"d","media_type":"m","type":"base64"})");
  EXPECT_EQ(json::to_string(serialize_ocr_document(OcrDocument(OcrDocumentUrl{"u"}))),
            R"({"type":"document_url","url":"u"})");

  json::Reader reader(R"(  "base64" )");
  // The matcher skips leading spaces and returns the variant's index: document_url is 0 and base64
  // is 1.
  EXPECT_EQ(match_ocr_document_type(reader), 1u);
  json::Reader unknown(R"("pdf")");
  EXPECT_EQ(match_ocr_document_type(unknown).error().to_string(),
            "unknown variant `pdf`, expected `document_url` or `base64` at line 1 column 5");
  // Skipped whitespace still counts towards the position, hence column 2 for the digit.
  json::Reader number(" 7");
  EXPECT_EQ(match_ocr_document_type(number).error().to_string(),
            "invalid type: integer `7`, expected variant identifier at line 1 column 2");
  json::Reader document_reader(R"({"type":"document_url","url":"u"})");
  EXPECT_TRUE(deserialize_ocr_document(document_reader));
}

TEST(OcrRequest, DecodeAndEncode) {
  // Inside a request the missing media_type does gain a position: column 53, the closing brace of
  // the request, since the variant's error arrives without one. The bad page number is located
  // directly, at its own last digit, column 69.
  check_roads<OcrRequest>({
      {R"({"model":"m","document":{"type":"document_url","url":"u"},"pages":[0,2]})",
       R"({"document":{"type":"document_url","url":"u"},"model":"m","pages":[0,2]})",
       R"({"document":{"type":"document_url","url":"u"},"model":"m","pages":[0,2]})"},
      {R"({"model":"m","document":{"type":"base64","data":"d"}})", "missing field `media_type` at line 1 column 53",
       "missing field `media_type`"},
      {R"({"model":"m","document":{"type":"document_url","url":"u"},"pages":[-1]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 69", "invalid value: integer `-1`, expected u32"},
  });
  OcrRequest request;
  request.model = "m";
  request.document = OcrDocument(OcrDocumentUrl{"u"});
  // Neither pages nor include_image_base64 has been set yet, so both keys must be absent here and
  // appear only once they are assigned below.
  EXPECT_EQ(json::to_string(serialize_ocr_request(request)), R"({"document":{"type":"document_url","url":"u"},"model":"m"})");
  request.document = OcrDocument(OcrDocumentBase64{"d", "application/pdf"});
  request.pages = std::vector<std::uint32_t>{1, 3};
  request.include_image_base64 = true;
  EXPECT_EQ(json::to_string(serialize_ocr_request(request)),
            R"({"document":{"data":"d","media_type":"application/pdf","type":"base64"},"include_image_base64":true,"model":"m","pages":[1,3]})");
  // Read from text, the array form needs all four elements, so the two optional ones are spelled
  // as null. The document may use its own array form inside it.
  json::Reader reader(R"(["m",["document_url","u"],null,null])");
  EXPECT_TRUE(deserialize_ocr_request(reader));
}

TEST(OcrPage, OptionalFieldsByFamily) {
  // A short array such as [0,"m"] fails from text but passes from a parsed value, since images and
  // dimensions are optional. [1] for the dimensions fails on both roads because height has no
  // default. For images given as a map the column is 35, just before the brace, which has been
  // seen but not consumed. The unknown dpi key is dropped.
  check_roads<OcrPage>({
      {R"({"index":0,"markdown":"# t"})", R"({"index":0,"markdown":"# t"})", R"({"index":0,"markdown":"# t"})"},
      {R"({"index":0,"markdown":"m","images":null,"dimensions":null})", R"({"index":0,"markdown":"m"})",
       R"({"index":0,"markdown":"m"})"},
      {R"({"index":1,"markdown":"m","images":[{"id":"img-0"},["img-1","QUJD"]],"dimensions":{"width":612,"height":792,"dpi":72}})",
       R"({"dimensions":{"height":792,"width":612},"images":[{"id":"img-0"},{"id":"img-1","image_base64":"QUJD"}],"index":1,"markdown":"m"})",
       R"({"dimensions":{"height":792,"width":612},"images":[{"id":"img-0"},{"id":"img-1","image_base64":"QUJD"}],"index":1,"markdown":"m"})"},
      {R"([0,"m"])", "invalid length 2, expected struct OcrPage with 4 elements at line 1 column 7",
       R"({"index":0,"markdown":"m"})"},
      {R"([0,"m",[["i"]]])", "invalid length 1, expected struct OcrImage with 2 elements at line 1 column 13",
       R"({"images":[{"id":"i"}],"index":0,"markdown":"m"})"},
      {R"([0,"m",null,[1]])", "invalid length 1, expected struct PageDimensions with 2 elements at line 1 column 15",
       "invalid length 1, expected struct PageDimensions with 2 elements"},
      {R"({"index":0,"markdown":"m","dimensions":{"width":-5,"height":1}})",
       "invalid value: integer `-5`, expected u32 at line 1 column 50", "invalid value: integer `-5`, expected u32"},
      {R"({"index":0,"markdown":"m","images":{}})", "invalid type: map, expected a sequence at line 1 column 35",
       "invalid type: map, expected a sequence"},
      {R"({"markdown":"m"})", "missing field `index` at line 1 column 16", "missing field `index`"},
  });

  auto page = deserialize_ocr_page(*json::parse(R"([3,"m"])"));
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->images);
  EXPECT_FALSE(page->dimensions);
  // Success and presence are separate: a default-constructed value decodes without error, yet the
  // result holds no list. Hence the check on the result first and on the optional inside it
  // second.
  auto none = deserialize_ocr_image(json::Value());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  auto images = deserialize_ocr_image(*json::parse(R"([["a"],{"id":"b","image_base64":null}])"));
  ASSERT_TRUE(images && images->has_value());
  // The first dereference opens the decode result and the second the optional list.
  EXPECT_EQ((**images)[1].id, "b");
  EXPECT_FALSE((**images)[1].image_base64);
  EXPECT_EQ(deserialize_ocr_image(*json::parse(R"("a")")).error().to_string(),
            "invalid type: string \"a\", expected a sequence");
  EXPECT_EQ(deserialize_page_dimensions(*json::parse(R"({"width":1})")).error().to_string(), "missing field `height`");
  EXPECT_EQ(deserialize_page_dimensions(*json::parse("[1,2]"))->height, 2u);

  json::Reader page_reader(R"([0,"m",null,null])");
  EXPECT_TRUE(deserialize_ocr_page(page_reader));
  // The reader overload decodes one image object, whereas the parsed-value overload above decodes
  // an optional list of them.
  json::Reader image_reader(R"({"id":"x"})");
  EXPECT_TRUE(deserialize_ocr_image(image_reader));
  json::Reader dimensions_reader(R"([1,2])");
  EXPECT_TRUE(deserialize_page_dimensions(dimensions_reader));
}

TEST(OcrResponse, UsageAndArrayFormByFamily) {
  // An empty usage object shows the split between the roads: text reading demands prompt_tokens,
  // while the parsed value sets all three counts to 0. Model and pages have no default on either
  // road.
  check_roads<OcrResponse>({
      {R"({"pages":[{"index":0,"markdown":"m"}],"model":"ocr","usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3}})",
       R"({"model":"ocr","pages":[{"index":0,"markdown":"m"}],"usage":{"completion_tokens":2,"prompt_tokens":1,"total_tokens":3}})",
       R"({"model":"ocr","pages":[{"index":0,"markdown":"m"}],"usage":{"completion_tokens":2,"prompt_tokens":1,"total_tokens":3}})"},
      {R"([[],"ocr"])", "invalid length 2, expected struct OcrResponse with 3 elements at line 1 column 10",
       R"({"model":"ocr","pages":[]})"},
      {R"({"pages":[],"model":"ocr","usage":{}})", "missing field `prompt_tokens` at line 1 column 36",
       R"({"model":"ocr","pages":[],"usage":{"completion_tokens":0,"prompt_tokens":0,"total_tokens":0}})"},
      {R"({"model":"ocr"})", "missing field `pages` at line 1 column 15", "missing field `pages`"},
  });
  // The page inside uses the short array form, which this road allows. A null usage becomes
  // absent, not a record of zeros, and the unknown doc key is ignored.
  auto answer = deserialize_ocr_response(*json::parse(R"({"pages":[[0,"m"]],"model":"ocr","usage":null,"doc":{}})"));
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->usage);
  json::Reader reader(R"({"pages":[],"model":"ocr"})");
  EXPECT_TRUE(deserialize_ocr_response(reader));
}

TEST(OcrRecords, RoundTrips) {
  // An empty pages list and a false flag are values in their own right and must not turn into
  // absent fields.
  check_round_trip<OcrRequest>(
      R"({"model":"m","document":{"type":"base64","data":"d","media_type":"t"},"pages":[],"include_image_base64":false})");
  check_round_trip<OcrResponse>(
      R"({"pages":[{"index":0,"markdown":"m","images":[],"dimensions":{"width":1,"height":2}}],"model":"o","usage":{"prompt_tokens":1,"completion_tokens":0,"total_tokens":1}})");
  // 4294967295 is the largest u32, so the height sits at the top of its range, while the width of
  // 0 sits at the bottom.
  check_round_trip<OcrPage>(
      R"({"index":2,"markdown":"x","images":[{"id":"i","image_base64":"b"}],"dimensions":{"width":0,"height":4294967295}})");
}

}  // namespace
}  // namespace drova::model
