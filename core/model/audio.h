// Speech and transcription records: the request sent to "/audio/speech"
// (whose answer is raw audio bytes), the request sent to
// "/audio/transcriptions" and the transcription that comes back.
//
// Plain values (copyable, no shared state). Class decoders read JSON text at a
// reader; core decoders read a parsed provider answer, where an array form may
// stop after the last required field. Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.h"

namespace drova::model {

struct CreateSpeechRequest {
  std::string model;
  std::string input;
  std::string voice;
  std::optional<std::string> response_format;
  std::optional<double> speed;
  bool operator==(const CreateSpeechRequest&) const = default;
};
constexpr auto json_record(const CreateSpeechRequest*) {
  using R = CreateSpeechRequest;
  return json::record<R>("CreateSpeechRequest", json::field(&R::model, "model"), json::field(&R::input, "input"),
                         json::field(&R::voice, "voice"),
                         json::field(&R::response_format, "response_format").core_default(),
                         json::field(&R::speed, "speed").core_default());
}

// `file` holds the audio bytes as base64 text.
struct CreateTranscriptionRequest {
  std::string model;
  std::string file;
  std::optional<std::string> language;
  std::optional<std::string> prompt;
  std::optional<std::string> response_format;
  std::optional<double> temperature;
  bool operator==(const CreateTranscriptionRequest&) const = default;
};
constexpr auto json_record(const CreateTranscriptionRequest*) {
  using R = CreateTranscriptionRequest;
  return json::record<R>("CreateTranscriptionRequest", json::field(&R::model, "model"), json::field(&R::file, "file"),
                         json::field(&R::language, "language").core_default(),
                         json::field(&R::prompt, "prompt").core_default(),
                         json::field(&R::response_format, "response_format").core_default(),
                         json::field(&R::temperature, "temperature").core_default());
}

struct TranscriptionSegment {
  std::uint32_t id = 0;
  double start = 0;
  double end = 0;
  std::string text;
  bool operator==(const TranscriptionSegment&) const = default;
};
constexpr auto json_record(const TranscriptionSegment*) {
  using R = TranscriptionSegment;
  return json::record<R>("TranscriptionSegment", json::field(&R::id, "id"), json::field(&R::start, "start"),
                         json::field(&R::end, "end"), json::field(&R::text, "text"));
}

struct TranscriptionResponse {
  std::string text;
  std::optional<std::string> language;
  std::optional<double> duration;
  std::optional<std::vector<TranscriptionSegment>> segments;
  bool operator==(const TranscriptionResponse&) const = default;
};
constexpr auto json_record(const TranscriptionResponse*) {
  using R = TranscriptionResponse;
  return json::record<R>("TranscriptionResponse", json::field(&R::text, "text"),
                         json::field(&R::language, "language").core_default(),
                         json::field(&R::duration, "duration").core_default(),
                         json::field(&R::segments, "segments").core_default());
}

// --- Class decoders (one value at the reader) ---------------------------------
std::expected<CreateSpeechRequest, json::Error> deserialize_create_speech_request(json::Reader& reader);
std::expected<CreateTranscriptionRequest, json::Error> deserialize_create_transcription_request(json::Reader& reader);
std::expected<TranscriptionResponse, json::Error> deserialize_transcription_response(json::Reader& reader);
std::expected<TranscriptionSegment, json::Error> deserialize_transcription_segment(json::Reader& reader);

// --- Core decoders (parsed value, consumed) ------------------------------------
std::expected<TranscriptionResponse, json::Error> deserialize_transcription_response(json::Value answer);
// The whole "segments" value of a transcription answer: null gives no list.
std::expected<std::optional<std::vector<TranscriptionSegment>>, json::Error> deserialize_transcription_segment(
    json::Value segments);

// --- Encoders ------------------------------------------------------------------
// "model", "input", "voice" always; "response_format", "speed" when set.
json::Value serialize_create_speech_request(const CreateSpeechRequest& request);
// "model", "file" always; "language", "prompt", "response_format", "temperature" when set.
json::Value serialize_create_transcription_request(const CreateTranscriptionRequest& request);

}  // namespace drova::model
