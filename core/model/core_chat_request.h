// The chat request as the client takes it: ChatCompletionRequest with its
// free-JSON fields already parsed.
//
// ChatCompletionRequest (chat_request.h) is the Python class's record and
// keeps `extra_body` and each tool's `parameters` as the text it was given.
// The core request holds them as JSON values, so the body is written from
// them without parsing again, and text that is not JSON never gets this far
// (bindings/classes/chat_request_conversion.h refuses it). `logit_bias` is a
// map ordered by the keys' bytes, so the body's order is deterministic.
//
// Plain value records; the encoder keeps no state and may run on any number of
// threads at once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"
#include "core/json/value.h"
#include "core/model/chat_request.h"
#include "core/model/messages.h"
#include "core/model/tools.h"

namespace drova::model {

struct CoreFunctionDefinition {
  std::string name;
  std::optional<std::string> description;
  std::optional<json::Value> parameters;  // a present JSON null stays present
  std::optional<bool> strict;
  bool operator==(const CoreFunctionDefinition&) const = default;
};
constexpr auto json_record(const CoreFunctionDefinition*) {
  using R = CoreFunctionDefinition;
  return json::record<R>("FunctionDefinition", json::field(&R::name, "name"),
                         json::field(&R::description, "description"), json::field(&R::parameters, "parameters"),
                         json::field(&R::strict, "strict"));
}

struct CoreChatCompletionTool {
  ToolType tool_type = ToolType::Function;
  CoreFunctionDefinition function;
  bool operator==(const CoreChatCompletionTool&) const = default;
};
constexpr auto json_record(const CoreChatCompletionTool*) {
  using R = CoreChatCompletionTool;
  return json::record<R>("ChatCompletionTool", json::field(&R::tool_type, "type"),
                         json::field(&R::function, "function"));
}

// The fields of ChatCompletionRequest, in its order.
struct CoreChatCompletionRequest {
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
  std::optional<std::map<std::string, double>> logit_bias;
  std::optional<std::string> user;
  std::optional<std::vector<CoreChatCompletionTool>> tools;
  std::optional<ToolChoice> tool_choice;
  std::optional<bool> parallel_tool_calls;
  std::optional<ResponseFormat> response_format;
  std::optional<StreamOptions> stream_options;
  std::optional<std::int64_t> seed;
  std::optional<ReasoningEffort> reasoning_effort;
  std::optional<json::Value> extra_body;  // a present JSON null stays present
  bool operator==(const CoreChatCompletionRequest&) const = default;
};
constexpr auto json_record(const CoreChatCompletionRequest*) {
  using R = CoreChatCompletionRequest;
  return json::record<R>(
      "ChatCompletionRequest", json::field(&R::model, "model"), json::field(&R::messages, "messages"),
      json::field(&R::temperature, "temperature"), json::field(&R::top_p, "top_p"), json::field(&R::n, "n"),
      json::field(&R::stream, "stream"), json::field(&R::stop, "stop"), json::field(&R::max_tokens, "max_tokens"),
      json::field(&R::presence_penalty, "presence_penalty"), json::field(&R::frequency_penalty, "frequency_penalty"),
      json::field(&R::logit_bias, "logit_bias"), json::field(&R::user, "user"), json::field(&R::tools, "tools"),
      json::field(&R::tool_choice, "tool_choice"), json::field(&R::parallel_tool_calls, "parallel_tool_calls"),
      json::field(&R::response_format, "response_format"), json::field(&R::stream_options, "stream_options"),
      json::field(&R::seed, "seed"), json::field(&R::reasoning_effort, "reasoning_effort"),
      json::field(&R::extra_body, "extra_body"));
}

// The JSON object the client sends: every present field under its key (the
// free-JSON values as they are, extra_body under "extra_body" itself), "model"
// set to `model` (the request's model after the provider's prefix is
// stripped) and "stream" set to `stream`.
json::Value serialize_core_chat_completion_request(const CoreChatCompletionRequest& request, std::string_view model,
                                                   bool stream);

}  // namespace drova::model
