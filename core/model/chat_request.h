// The chat request: model, conversation, sampling settings, tools and output
// options, with its small types StopSequence, StreamOptions and
// ReasoningEffort.
//
// Plain value records that own everything they hold; decoders and encoders
// keep no state and may run on any number of threads at once. The request is
// decoded only from text (the Python classes); the client encodes it with
// serialize_chat_completion_request.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/record.h"
#include "core/model/messages.h"
#include "core/model/tools.h"

namespace drova::model {

// Untagged: one stop string, else a list of them (possibly empty).
struct StopSequence : std::variant<std::string, std::vector<std::string>> {
  using variant::variant;
  bool operator==(const StopSequence&) const = default;
};
constexpr auto json_union(const StopSequence*) { return json::untagged<StopSequence>("StopSequence"); }

struct StreamOptions {
  std::optional<bool> include_usage;
  bool operator==(const StreamOptions&) const = default;
};
constexpr auto json_record(const StreamOptions*) {
  return json::record<StreamOptions>("StreamOptions", json::field(&StreamOptions::include_usage, "include_usage"));
}

enum class ReasoningEffort { Low, Medium, High };
constexpr auto json_enum(const ReasoningEffort*) {
  return json::enumeration<ReasoningEffort>(
      {{ReasoningEffort::Low, "low"}, {ReasoningEffort::Medium, "medium"}, {ReasoningEffort::High, "high"}});
}

// Only model and messages are required; nothing is range-checked beyond the
// field types (an empty model decodes; the client refuses it when sending).
struct ChatCompletionRequest {
  std::string model;
  std::vector<Message> messages;
  std::optional<double> temperature;
  std::optional<double> top_p;
  std::optional<std::uint32_t> n;
  std::optional<bool> stream;
  std::optional<StopSequence> stop;
  std::optional<std::uint64_t> max_tokens;
  std::optional<double> presence_penalty;
  std::optional<double> frequency_penalty;
  std::optional<std::map<std::string, double>> logit_bias;  // a repeated key keeps its last value
  std::optional<std::string> user;
  std::optional<std::vector<ChatCompletionTool>> tools;
  std::optional<ToolChoice> tool_choice;
  std::optional<bool> parallel_tool_calls;
  std::optional<ResponseFormat> response_format;
  std::optional<StreamOptions> stream_options;
  std::optional<std::int64_t> seed;
  std::optional<ReasoningEffort> reasoning_effort;
  std::optional<std::string> extra_body;  // free JSON kept as text
  bool operator==(const ChatCompletionRequest&) const = default;
};
constexpr auto json_record(const ChatCompletionRequest*) {
  using R = ChatCompletionRequest;
  return json::record<R>(
      "ChatCompletionRequest", json::field(&R::model, "model"), json::field(&R::messages, "messages"),
      json::field(&R::temperature, "temperature"), json::field(&R::top_p, "top_p"), json::field(&R::n, "n"),
      json::field(&R::stream, "stream"), json::field(&R::stop, "stop"), json::field(&R::max_tokens, "max_tokens"),
      json::field(&R::presence_penalty, "presence_penalty"), json::field(&R::frequency_penalty, "frequency_penalty"),
      json::field(&R::logit_bias, "logit_bias"), json::field(&R::user, "user"), json::field(&R::tools, "tools"),
      json::field(&R::tool_choice, "tool_choice"), json::field(&R::parallel_tool_calls, "parallel_tool_calls"),
      json::field(&R::response_format, "response_format"), json::field(&R::stream_options, "stream_options"),
      json::field(&R::seed, "seed"), json::field(&R::reasoning_effort, "reasoning_effort"),
      json::field(&R::extra_body, "extra_body").json_text());
}

// --- Class decoders: one whole JSON text ----------------------------------------
std::expected<ChatCompletionRequest, json::Error> deserialize_chat_completion_request(std::string_view text);
std::expected<StopSequence, json::Error> deserialize_stop_sequence(std::string_view text);
std::expected<StreamOptions, json::Error> deserialize_stream_options(std::string_view text);
std::expected<ReasoningEffort, json::Error> deserialize_reasoning_effort(std::string_view text);

// --- Encoder of the request body -------------------------------------------------
// The JSON object the client sends: every present field under its key, "model"
// set to `model` (the request's model after the provider's prefix is stripped)
// and "stream" set to `stream`. The free-JSON texts (a tool's parameters,
// extra_body) are sent as the JSON value they hold; a text that does not parse
// as JSON is left out. extra_body goes under the key "extra_body" itself.
json::Value serialize_chat_completion_request(const ChatCompletionRequest& request, std::string_view model,
                                              bool stream);

}  // namespace drova::model
