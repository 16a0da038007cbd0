/*
 * Decodes speech and transcription records by two roads and encodes the two requests. The argument
 * type picks the road: a json::Reader goes through detail::read_class, an already parsed
 * json::Value through detail::read_core. No function here handles fields itself, and decoding
 * failures come back as the json::Error of the result.
 */
#include "core/model/audio.h"

#include "core/model/service_decoding.h"

namespace drova::model {

std::expected<CreateSpeechRequest, json::Error> deserialize_create_speech_request(json::Reader& reader) {
  return detail::read_class<CreateSpeechRequest>(reader);
}
std::expected<CreateTranscriptionRequest, json::Error> deserialize_create_transcription_request(json::Reader& reader) {
  return detail::read_class<CreateTranscriptionRequest>(reader);
}
std::expected<TranscriptionResponse, json::Error> deserialize_transcription_response(json::Reader& reader) {
  return detail::read_class<TranscriptionResponse>(reader);
}
std::expected<TranscriptionSegment, json::Error> deserialize_transcription_segment(json::Reader& reader) {
  return detail::read_class<TranscriptionSegment>(reader);
}

std::expected<TranscriptionResponse, json::Error> deserialize_transcription_response(json::Value answer) {
  return detail::read_core<TranscriptionResponse>(answer);
}
// Unlike the reader overload of the same name, which yields one segment, this takes the whole
// list, and the optional keeps a null apart from an empty array.
std::expected<std::optional<std::vector<TranscriptionSegment>>, json::Error> deserialize_transcription_segment(
    json::Value segments) {
  return detail::read_core<std::optional<std::vector<TranscriptionSegment>>>(segments);
}

json::Value serialize_create_speech_request(const CreateSpeechRequest& request) { return json::encode(request); }
json::Value serialize_create_transcription_request(const CreateTranscriptionRequest& request) {
  return json::encode(request);
}

}  // namespace drova::model
