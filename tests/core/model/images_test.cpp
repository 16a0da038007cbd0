/*
 * Decoding and encoding tests for image records and the request that creates them. check_roads
 * runs each input through a text reader and through a parsed value, and compares both with the
 * expected JSON or error text, the reader's errors carrying a position. Array forms show the main
 * difference: the reader demands every element, while the value road lets optional ones drop off
 * the end. Further checks call the decoders directly, and a round trip ends the set.
 */
#include "core/model/images.h"

#include <gtest/gtest.h>

#include "tests/core/model/record_roads.h"

namespace drova::model {
namespace {

using record_roads::check_round_trip;
using record_roads::check_roads;

TEST(Image, AllOptionalAndArrayFormByFamily) {
  // With no required field, {} and, on the value road, even [] give an empty record. `size` is not
  // a field of this record, so it is dropped from the output. A fourth element makes the reader
  // stop at column 17, the first letter of that extra null.
  check_roads<Image>({
      {"{}", "{}", "{}"},
      {R"({"url":null})", "{}", "{}"},
      {R"({"url":"u","b64_json":"Zm9v","revised_prompt":"p","size":"1x1"})",
       R"({"b64_json":"Zm9v","revised_prompt":"p","url":"u"})", R"({"b64_json":"Zm9v","revised_prompt":"p","url":"u"})"},
      {R"({"url":5})", "invalid type: integer `5`, expected a string at line 1 column 8",
       "invalid type: integer `5`, expected a string"},
      {R"(["u"])", "invalid length 1, expected struct Image with 3 elements at line 1 column 5", R"({"url":"u"})"},
      {"[]", "invalid length 0, expected struct Image with 3 elements at line 1 column 2", "{}"},
      {R"(["u",null,"p"])", R"({"revised_prompt":"p","url":"u"})", R"({"revised_prompt":"p","url":"u"})"},
      {R"([null,null,null,null])", "trailing characters at line 1 column 17",
       "invalid length 4, expected fewer elements in array"},
      {R"("u")", "invalid type: string \"u\", expected struct Image at line 1 column 3",
       "invalid type: string \"u\", expected struct Image"},
  });
}

TEST(ImagesResponse, FieldsByRoad) {
  // Nested images follow the rules of the road they are read on: ["v"] inside data fails in the
  // reader at column 47, its own closing bracket, yet becomes {"url":"v"} from a parsed value.
  // Both fields of the response are required, so [1] fails on both roads.
  check_roads<ImagesResponse>({
      {R"({"created":1700000000,"data":[{"url":"u"},["v"]]})",
       "invalid length 1, expected struct Image with 3 elements at line 1 column 47",
       R"({"created":1700000000,"data":[{"url":"u"},{"url":"v"}]})"},
      {R"({"data":[],"created":0})", R"({"created":0,"data":[]})", R"({"created":0,"data":[]})"},
      {R"({"created":-1,"data":[]})", "invalid value: integer `-1`, expected u64 at line 1 column 13",
       "invalid value: integer `-1`, expected u64"},
      {R"({"created":1})", "missing field `data` at line 1 column 13", "missing field `data`"},
      {R"({"created":1,"data":{}})", "invalid type: map, expected a sequence at line 1 column 20",
       "invalid type: map, expected a sequence"},
      {R"([1,[]])", R"({"created":1,"data":[]})", R"({"created":1,"data":[]})"},
      {"[1]", "invalid length 1, expected struct ImagesResponse with 2 elements at line 1 column 3",
       "invalid length 1, expected struct ImagesResponse with 2 elements"},
  });

  // Given a parsed value, deserialize_image expects an array and returns a list of images, unlike
  // the reader overload, which decodes a single one. Elements may mix object and array form.
  auto list = deserialize_image(*json::parse(R"([{}, ["u"], {"b64_json":"x"}])"));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[1].url, "u");
  // A lone object is refused, even though {} would be a valid element of the list.
  EXPECT_EQ(deserialize_image(*json::parse("{}")).error().to_string(), "invalid type: map, expected a sequence");
  EXPECT_EQ(deserialize_image(*json::parse("[true]")).error().to_string(),
            "invalid type: boolean `true`, expected struct Image");
  // An unknown key such as `x` is ignored by a direct call as well.
  auto answer = deserialize_images_response(*json::parse(R"({"created":5,"data":[],"x":1})"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->created, 5u);
}

TEST(CreateImageRequest, DecodeAndEncode) {
  // Only prompt is required, and size is free text with no list of allowed values. Seven elements
  // are one short for the reader, but the value road treats the missing eighth as absent.
  check_roads<CreateImageRequest>({
      {R"({"prompt":"cat","n":2,"size":"any size at all"})", R"({"n":2,"prompt":"cat","size":"any size at all"})",
       R"({"n":2,"prompt":"cat","size":"any size at all"})"},
      {R"({"prompt":"cat","n":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 30",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"n":1})", "missing field `prompt` at line 1 column 7", "missing field `prompt`"},
      {R"(["p",null,null,null,null,null,null])",
       "invalid length 7, expected struct CreateImageRequest with 8 elements at line 1 column 35", R"({"prompt":"p"})"},
  });
  CreateImageRequest request;
  request.prompt = "cat";
  // Unset optional fields are left out altogether, not written as null.
  EXPECT_EQ(json::to_string(serialize_create_image_request(request)), R"({"prompt":"cat"})");
  request.n = 2;
  request.model = "dall-e";
  request.response_format = "b64_json";
  EXPECT_EQ(json::to_string(serialize_create_image_request(request)),
            R"({"model":"dall-e","n":2,"prompt":"cat","response_format":"b64_json"})");

  // The blank after the closing brace is deliberate: it must not make the decoder fail.
  json::Reader reader(R"({"prompt":"p"} )");
  EXPECT_TRUE(deserialize_create_image_request(reader));
  json::Reader image_reader(R"([null,null,null])");
  EXPECT_TRUE(deserialize_image(image_reader));
  // An empty object is a valid image, so this response holds one image with nothing set.
  json::Reader response_reader(R"({"created":1,"data":[{}]})");
  EXPECT_TRUE(deserialize_images_response(response_reader));
}

TEST(ImageRecords, RoundTrips) {
  // All eight fields are set, so a field lost by either the encoder or the decoder shows up.
  check_round_trip<CreateImageRequest>(
      R"({"prompt":"p","model":"m","n":1,"size":"s","quality":"q","style":"v","response_format":"url","user":"u"})");
  // An empty image next to a full one checks that absent fields stay absent within a list.
  check_round_trip<ImagesResponse>(R"({"created":7,"data":[{},{"url":"u","b64_json":"b","revised_prompt":"r"}]})");
}

}  // namespace
}  // namespace drova::model
