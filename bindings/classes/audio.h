// The Python classes of the audio endpoints: CreateSpeechRequest,
// CreateTranscriptionRequest, TranscriptionResponse and TranscriptionSegment.
//
// Each class holds the record of the same name in drova::model; objects are
// immutable and may be read from any Python thread. Everything here needs the
// interpreter lock.
#pragma once

#include <string_view>
#include <tuple>

#include "bindings/pyapi/classes.h"
#include "core/model/audio.h"

namespace drova::pyapi {

// Describes one C++ record to the binding layer through a name, a field list and a JSON reader.
// The specialization has to be declared before any code that would instantiate PyClass for this
// record.
template <>
struct PyClass<model::CreateSpeechRequest> : Record<model::CreateSpeechRequest> {
  using R = model::CreateSpeechRequest;
  static constexpr const char* name = "CreateSpeechRequest";
  // A tuple, since the member pointers differ in type. Each entry joins a member, its Python name
  // and its help text. The order matters: as the note in ClassBatchObject shows, the constructor
  // takes its arguments in this order, so moving an entry changes positional calls from Python.
  // Ranges and defaults quoted in the strings are text only; the entries carry neither.
  static constexpr auto fields = std::tuple{
      field(&R::model, "model", "Model ID (e.g., `\"tts-1\"`, `\"tts-1-hd\"`)."),
      field(&R::input, "input", "Text to synthesize into speech."),
      field(&R::voice, "voice",
            "Voice name (e.g., `\"alloy\"`, `\"echo\"`, `\"fable\"`, `\"onyx\"`, `\"nova\"`, `\"shimmer\"`)."),
      field(&R::response_format, "response_format",
            "Audio format (e.g., `\"mp3\"`, `\"opus\"`, `\"aac\"`, `\"flac\"`, `\"wav\"`, `\"pcm\"`)."),
      field(&R::speed, "speed", "Playback speed in `[0.25, 4.0]`. Defaults to 1.0."),
  };
  // Only the record type and the text are passed on, so the field list above plays no part in
  // reading JSON. A field renamed there keeps its old JSON key.
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::CreateTranscriptionRequest> : Record<model::CreateTranscriptionRequest> {
  using R = model::CreateTranscriptionRequest;
  static constexpr const char* name = "CreateTranscriptionRequest";
  // The file field is described as Base64 text, so the audio travels inside the JSON string and is
  // not decoded in this declaration.
  static constexpr auto fields = std::tuple{
      field(&R::model, "model", "Model ID (e.g., `\"whisper-1\"`)."),
      field(&R::file, "file", "Base64-encoded audio file data."),
      field(&R::language, "language",
            "Language ISO-639-1 code (e.g., `\"en\"`, `\"fr\"`, `\"de\"`). Optional; model auto-detects."),
      field(&R::prompt, "prompt", "Optional text to guide the model (improves accuracy for domain-specific terms)."),
      field(&R::response_format, "response_format",
            "Output format (e.g., `\"json\"`, `\"text\"`, `\"vtt\"`, `\"srt\"`, `\"verbose_json\"`)."),
      field(&R::temperature, "temperature",
            "Sampling temperature in `[0.0, 1.0]`. Higher increases variability. Defaults to 0."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

// Has its own specialization so that single segments can be Python objects too. It stands ahead of
// TranscriptionResponse, whose segments field refers to this level of detail.
template <>
struct PyClass<model::TranscriptionSegment> : Record<model::TranscriptionSegment> {
  using R = model::TranscriptionSegment;
  static constexpr const char* name = "TranscriptionSegment";
  static constexpr auto fields = std::tuple{
      field(&R::id, "id", "Segment index (0-based)."),
      field(&R::start, "start", "Start time in seconds."),
      field(&R::end, "end", "End time in seconds."),
      field(&R::text, "text", "Transcribed text for this segment."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::TranscriptionResponse> : Record<model::TranscriptionResponse> {
  using R = model::TranscriptionResponse;
  static constexpr const char* name = "TranscriptionResponse";
  // Only the text applies to every response format; the segments entry is described as tied to
  // "verbose_json".
  static constexpr auto fields = std::tuple{
      field(&R::text, "text", "The transcribed text."),
      field(&R::language, "language", "Detected language (ISO-639-1 code)."),
      field(&R::duration, "duration", "Total audio duration in seconds."),
      field(&R::segments, "segments", "Detailed segment-level transcription (if response_format is \"verbose_json\")."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

}  // namespace drova::pyapi
