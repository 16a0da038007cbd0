/*
 * Runs the embeddings request and response records through two families of decoders and compares
 * their results. The class family reads from JSON text and reports positions in its errors, while
 * the core family works on values that are already parsed and has no position to give. Tables list
 * both expected results side by side, because the families also differ on duplicate keys, short
 * arrays and absent usage counts. Other tests call the decoders directly, check the encoder, and
 * send records through a round trip.
 */
#include "core/model/embeddings.h"

#include <gtest/gtest.h>

#include "tests/core/model/record_roads.h"

namespace drova::model {
namespace {

using record_roads::check_round_trip;
using record_roads::check_roads;
using record_roads::class_road;
using record_roads::core_road;

// A repeated key shows the two families apart. The class decoder sees both model keys in the text
// and fails at the second, while the core decoder gets a value in which the last one, "n", has
// already won.
TEST(EmbeddingRequest, InputUnionAndFormatByRoad) {
  const std::string no_match = "data did not match any variant of untagged enum EmbeddingInput";
  // Each row holds the input, then the result expected from the class family, then the one from
  // the core family. The dimensions row uses 4294967296, which is one more than the largest u32,
  // 4294967295, so it must be refused rather than wrap to 0. A null encoding format counts as
  // unset and disappears from the output.
  check_roads<EmbeddingRequest>({
      {R"({"model":"m","input":"hi"})", R"({"input":"hi","model":"m"})", R"({"input":"hi","model":"m"})"},
      {R"({"input":["a","b"],"model":"m"})", R"({"input":["a","b"],"model":"m"})",
       R"({"input":["a","b"],"model":"m"})"},
      {R"({"model":"m","input":[]})", R"({"input":[],"model":"m"})", R"({"input":[],"model":"m"})"},
      // The union fails with its one text, placed after the record's brace.
      {R"({"model":"m","input":["a",1]})", no_match + " at line 1 column 29", no_match},
      {R"({"model":"m","input":5})", no_match + " at line 1 column 23", no_match},
      {R"({"model":"m","input":null})", no_match + " at line 1 column 26", no_match},
      {R"({"model":"m","input":{"a":"b"}})", no_match + " at line 1 column 31", no_match},
      {R"({"input":"x"})", "missing field `model` at line 1 column 13", "missing field `model`"},
      {R"({"model":"m"})", "missing field `input` at line 1 column 13", "missing field `input`"},
      {R"({"model":"m","input":"x","model":"n"})", "duplicate field `model` at line 1 column 32",
       R"({"input":"x","model":"n"})"},
      // The format matches exactly, and takes the one-key object form.
      {R"({"model":"m","input":"x","encoding_format":"base64"})",
       R"({"encoding_format":"base64","input":"x","model":"m"})",
       R"({"encoding_format":"base64","input":"x","model":"m"})"},
      {R"({"model":"m","input":"x","encoding_format":{"float":null}})",
       R"({"encoding_format":"float","input":"x","model":"m"})",
       R"({"encoding_format":"float","input":"x","model":"m"})"},
      {R"({"model":"m","input":"x","encoding_format":"FLOAT"})",
       "unknown variant `FLOAT`, expected `float` or `base64` at line 1 column 50",
       "unknown variant `FLOAT`, expected `float` or `base64`"},
      {R"({"model":"m","input":"x","encoding_format":null})", R"({"input":"x","model":"m"})",
       R"({"input":"x","model":"m"})"},
      {R"({"model":"m","input":"x","encoding_format":5})", "expected value at line 1 column 44",
       "invalid type: integer `5`, expected string or map"},
      {R"({"model":"m","input":"x","dimensions":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 48",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"model":"m","input":"x","dimensions":8,"user":"u","MODEL":1})",
       R"({"dimensions":8,"input":"x","model":"m","user":"u"})",
       R"({"dimensions":8,"input":"x","model":"m","user":"u"})"},
      // Array form: the class family needs every element, the core family
      // stops after the last required one.
      {R"(["m","x"])", "invalid length 2, expected struct EmbeddingRequest with 5 elements at line 1 column 9",
       R"({"input":"x","model":"m"})"},
      {R"(["m","x",null,null,null])", R"({"input":"x","model":"m"})", R"({"input":"x","model":"m"})"},
      {R"(["m"])", "invalid length 1, expected struct EmbeddingRequest with 5 elements at line 1 column 5",
       "invalid length 1, expected struct EmbeddingRequest with 5 elements"},
  });
}

// Starts with only the two required fields, so the first result proves that unset options are left
// out rather than written as null. The same request is then filled in and encoded again.
TEST(EmbeddingRequest, EncoderWritesOnlyWhatIsSet) {
  EmbeddingRequest request;
  request.model = "m";
  request.input = EmbeddingInput(std::string("hi"));
  EXPECT_EQ(json::to_string(serialize_embedding_request(request)), R"({"input":"hi","model":"m"})");
  // Assigning a list replaces the string held before, so the second body shows input as an array.
  request.input = EmbeddingInput(std::vector<std::string>{"a", "b"});
  request.encoding_format = EmbeddingFormat::Base64;
  request.dimensions = 256;
  request.user = "u";
  EXPECT_EQ(json::to_string(serialize_embedding_request(request)),
            R"({"dimensions":256,"encoding_format":"base64","input":["a","b"],"model":"m","user":"u"})");
  // An empty list is still written as an array, and doesn't turn into null or an empty string.
  EXPECT_EQ(json::to_string(serialize_embedding_input(EmbeddingInput(std::vector<std::string>{}))), "[]");
}

TEST(EmbeddingObject, VectorAndIndexByRoad) {
  // A surplus array element gets a different error from each family. The class decoder stops at
  // the fourth element and calls it trailing characters at column 12, while the core decoder knows
  // the full size and reports length 4. A null embedding is an error, not an empty vector.
  check_roads<EmbeddingObject>({
      {R"({"object":"embedding","embedding":[1,2.5,-0.0],"index":0})",
       R"({"embedding":[1.0,2.5,-0.0],"index":0,"object":"embedding"})",
       R"({"embedding":[1.0,2.5,-0.0],"index":0,"object":"embedding"})"},
      // "object" is not checked.
      {R"({"index":3,"embedding":[],"object":"vector","extra":{"a":[1]}})", R"({"embedding":[],"index":3,"object":"vector"})",
       R"({"embedding":[],"index":3,"object":"vector"})"},
      {R"({"object":"e","embedding":[1],"index":1.0})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 41",
       "invalid type: floating point `1.0`, expected u32"},
      {R"({"object":"e","embedding":[1],"index":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 40",
       "invalid value: integer `-1`, expected u32"},
      {"{}", "missing field `object` at line 1 column 2", "missing field `object`"},
      {R"({"index":0,"object":"e"})", "missing field `embedding` at line 1 column 24", "missing field `embedding`"},
      {R"({"object":"e","embedding":{"a":1},"index":0})",
       "invalid type: map, expected a sequence at line 1 column 26", "invalid type: map, expected a sequence"},
      {R"({"object":"e","embedding":["x"],"index":0})", "invalid type: string \"x\", expected f64 at line 1 column 30",
       "invalid type: string \"x\", expected f64"},
      {R"({"object":"e","embedding":null,"index":0})", "invalid type: null, expected a sequence at line 1 column 30",
       "invalid type: null, expected a sequence"},
      {R"(["e",[1]])", "invalid length 2, expected struct EmbeddingObject with 3 elements at line 1 column 9",
       "invalid length 2, expected struct EmbeddingObject with 3 elements"},
      {R"(["e",[1],0,1])", "trailing characters at line 1 column 12",
       "invalid length 4, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct EmbeddingObject at line 1 column 1",
       "invalid type: integer `5`, expected struct EmbeddingObject"},
  });
}

// An answer to encoding format "base64" carries each vector as base64 text
// of little-endian float32 values; it decodes to the same numbers.
TEST(EmbeddingObject, Base64VectorDecodesToNumbers) {
  // Sixteen base64 digits hold 12 bytes, which is three floats of 4 bytes each. The last number is
  // the float nearest to 0.1 widened to double, hence the long tail of digits. Both families must
  // give this same text.
  const std::string decoded = R"({"embedding":[1.0,-2.5,0.10000000149011612],"index":0,"object":"embedding"})";
  // Without padding, six digits carry 36 bits: the 32 bits of one float and 4 left over. That is
  // enough to accept the text, and it gives the same 0.5 as the padded form.
  check_roads<EmbeddingObject>({
      {R"({"object":"embedding","embedding":"AACAPwAAIMDNzMw9","index":0})", decoded, decoded},
      {R"({"object":"e","embedding":"AAAAPw==","index":0})", R"({"embedding":[0.5],"index":0,"object":"e"})",
       R"({"embedding":[0.5],"index":0,"object":"e"})"},
      // Padding may be left off; an empty text is an empty vector.
      {R"({"object":"e","embedding":"AAAAPw","index":0})", R"({"embedding":[0.5],"index":0,"object":"e"})",
       R"({"embedding":[0.5],"index":0,"object":"e"})"},
      {R"({"object":"e","embedding":"","index":0})", R"({"embedding":[],"index":0,"object":"e"})",
       R"({"embedding":[],"index":0,"object":"e"})"},
  });
  // The common end of the message for a string that can't be decoded. The rejected string is
  // quoted before it, and the class family adds the position after it.
  const std::string bad = ", expected a sequence or base64 little-endian f32 values";
  // The column is that of the closing quote, since the string is read in full before it is
  // decoded. A single digit fails because its 6 bits don't make even one byte.
  check_roads<EmbeddingObject>({
      // Three bytes are not a whole float; '*' is no base64 digit; padding
      // must complete a group of four.
      {R"({"object":"e","embedding":"AAAA","index":0})",
       "invalid value: string \"AAAA\"" + bad + " at line 1 column 32", "invalid value: string \"AAAA\"" + bad},
      {R"({"object":"e","embedding":"AA*APw==","index":0})",
       "invalid value: string \"AA*APw==\"" + bad + " at line 1 column 36",
       "invalid value: string \"AA*APw==\"" + bad},
      {R"({"object":"e","embedding":"AAAAPw=","index":0})",
       "invalid value: string \"AAAAPw=\"" + bad + " at line 1 column 35", "invalid value: string \"AAAAPw=\"" + bad},
      {R"({"object":"e","embedding":"A","index":0})", "invalid value: string \"A\"" + bad + " at line 1 column 29",
       "invalid value: string \"A\"" + bad},
  });
}

// Given a parsed value, this decoder reads a whole array of objects and returns them as a list.
// The elements may mix the object and array forms, and each may carry its vector as numbers or as
// base64.
TEST(EmbeddingObject, CoreListDecoder) {
  auto list = deserialize_embedding_object(*json::parse(R"([{"object":"e","embedding":[1],"index":0},["e","AAAAPw==",1]])"));
  // The checks below dereference the result and index into it, so the test must stop here if
  // decoding failed or the size is wrong.
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].embedding, std::vector<double>{0.5});
  EXPECT_EQ((*list)[1].index, 1u);

  // One bad element fails the whole list. In the last row the first element is good, yet the error
  // of the second is all that comes back, without saying which element it was. A null is not taken
  // as an empty list.
  const std::pair<std::string, std::string> failures[] = {
      {"{}", "invalid type: map, expected a sequence"},
      {"null", "invalid type: null, expected a sequence"},
      {R"([5])", "invalid type: integer `5`, expected struct EmbeddingObject"},
      {R"([["e",[1],0],{"object":"e","index":0}])", "missing field `embedding`"},
  };
  for (const auto& [input, expected] : failures) {
    auto r = deserialize_embedding_object(*json::parse(input));
    // Must come before the error is read, as a successful result has none to read.
    ASSERT_FALSE(r) << input;
    EXPECT_EQ(r.error().to_string(), expected) << input;
  }
}

// The families disagree most on usage. The core decoder fills absent counts with 0, so usage
// holding only prompt_tokens gives a total of 0, which is not computed from the other counts. The
// class decoder demands the counts. Both treat a null usage as unset.
TEST(EmbeddingResponse, UsageAndArrayFormByFamily) {
  // In array form usage is read as prompt, completion, total, so [1,2,3] gives a completion count
  // of 2. This differs from the alphabetical order of the output, where completion comes first.
  // The outer array may stop after the model for the core family, because only usage follows it.
  check_roads<EmbeddingResponse>({
      {R"({"object":"list","data":[],"model":"m","usage":{"prompt_tokens":3,"total_tokens":3,"completion_tokens":0}})",
       R"({"data":[],"model":"m","object":"list","usage":{"completion_tokens":0,"prompt_tokens":3,"total_tokens":3}})",
       R"({"data":[],"model":"m","object":"list","usage":{"completion_tokens":0,"prompt_tokens":3,"total_tokens":3}})"},
      // Absent counts are 0 for the client and required for the classes.
      {R"({"object":"list","data":[],"model":"m","usage":{"prompt_tokens":3}})",
       "missing field `completion_tokens` at line 1 column 66",
       R"({"data":[],"model":"m","object":"list","usage":{"completion_tokens":0,"prompt_tokens":3,"total_tokens":0}})"},
      {R"({"object":"anything","data":[],"model":"m","usage":null})", R"({"data":[],"model":"m","object":"anything"})",
       R"({"data":[],"model":"m","object":"anything"})"},
      {R"(["list",[],"m"])", "invalid length 3, expected struct EmbeddingResponse with 4 elements at line 1 column 15",
       R"({"data":[],"model":"m","object":"list"})"},
      {R"(["list",[],"m",[1,2,3]])", "invalid length 3, expected struct Usage with 4 elements at line 1 column 22",
       R"({"data":[],"model":"m","object":"list","usage":{"completion_tokens":2,"prompt_tokens":1,"total_tokens":3}})"},
      {R"(["list",[]])", "invalid length 2, expected struct EmbeddingResponse with 4 elements at line 1 column 11",
       "invalid length 2, expected struct EmbeddingResponse with 4 elements"},
      {R"({"object":"list","model":"m"})", "missing field `data` at line 1 column 29", "missing field `data`"},
      {R"({"object":"list","data":[],"model":"m","usage":5})",
       "invalid type: integer `5`, expected struct Usage at line 1 column 48",
       "invalid type: integer `5`, expected struct Usage"},
  });
}

// The answer to an embeddings call made with encoding format "base64".
TEST(EmbeddingResponse, CoreDecoderReadsBase64Answer) {
  // The second vector's twelve characters, one of them padding, hold 8 bytes and so two floats.
  // Its usage leaves out completion_tokens, as an embeddings answer may.
  auto answer = deserialize_embedding_response(*json::parse(
      R"({"object":"list","data":[{"object":"embedding","index":0,"embedding":"AACAPwAAIMDNzMw9"},)"
      R"({"object":"embedding","index":1,"embedding":"AABAQAAAgEA="}],"model":"text-embedding-3-small",)"
      R"("usage":{"prompt_tokens":4,"total_tokens":4}})"));
  ASSERT_TRUE(answer) << answer.error().to_string();
  ASSERT_EQ(answer->data.size(), 2u);
  // The expected value has to pass through float. A plain 0.1 as a double is a different number,
  // and this exact comparison would fail.
  EXPECT_EQ(answer->data[0].embedding, (std::vector<double>{1.0, -2.5, static_cast<double>(0.1f)}));
  EXPECT_EQ(answer->data[1].embedding, (std::vector<double>{3.0, 4.0}));
  // Usage is optional, so its presence is asserted before the counts are read through it.
  ASSERT_TRUE(answer->usage);
  EXPECT_EQ(answer->usage->prompt_tokens, 4u);
  // The answer doesn't contain this count, so the 0 comes from the decoder's default.
  EXPECT_EQ(answer->usage->completion_tokens, 0u);

  // The overload taking a reader is the class decoder. It accepts an object without usage, though
  // its array form needs all four elements.
  json::Reader reader(R"({"object":"list","data":[],"model":"m"})");
  EXPECT_TRUE(deserialize_embedding_response(reader));
}

// These decoders take one value from a reader and leave the rest for the caller, which lets them
// be used in the middle of a larger text.
TEST(EmbeddingRecords, ClassDecodersReadOneValueAtTheReader) {
  // The text after the array is not valid JSON, so a decoder that insisted on reaching the end of
  // the input would fail here.
  json::Reader reader(R"(  ["a","b"] , tail)");
  auto input = deserialize_embedding_input(reader);
  ASSERT_TRUE(input);
  // Index 1 is the list alternative of the input union.
  EXPECT_EQ(std::get<1>(*input), (std::vector<std::string>{"a", "b"}));
  // Shows that the reader stands right behind the array, with the next character still unread.
  EXPECT_EQ(reader.peek(), ',');

  json::Reader format_reader(R"("base64")");
  EXPECT_EQ(deserialize_embedding_format(format_reader), EmbeddingFormat::Base64);
  // The format name must match by case as well: only the capital B differs from the accepted name
  // above.
  json::Reader bad_format(R"("Base64")");
  EXPECT_EQ(deserialize_embedding_format(bad_format).error().to_string(),
            "unknown variant `Base64`, expected `float` or `base64` at line 1 column 8");

  json::Reader request_reader(R"({"model":"m","input":"x"})");
  EXPECT_TRUE(deserialize_embedding_request(request_reader));
  // With a reader the function returns a single object, whereas the overload of the same name for
  // a parsed value expects an array of them.
  json::Reader object_reader(R"(["e",[1],0])");
  EXPECT_TRUE(deserialize_embedding_object(object_reader));
}

// The record type can't be deduced from a JSON text, so it is named at each call. The inputs cover
// the request with all its options and with none.
TEST(EmbeddingRecords, RoundTrips) {
  check_round_trip<EmbeddingRequest>(R"({"model":"m","input":["a"],"encoding_format":"float","dimensions":3,"user":"u"})");
  check_round_trip<EmbeddingRequest>(R"({"model":"m","input":"x"})");
  // Mixes a fraction, a negative exponent and an integer, three ways of writing a number that must
  // all survive as doubles.
  check_round_trip<EmbeddingObject>(R"({"object":"embedding","embedding":[0.1,-1e-7,3],"index":4})");
  // A base64 vector is written back as an array of numbers, so it is the values that survive and
  // not the original text.
  check_round_trip<EmbeddingObject>(R"({"object":"embedding","embedding":"AACAPwAAIMDNzMw9","index":0})");
  // The usage here includes the nested token details, which the other response inputs leave out.
  check_round_trip<EmbeddingResponse>(
      R"({"object":"list","data":[{"object":"embedding","embedding":[0.5],"index":0}],"model":"m",)"
      R"("usage":{"prompt_tokens":1,"completion_tokens":0,"total_tokens":1,"prompt_tokens_details":{"cached_tokens":0,"audio_tokens":0}}})");
}

}  // namespace
}  // namespace drova::model
