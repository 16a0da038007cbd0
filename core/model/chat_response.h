// The chat answer (ChatCompletionResponse with its Choice list), the streamed
// answer (ChatCompletionChunk with StreamChoice, StreamDelta, StreamToolCall,
// StreamFunctionCall), token accounting (Usage, PromptTokensDetails, shared
// with the embedding and OCR responses) and FinishReason.
//
// Plain value records that own their strings and lists; decoders and matchers
// keep no state and may run on any number of threads at once.
//
// One record serves both families; the declarations say where they differ:
//   - class family (the Python classes' from_json): every array element is
//     needed, token counts are required, a FinishReason outside the six
//     strings fails;
//   - core family (the client): optional fields may be left off the end of an
//     array form, absent token counts are 0, and any unknown finish reason is
//     FinishReason::Other.
// A stream event is decoded straight from its text; a chat answer (and the
// Bedrock stream's chunk objects) from an already parsed value.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"
#include "core/model/messages.h"

namespace drova::model {

enum class FinishReason { Stop, Length, ToolCalls, ContentFilter, FunctionCall, Other };
constexpr auto json_enum(const FinishReason*) {
  return json::enumeration<FinishReason>({{FinishReason::Stop, "stop"},
                                          {FinishReason::Length, "length"},
                                          {FinishReason::ToolCalls, "tool_calls"},
                                          {FinishReason::ContentFilter, "content_filter"},
                                          {FinishReason::FunctionCall, "function_call"},
                                          {FinishReason::Other, "other"}})
      .core_catch_all(FinishReason::Other);
}

struct PromptTokensDetails {
  std::uint64_t cached_tokens = 0;
  std::uint64_t audio_tokens = 0;
  bool operator==(const PromptTokensDetails&) const = default;
};
constexpr auto json_record(const PromptTokensDetails*) {
  return json::record<PromptTokensDetails>(
      "PromptTokensDetails", json::field(&PromptTokensDetails::cached_tokens, "cached_tokens").core_default(),
      json::field(&PromptTokensDetails::audio_tokens, "audio_tokens").core_default());
}

// Counts are taken as given (total_tokens is not summed). A null count fails
// in both families; only an absent one is 0 in the core family.
struct Usage {
  std::uint64_t prompt_tokens = 0;
  std::uint64_t completion_tokens = 0;
  std::uint64_t total_tokens = 0;
  std::optional<PromptTokensDetails> prompt_tokens_details;
  bool operator==(const Usage&) const = default;
};
constexpr auto json_record(const Usage*) {
  return json::record<Usage>("Usage", json::field(&Usage::prompt_tokens, "prompt_tokens").core_default(),
                             json::field(&Usage::completion_tokens, "completion_tokens").core_default(),
                             json::field(&Usage::total_tokens, "total_tokens").core_default(),
                             json::field(&Usage::prompt_tokens_details, "prompt_tokens_details").core_default());
}

struct Choice {
  std::uint32_t index = 0;
  AssistantMessage message;  // required; null fails
  std::optional<FinishReason> finish_reason;
  bool operator==(const Choice&) const = default;
};
constexpr auto json_record(const Choice*) {
  return json::record<Choice>("Choice", json::field(&Choice::index, "index"), json::field(&Choice::message, "message"),
                              json::field(&Choice::finish_reason, "finish_reason"));
}

struct ChatCompletionResponse {
  std::string id;
  std::string object;
  std::uint64_t created = 0;
  std::string model;
  std::vector<Choice> choices;
  std::optional<Usage> usage;
  std::optional<std::string> system_fingerprint;
  std::optional<std::string> service_tier;
  bool operator==(const ChatCompletionResponse&) const = default;
};
constexpr auto json_record(const ChatCompletionResponse*) {
  using R = ChatCompletionResponse;
  return json::record<R>("ChatCompletionResponse", json::field(&R::id, "id"), json::field(&R::object, "object"),
                         json::field(&R::created, "created"), json::field(&R::model, "model"),
                         json::field(&R::choices, "choices"), json::field(&R::usage, "usage").core_default(),
                         json::field(&R::system_fingerprint, "system_fingerprint").core_default(),
                         json::field(&R::service_tier, "service_tier").core_default());
}

struct StreamFunctionCall {
  std::optional<std::string> name;
  std::optional<std::string> arguments;  // a fragment of the arguments' JSON text
  bool operator==(const StreamFunctionCall&) const = default;
};
constexpr auto json_record(const StreamFunctionCall*) {
  return json::record<StreamFunctionCall>("StreamFunctionCall",
                                          json::field(&StreamFunctionCall::name, "name").core_default(),
                                          json::field(&StreamFunctionCall::arguments, "arguments").core_default());
}

struct StreamToolCall {
  std::uint32_t index = 0;
  std::optional<std::string> id;
  std::optional<ToolType> call_type;
  std::optional<StreamFunctionCall> function;
  bool operator==(const StreamToolCall&) const = default;
};
constexpr auto json_record(const StreamToolCall*) {
  return json::record<StreamToolCall>("StreamToolCall", json::field(&StreamToolCall::index, "index"),
                                      json::field(&StreamToolCall::id, "id").core_default(),
                                      json::field(&StreamToolCall::call_type, "type").core_default(),
                                      json::field(&StreamToolCall::function, "function").core_default());
}

struct StreamDelta {
  std::optional<std::string> role;
  std::optional<std::string> content;
  std::optional<std::vector<StreamToolCall>> tool_calls;
  std::optional<StreamFunctionCall> function_call;
  std::optional<std::string> refusal;
  bool operator==(const StreamDelta&) const = default;
};
constexpr auto json_record(const StreamDelta*) {
  return json::record<StreamDelta>("StreamDelta", json::field(&StreamDelta::role, "role").core_default(),
                                   json::field(&StreamDelta::content, "content").core_default(),
                                   json::field(&StreamDelta::tool_calls, "tool_calls").core_default(),
                                   json::field(&StreamDelta::function_call, "function_call").core_default(),
                                   json::field(&StreamDelta::refusal, "refusal").core_default());
}

struct StreamChoice {
  std::uint32_t index = 0;
  StreamDelta delta;  // required; null fails
  std::optional<FinishReason> finish_reason;
  bool operator==(const StreamChoice&) const = default;
};
constexpr auto json_record(const StreamChoice*) {
  return json::record<StreamChoice>("StreamChoice", json::field(&StreamChoice::index, "index"),
                                    json::field(&StreamChoice::delta, "delta"),
                                    json::field(&StreamChoice::finish_reason, "finish_reason"));
}

struct ChatCompletionChunk {
  std::string id;
  std::string object;
  std::uint64_t created = 0;
  std::string model;
  std::vector<StreamChoice> choices;
  std::optional<Usage> usage;  // usually only in the last chunk
  std::optional<std::string> system_fingerprint;
  std::optional<std::string> service_tier;
  bool operator==(const ChatCompletionChunk&) const = default;
};
constexpr auto json_record(const ChatCompletionChunk*) {
  using R = ChatCompletionChunk;
  return json::record<R>("ChatCompletionChunk", json::field(&R::id, "id"), json::field(&R::object, "object"),
                         json::field(&R::created, "created"), json::field(&R::model, "model"),
                         json::field(&R::choices, "choices"), json::field(&R::usage, "usage").core_default(),
                         json::field(&R::system_fingerprint, "system_fingerprint").core_default(),
                         json::field(&R::service_tier, "service_tier").core_default());
}

// --- Stream chunks, both families ---------------------------------------------------
// One chunk from one whole JSON text: the client's stream-event decoder with
// Family::Core, the Python class's from_json with Family::Class. Failures
// carry the reader's position.
std::expected<ChatCompletionChunk, json::Error> deserialize_chat_completion_chunk(std::string_view text,
                                                                                 json::Family family);
// Core: a chunk object already parsed (the Bedrock stream conversion builds
// one); failures carry no position.
std::expected<ChatCompletionChunk, json::Error> deserialize_chat_completion_chunk(json::Value value);

// --- Core decoders ---------------------------------------------------------------------
// A provider's chat answer after its response translation (consumed).
std::expected<ChatCompletionResponse, json::Error> deserialize_chat_completion_response(json::Value value);
// The "choices" value of a chat answer: the list in input order.
std::expected<std::vector<Choice>, json::Error> deserialize_choice(json::Value value);
// The reader is at the "choices" value of a chunk; reads it whole (a failure
// without a position of its own takes the reader's).
std::expected<std::vector<StreamChoice>, json::Error> deserialize_stream_choice(json::Reader& reader);
// The reader is at the "usage" value of a chunk: null gives empty.
std::expected<std::optional<Usage>, json::Error> deserialize_usage(json::Reader& reader);
// The "usage" member of a chat, embedding or OCR answer, or of a Bedrock chunk
// object (consumed): null gives empty, absent counts are 0.
std::expected<std::optional<Usage>, json::Error> deserialize_usage(json::Value value);

// "stop", "length", "tool_calls", "content_filter", "function_call" give their
// variant; every other text (including "other" and "") gives Other.
FinishReason match_finish_reason(std::string_view text);
// The field number of a chunk key compared whole and byte for byte: "id" 0,
// "object" 1, "created" 2, "model" 3, "choices" 4, "usage" 5,
// "system_fingerprint" 6, "service_tier" 7; any other key 8 (skip its value).
std::size_t match_chat_completion_chunk_field(std::string_view key);
// The same for a delta: "role" 0, "content" 1, "tool_calls" 2,
// "function_call" 3, "refusal" 4; any other key 5.
std::size_t match_stream_delta_field(std::string_view key);

// --- Class decoders: one whole JSON text -------------------------------------------
// As in messages.h, the text overloads that share a name with a core copy from
// a json::Value are templates over string-like arguments.
template <std::convertible_to<std::string_view> Text>
std::expected<ChatCompletionResponse, json::Error> deserialize_chat_completion_response(const Text& text) {
  return json::decode_text<ChatCompletionResponse>(text);
}
template <std::convertible_to<std::string_view> Text>
std::expected<Choice, json::Error> deserialize_choice(const Text& text) {
  return json::decode_text<Choice>(text);
}
std::expected<StreamChoice, json::Error> deserialize_stream_choice(std::string_view text);
std::expected<StreamDelta, json::Error> deserialize_stream_delta(std::string_view text);
std::expected<StreamToolCall, json::Error> deserialize_stream_tool_call(std::string_view text);
std::expected<StreamFunctionCall, json::Error> deserialize_stream_function_call(std::string_view text);
template <std::convertible_to<std::string_view> Text>
std::expected<Usage, json::Error> deserialize_usage(const Text& text) {
  return json::decode_text<Usage>(text);
}
std::expected<PromptTokensDetails, json::Error> deserialize_prompt_tokens_details(std::string_view text);
std::expected<FinishReason, json::Error> deserialize_finish_reason(std::string_view text);

}  // namespace drova::model
