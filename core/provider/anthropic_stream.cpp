// Messages API stream events as chat completion chunks, one event at a time.
#include <chrono>

#include "core/provider/anthropic.h"

namespace drova::provider {

namespace {

using model::ChatCompletionChunk;
using model::StreamChoice;
using model::StreamFunctionCall;
using model::StreamToolCall;

std::uint64_t now_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// Each chunk starts with exactly one choice, which lets the builders below write to choices[0]
// without a check. The id and model are filled in only by message_start.
ChatCompletionChunk empty_chunk() {
  ChatCompletionChunk chunk;
  chunk.object = "chat.completion.chunk";
  chunk.created = now_seconds();
  chunk.choices.push_back(StreamChoice{});
  return chunk;
}

// A member of the wrong type is treated as missing. The helpers below accept the resulting null
// pointer, so an incomplete event gives defaults instead of a crash.
const json::Value* object_member(const json::Value& value, std::string_view key) {
  const json::Value* member = value.find(key);
  return member && member->is_object() ? member : nullptr;
}

std::string string_or_empty(const json::Value* object, std::string_view key) {
  const json::Value* v = object ? object->find(key) : nullptr;
  const std::string* s = v ? v->as_string() : nullptr;
  return s ? *s : std::string();
}

// Keeps a missing or unusable number apart from a real 0, which message_delta needs to decide
// whether to report usage at all.
std::optional<std::uint64_t> non_negative(const json::Value* object, std::string_view key) {
  const json::Value* v = object ? object->find(key) : nullptr;
  if (v == nullptr || !v->is_integer()) return std::nullopt;
  return v->as_u64();
}

// Anthropic's content-block index, not a count of tool calls.
std::uint32_t block_index(const json::Value& event) {
  // If text fills block 0 and a tool call block 1, the call gets index 1 although it is the first
  // call. The start and the argument pieces of one call share this number, which is how they are
  // matched.
  return static_cast<std::uint32_t>(non_negative(&event, "index").value_or(0));
}

// Takes the chat wording that anthropic_finish_reason returns, not Anthropic's own stop reasons,
// so the two must be changed together.
model::FinishReason finish_reason_of(std::string_view text) {
  if (text == "tool_calls") return model::FinishReason::ToolCalls;
  if (text == "length") return model::FinishReason::Length;
  if (text == "content_filter") return model::FinishReason::ContentFilter;
  return model::FinishReason::Stop;
}

ChatCompletionChunk message_start(const json::Value& event) {
  const json::Value* message = object_member(event, "message");
  ChatCompletionChunk chunk = empty_chunk();
  chunk.id = string_or_empty(message, "id");
  chunk.model = string_or_empty(message, "model");
  chunk.choices[0].delta.role = "assistant";
  const json::Value* usage = message ? object_member(*message, "usage") : nullptr;
  std::uint64_t prompt = non_negative(usage, "input_tokens").value_or(0) +
                         non_negative(usage, "cache_creation_input_tokens").value_or(0) +
                         non_negative(usage, "cache_read_input_tokens").value_or(0);
  // The completion side is 0 here because the output count arrives with message_delta. A prompt
  // sum of 0 leaves the usage unset rather than reporting zeros.
  if (prompt != 0) chunk.usage = model::Usage{prompt, 0, prompt, std::nullopt};
  return chunk;
}

std::optional<ChatCompletionChunk> content_block_start(const json::Value& event) {
  const json::Value* block = object_member(event, "content_block");
  std::string type = string_or_empty(block, "type");
  // Only tool blocks need an opening chunk, since they carry an id and a name. Text blocks produce
  // nothing until their first delta.
  if (type != "tool_use" && type != "server_tool_use") return std::nullopt;
  StreamToolCall call;
  call.index = block_index(event);
  call.id = string_or_empty(block, "id");
  call.call_type = model::ToolType::Function;
  // The arguments stay unset because they follow in pieces as input_json_delta events.
  call.function = StreamFunctionCall{string_or_empty(block, "name"), std::nullopt};
  ChatCompletionChunk chunk = empty_chunk();
  chunk.choices[0].delta.tool_calls = std::vector<StreamToolCall>{std::move(call)};
  return chunk;
}

std::optional<ChatCompletionChunk> content_block_delta(const json::Value& event) {
  const json::Value* delta = object_member(event, "delta");
  std::string type = string_or_empty(delta, "type");
  if (type == "text_delta") return text_delta_chunk(string_or_empty(delta, "text"));
  if (type == "input_json_delta")
    return tool_arguments_delta_chunk(block_index(event), string_or_empty(delta, "partial_json"));
  // Delta kinds other than text and tool input give no chunk, which is not an error.
  return std::nullopt;
}

ChatCompletionChunk message_delta(const json::Value& event) {
  ChatCompletionChunk chunk = empty_chunk();
  const json::Value* delta = object_member(event, "delta");
  const json::Value* stop = delta ? delta->find("stop_reason") : nullptr;
  if (stop && stop->is_string())
    chunk.choices[0].finish_reason = finish_reason_of(anthropic_finish_reason(*stop->as_string()));
  // The prompt is 0 because this event is read for output tokens only. If message_start reported
  // 100 and this reports 5, a consumer has to combine both chunks to reach 105.
  if (std::optional<std::uint64_t> output = non_negative(object_member(event, "usage"), "output_tokens"))
    chunk.usage = model::Usage{0, *output, *output, std::nullopt};
  return chunk;
}

// An error event without a readable message still becomes a streaming error, with a fixed text.
LlmError stream_error(const json::Value& event) {
  const json::Value* error = object_member(event, "error");
  const json::Value* message = error ? error->find("message") : nullptr;
  if (message && message->is_string()) return LlmError::streaming(*message->as_string());
  return LlmError::streaming("unknown Anthropic streaming error");
}

}  // namespace

ChatCompletionChunk text_delta_chunk(std::string text) {
  ChatCompletionChunk chunk = empty_chunk();
  chunk.choices[0].delta.content = std::move(text);
  return chunk;
}

// The id, type and name are left unset, as content_block_start has sent them; `index` alone ties
// the piece to its call. The text may be a fragment that does not parse until all pieces are
// joined.
ChatCompletionChunk tool_arguments_delta_chunk(std::uint32_t index, std::string partial_json) {
  StreamToolCall call;
  call.index = index;
  call.function = StreamFunctionCall{std::nullopt, std::move(partial_json)};
  ChatCompletionChunk chunk = empty_chunk();
  chunk.choices[0].delta.tool_calls = std::vector<StreamToolCall>{std::move(call)};
  return chunk;
}

// There are three outcomes: an error for malformed JSON or an "error" event, a chunk, or an empty
// optional for an event with nothing to pass on. Callers must test the optional as well as the
// result.
Result<std::optional<ChatCompletionChunk>> anthropic_parse_stream_event(std::string_view data) {
  auto event = json::parse(data);
  if (!event)
    return std::unexpected(LlmError::streaming("failed to parse Anthropic SSE event: " + event.error().to_string()));
  const json::Value* type_value = event->find("type");
  const std::string* type = type_value ? type_value->as_string() : nullptr;
  if (type == nullptr) return std::optional<ChatCompletionChunk>();
  if (*type == "message_start") return std::optional<ChatCompletionChunk>(message_start(*event));
  if (*type == "content_block_start") return content_block_start(*event);
  if (*type == "content_block_delta") return content_block_delta(*event);
  if (*type == "message_delta") return std::optional<ChatCompletionChunk>(message_delta(*event));
  if (*type == "error") return std::unexpected(stream_error(*event));
  // Events such as "ping" and "message_stop" end here, and so does a type not known to this code,
  // so new event kinds do not break a stream.
  return std::optional<ChatCompletionChunk>();
}

}  // namespace drova::provider
