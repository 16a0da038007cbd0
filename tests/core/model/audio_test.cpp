/*
 * Checks the speech and transcription records on two roads: straight from text through
 * json::Reader, and from an already parsed json::Value. Each check_roads row holds the input, the
 * outcome of the reader road and the outcome of the value road; failures on the reader road end
 * with a line and column. The roads also differ on arrays that stop early, and further tests cover
 * the encoders and round trips.
 */
#include "core/model/audio.h"

#include <gtest/gtest.h>

#include "tests/core/model/record_roads.h"

namespace drova::model {
namespace {

using record_roads::check_round_trip;
using record_roads::check_roads;

TEST(TranscriptionResponse, OptionalFieldsAndSegmentsByRoad) {
  // An array that leaves out trailing optional fields, such as ["t"], fails on the reader road but
  // decodes on the value road; a segment without its text fails on both. Whole numbers in float
  // fields are widened, so duration 2 is written as 2.0, and the unknown member tokens is dropped.
  // A missing field is reported at the closing brace of its own object: `{"language":"en"}` is 17
  // bytes long, so the column is 17.
  check_roads<TranscriptionResponse>({
      {R"({"text":"t"})", R"({"text":"t"})", R"({"text":"t"})"},
      {R"({"text":"t","segments":null,"language":null,"duration":null})", R"({"text":"t"})", R"({"text":"t"})"},
      {R"({"text":"t","duration":2,"segments":[{"id":0,"start":0,"end":1.5,"text":"t","tokens":[1,2]}]})",
       R"({"duration":2.0,"segments":[{"end":1.5,"id":0,"start":0.0,"text":"t"}],"text":"t"})",
       R"({"duration":2.0,"segments":[{"end":1.5,"id":0,"start":0.0,"text":"t"}],"text":"t"})"},
      {R"(["t"])", "invalid length 1, expected struct TranscriptionResponse with 4 elements at line 1 column 5",
       R"({"text":"t"})"},
      {R"(["t","en",null,[[1,0,1,"x"]]])", R"({"language":"en","segments":[{"end":1.0,"id":1,"start":0.0,"text":"x"}],"text":"t"})",
       R"({"language":"en","segments":[{"end":1.0,"id":1,"start":0.0,"text":"x"}],"text":"t"})"},
      {R"(["t",null,null,[[1,0,1]]])",
       "invalid length 3, expected struct TranscriptionSegment with 4 elements at line 1 column 23",
       "invalid length 3, expected struct TranscriptionSegment with 4 elements"},
      {R"({"language":"en"})", "missing field `text` at line 1 column 17", "missing field `text`"},
      {R"({"text":"t","segments":[{"id":1.5,"start":0,"end":1,"text":"x"}]})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 33",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"text":"t","segments":[{"id":1,"start":0,"text":"x"}]})", "missing field `end` at line 1 column 53",
       "missing field `end`"},
      {R"({"text":"t","segments":[{"id":1,"start":0,"end":null,"text":"x"}]})",
       "invalid type: null, expected f64 at line 1 column 52", "invalid type: null, expected f64"},
  });
}

// The overload that takes a Value decodes an optional list of segments, while the one that takes a
// Reader decodes a single segment.
TEST(TranscriptionSegment, CoreOptionalListDecoder) {
  auto none = deserialize_transcription_segment(json::Value());
  // There are two layers: the decoding succeeded, and the optional inside it is empty because the
  // input was null.
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  // Elements of one list may mix the array form and the object form.
  auto list = deserialize_transcription_segment(*json::parse(R"([[0,0,1,"a"],{"id":1,"start":1,"end":2,"text":"b"}])"));
  // Both layers must be filled before the double dereference below.
  ASSERT_TRUE(list && list->has_value());
  EXPECT_EQ((**list)[1].text, "b");
  EXPECT_EQ(deserialize_transcription_segment(*json::parse("5")).error().to_string(),
            "invalid type: integer `5`, expected a sequence");
  EXPECT_EQ(deserialize_transcription_segment(*json::parse(R"(["x"])")).error().to_string(),
            "invalid type: string \"x\", expected struct TranscriptionSegment");
  // A fifth element is refused; the message gives the full length of the array, not the position
  // of the extra element.
  EXPECT_EQ(deserialize_transcription_segment(*json::parse(R"([[0,0,1,"a",5]])")).error().to_string(),
            "invalid length 5, expected fewer elements in array");

  auto answer = deserialize_transcription_response(*json::parse(R"({"text":"hi","segments":null})"));
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->segments);
  json::Reader reader(R"([0, 0.5, 1, "x"])");
  auto segment = deserialize_transcription_segment(reader);
  ASSERT_TRUE(segment);
  EXPECT_EQ(segment->start, 0.5);
  json::Reader response_reader(R"({"text":"x"})");
  EXPECT_TRUE(deserialize_transcription_response(response_reader));
}

TEST(AudioRequests, DecodeAndEncode) {
  // The last row has four of five elements. The reader road wants every position filled, while the
  // value road takes the missing speed as absent.
  check_roads<CreateSpeechRequest>({
      {R"({"model":"tts","input":"hi","voice":"alloy","speed":1})",
       R"({"input":"hi","model":"tts","speed":1.0,"voice":"alloy"})",
       R"({"input":"hi","model":"tts","speed":1.0,"voice":"alloy"})"},
      {R"({"model":"tts","input":"hi"})", "missing field `voice` at line 1 column 28", "missing field `voice`"},
      {R"(["tts","hi","v",null])", "invalid length 4, expected struct CreateSpeechRequest with 5 elements at line 1 column 21",
       R"({"input":"hi","model":"tts","voice":"v"})"},
  });
  check_roads<CreateTranscriptionRequest>({
      {R"({"file":"AAAA","model":"whisper","temperature":0})",
       R"({"file":"AAAA","model":"whisper","temperature":0.0})", R"({"file":"AAAA","model":"whisper","temperature":0.0})"},
      {R"({"model":"whisper"})", "missing field `file` at line 1 column 19", "missing field `file`"},
  });

  // Only the required fields are set at first, to show that an empty optional leaves its key out
  // instead of writing null.
  CreateSpeechRequest speech;
  speech.model = "tts";
  speech.input = "hi";
  speech.voice = "alloy";
  EXPECT_EQ(json::to_string(serialize_create_speech_request(speech)), R"({"input":"hi","model":"tts","voice":"alloy"})");
  speech.response_format = "mp3";
  speech.speed = 1.25;
  EXPECT_EQ(json::to_string(serialize_create_speech_request(speech)),
            R"({"input":"hi","model":"tts","response_format":"mp3","speed":1.25,"voice":"alloy"})");

  // Same two steps as for speech: required fields alone, then every optional filled in.
  CreateTranscriptionRequest transcription;
  transcription.model = "w";
  transcription.file = "AAAA";
  EXPECT_EQ(json::to_string(serialize_create_transcription_request(transcription)), R"({"file":"AAAA","model":"w"})");
  transcription.language = "en";
  transcription.prompt = "p";
  transcription.response_format = "json";
  transcription.temperature = 0.5;
  EXPECT_EQ(json::to_string(serialize_create_transcription_request(transcription)),
            R"({"file":"AAAA","language":"en","model":"w","prompt":"p","response_format":"json","temperature":0.5})");

  json::Reader speech_reader(R"({"model":"m","input":"i","voice":"v"})");
  EXPECT_TRUE(deserialize_create_speech_request(speech_reader));
  // All six positions are present, with nulls for the optionals, because the reader road refuses a
  // shorter array.
  json::Reader transcription_reader(R"(["m","f",null,null,null,null])");
  EXPECT_TRUE(deserialize_create_transcription_request(transcription_reader));
}

TEST(AudioRecords, RoundTrips) {
  check_round_trip<CreateSpeechRequest>(R"({"model":"m","input":"i","voice":"v","response_format":"wav","speed":0.5})");
  check_round_trip<CreateTranscriptionRequest>(
      R"({"model":"m","file":"f","language":"de","prompt":"p","response_format":"text","temperature":1})");
  // The values sit at the edges: 4294967295 is the largest u32, -0.0 must keep its sign, 1e-7 is
  // written with an exponent, and é takes two bytes in UTF-8.
  check_round_trip<TranscriptionResponse>(
      R"({"text":"t","language":"en","duration":3.25,"segments":[{"id":4294967295,"start":-0.0,"end":1e-7,"text":"é"}]})");
}

}  // namespace
}  // namespace drova::model
