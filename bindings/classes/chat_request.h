// The Python classes of the chat request: ChatCompletionRequest and its option
// classes StopSequence, ResponseFormat, JsonSchemaFormat, StreamOptions and
// ReasoningEffort.
//
// Each class holds the record of the same name in drova::model; objects are
// immutable and may be read from any Python thread. The request keeps its
// free-JSON fields (`extra_body`, the tools' `parameters`) as the text it was
// given; chat_request_conversion.h turns them into values for the client.
// Everything here needs the interpreter lock.
#pragma once

#include <string_view>
#include <tuple>

#include "bindings/classes/messages.h"
#include "bindings/classes/tools.h"
#include "bindings/pyapi/classes.h"
#include "core/model/chat_request.h"
#include "core/model/tools.h"

namespace drova::pyapi {

template <>
struct PyClass<model::ReasoningEffort> : Enum<model::ReasoningEffort> {
  static constexpr const char* name = "ReasoningEffort";
  static constexpr EnumVariant variants[] = {{"LOW", "low"}, {"MEDIUM", "medium"}, {"HIGH", "high"}};
};

template <>
struct PyClass<model::StopSequence> : Union<model::StopSequence> {
  static constexpr const char* name = "StopSequence";
  static constexpr auto decode = &model::deserialize_stop_sequence;
  static constexpr auto encode = &json::encode<model::StopSequence>;
  static constexpr auto getters = std::tuple{untagged<0>("single"), untagged<1>("multiple")};
};

template <>
struct PyClass<model::StreamOptions> : Record<model::StreamOptions> {
  using R = model::StreamOptions;
  static constexpr const char* name = "StreamOptions";
  static constexpr auto fields = std::tuple{
      field(&R::include_usage, "include_usage", "If true, include token usage in the final stream chunk."),
  };
  static constexpr auto from_json = &model::deserialize_stream_options;
};

// The parameters come in the order name, schema, description, strict; the JSON
// array form keeps the record's order (name, description, schema, strict).
// The schema is text here and is never parsed; inside a ResponseFormat it is a
// JSON value instead.
template <>
struct PyClass<model::JsonSchemaFormat> : Record<model::JsonSchemaFormat> {
  using R = model::JsonSchemaFormat;
  static constexpr const char* name = "JsonSchemaFormat";
  static constexpr auto fields = std::tuple{
      field(&R::name, "name", "Name of the schema (must be unique in the request)."),
      field(&R::schema, "schema", "JSON Schema object defining the output structure."),
      field(&R::description, "description", "Description of what the schema represents."),
      field(&R::strict, "strict", "If true, enforce strict schema validation."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::ResponseFormat> : Union<model::ResponseFormat> {
  static constexpr const char* name = "ResponseFormat";
  static constexpr auto decode = &model::deserialize_response_format;
  static constexpr auto encode = &model::serialize_response_format;
  static constexpr auto getters =
      std::tuple{json_tagged("text"), json_tagged("json_object"), json_tagged("json_schema"), tag("type")};
};

template <>
struct PyClass<model::ChatCompletionRequest> : Record<model::ChatCompletionRequest> {
  using R = model::ChatCompletionRequest;
  static constexpr const char* name = "ChatCompletionRequest";
  static constexpr auto fields = std::tuple{
      field(&R::model, "model", "Model ID (e.g., `\"gpt-4o-mini\"`, `\"claude-3-5-sonnet\"`)."),
      field(&R::messages, "messages", "Conversation history from oldest to newest."),
      field(&R::temperature, "temperature",
            "Sampling temperature in `[0.0, 2.0]`. Higher increases randomness. Defaults to 1.0."),
      field(&R::top_p, "top_p", "Nucleus sampling parameter in `[0.0, 1.0]`. Lower is more focused."),
      field(&R::n, "n", "Number of chat completions to generate. Defaults to 1."),
      field(&R::stream, "stream", "Whether to stream the response.\n\nManaged by the client layer \u2014 do not set directly."),
      field(&R::stop, "stop", "Stop sequence(s) that halt token generation."),
      field(&R::max_tokens, "max_tokens", "Max output tokens. Different from max_completion_tokens in some providers."),
      field(&R::presence_penalty, "presence_penalty",
            "Presence penalty in `[-2.0, 2.0]`. Positive discourages repeated topics."),
      field(&R::frequency_penalty, "frequency_penalty",
            "Frequency penalty in `[-2.0, 2.0]`. Positive discourages repeated tokens."),
      field(&R::logit_bias, "logit_bias",
            "Token bias map: token (as text) to bias value.\n"
            "The wire form keeps the keys sorted, so the serialization order is deterministic when requests are "
            "hashed or signed."),
      field(&R::user, "user", "User identifier for request tracking and abuse detection."),
      field(&R::tools, "tools", "Tools the model can invoke."),
      field(&R::tool_choice, "tool_choice", "Tool usage mode (auto, required, none, or specific tool)."),
      field(&R::parallel_tool_calls, "parallel_tool_calls",
            "Whether the model can call multiple tools in parallel. Defaults to true."),
      field(&R::response_format, "response_format", "Output format constraint (text, JSON, JSON schema)."),
      field(&R::stream_options, "stream_options", "Streaming options (e.g., include_usage)."),
      field(&R::seed, "seed", "Random seed for reproducible outputs. Provider support varies."),
      field(&R::reasoning_effort, "reasoning_effort",
            "Reasoning effort level (low, medium, high) for extended-thinking models."),
      field(&R::extra_body, "extra_body",
            "Provider-specific extra parameters merged into the request body.\n"
            "Use for guardrails, safety settings, grounding config, etc."),
  };
  static constexpr auto from_json = &model::deserialize_chat_completion_request;
};

}  // namespace drova::pyapi
