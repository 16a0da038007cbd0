/*
 * Decodes chat answers, stream chunks and their parts from text, parsed values or a reader in
 * mid-document. The work is done by the generic codecs driven by the record declarations; the
 * functions here choose the target type and the rule family. The matchers ask the same codecs for
 * a single key or string, so they agree with the full decoders.
 */
#include "core/model/chat_response.h"

#include <utility>

namespace drova::model {

namespace {

// One value at the reader with the core rules; a failure raised without a
// position (a missing field, a buffered union) takes the reader's.
template <class T>
std::expected<T, json::Error> read_core(json::Reader& reader) {
  T out{};
  if (json::read_at(reader, out, json::Family::Core)) return out;
  json::Error e = reader.error();
  // Stamped only when no position is set, so a more exact one recorded deeper in the value
  // survives.
  if (!e.has_position()) reader.stamp(e);
  return std::unexpected(std::move(e));
}

// Widens a decoded Usage to an optional, so that empty can mean null while a failure stays an
// error.
std::expected<std::optional<Usage>, json::Error> optional_usage(std::expected<Usage, json::Error> usage) {
  if (!usage) return std::unexpected(std::move(usage.error()));
  return std::optional<Usage>(std::move(*usage));
}

}  // namespace

std::expected<ChatCompletionChunk, json::Error> deserialize_chat_completion_chunk(std::string_view text,
                                                                                 json::Family family) {
  return json::decode_text<ChatCompletionChunk>(text, family);
}
std::expected<ChatCompletionChunk, json::Error> deserialize_chat_completion_chunk(json::Value value) {
  return json::decode_value<ChatCompletionChunk>(value, json::Family::Core);
}

std::expected<ChatCompletionResponse, json::Error> deserialize_chat_completion_response(json::Value value) {
  return json::decode_value<ChatCompletionResponse>(value, json::Family::Core);
}
// Despite the singular name, this decodes the whole list; the text overload in the header decodes
// one Choice.
std::expected<std::vector<Choice>, json::Error> deserialize_choice(json::Value value) {
  return json::decode_value<std::vector<Choice>>(value, json::Family::Core);
}
std::expected<std::vector<StreamChoice>, json::Error> deserialize_stream_choice(json::Reader& reader) {
  return read_core<std::vector<StreamChoice>>(reader);
}
std::expected<std::optional<Usage>, json::Error> deserialize_usage(json::Reader& reader) {
  return read_core<std::optional<Usage>>(reader);
}
std::expected<std::optional<Usage>, json::Error> deserialize_usage(json::Value value) {
  // Null is answered before decoding because a plain Usage has no empty state. An object with only
  // "total_tokens": 5 gives 0, 0 and 5.
  if (value.is_null()) return std::optional<Usage>();
  return optional_usage(json::decode_value<Usage>(value, json::Family::Core));
}

FinishReason match_finish_reason(std::string_view text) {
  // The result of the match is ignored, so this starting value is the answer whenever nothing is
  // written to `out`.
  FinishReason out = FinishReason::Other;
  json::Codec<FinishReason>::match(text, json::Family::Core, out);
  return out;
}

std::size_t match_chat_completion_chunk_field(std::string_view key) {
  const int index = json::Codec<ChatCompletionChunk>::find(key);
  // The sign is tested before the cast, since -1 would become a huge size_t. Field numbers follow
  // the order in json_record, so reordering fields there changes what callers receive.
  return index < 0 ? json::Codec<ChatCompletionChunk>::N : static_cast<std::size_t>(index);
}
std::size_t match_stream_delta_field(std::string_view key) {
  const int index = json::Codec<StreamDelta>::find(key);
  return index < 0 ? json::Codec<StreamDelta>::N : static_cast<std::size_t>(index);
}

std::expected<StreamChoice, json::Error> deserialize_stream_choice(std::string_view text) {
  return json::decode_text<StreamChoice>(text);
}
std::expected<StreamDelta, json::Error> deserialize_stream_delta(std::string_view text) {
  return json::decode_text<StreamDelta>(text);
}
std::expected<StreamToolCall, json::Error> deserialize_stream_tool_call(std::string_view text) {
  return json::decode_text<StreamToolCall>(text);
}
std::expected<StreamFunctionCall, json::Error> deserialize_stream_function_call(std::string_view text) {
  return json::decode_text<StreamFunctionCall>(text);
}
std::expected<PromptTokensDetails, json::Error> deserialize_prompt_tokens_details(std::string_view text) {
  return json::decode_text<PromptTokensDetails>(text);
}
// Uses the class rules: an unknown string such as "eos" fails here, while match_finish_reason
// turns it into Other.
std::expected<FinishReason, json::Error> deserialize_finish_reason(std::string_view text) {
  return json::decode_text<FinishReason>(text);
}

}  // namespace drova::model
