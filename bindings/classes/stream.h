// The Python classes of a streamed chat answer: StreamFunctionCall,
// StreamToolCall, StreamDelta, StreamChoice and ChatCompletionChunk.
//
// The classes hold the fragments as they come: nothing joins them or checks
// an index or a text. Each holds the record of the same name in drova::model;
// objects are immutable and may be read from any Python thread. Everything
// here needs the interpreter lock.
#pragma once

#include <string_view>
#include <tuple>

#include "bindings/classes/chat_response.h"
#include "bindings/classes/tools.h"
#include "bindings/pyapi/classes.h"
#include "core/model/chat_response.h"

namespace drova::pyapi {

// One piece of a streamed function call. Neither field is marked required, unlike the two of
// FunctionCall in tools.h, because a later piece typically brings more argument text and no name.
template <>
struct PyClass<model::StreamFunctionCall> : Record<model::StreamFunctionCall> {
  using R = model::StreamFunctionCall;
  static constexpr const char* name = "StreamFunctionCall";
  // `arguments` is a slice of JSON text and need not parse on its own. For example, one piece may
  // hold {"city": and the next "Rome"}; only the two joined in order of arrival form an object,
  // and the joining is left to the caller.
  static constexpr auto fields = std::tuple{
      field(&R::name, "name", "Function name (typically in the first chunk)."),
      field(&R::arguments, "arguments", "Partial JSON arguments chunk."),
  };
  static constexpr auto from_json = [](std::string_view text) { return model::deserialize_stream_function_call(text); };
};

template <>
struct PyClass<model::StreamToolCall> : Record<model::StreamToolCall> {
  using R = model::StreamToolCall;
  static constexpr const char* name = "StreamToolCall";
  // `index` is what ties later pieces to their call, since `id` typically comes with the first
  // piece only. The key "type" names the JSON member and the constructor parameter, while read_as
  // makes the Python attribute `call_type`, so renaming one does not rename the other.
  static constexpr auto fields = std::tuple{
      field(&R::index, "index", "Index of this tool call in the tool_calls array."),
      field(&R::id, "id", "Tool call ID (typically in the first chunk for this call)."),
      field(&R::call_type, "type", "Tool type (typically \"function\").").read_as("call_type"),
      field(&R::function, "function", "Partial function name and arguments."),
  };
  static constexpr auto from_json = [](std::string_view text) { return model::deserialize_stream_tool_call(text); };
};

template <>
struct PyClass<model::StreamDelta> : Record<model::StreamDelta> {
  using R = model::StreamDelta;
  static constexpr const char* name = "StreamDelta";
  // No field is required, so a delta that carries a single member, or none, is still a valid
  // object. An absent field means that this chunk adds nothing to it, not that text received
  // earlier is to be cleared.
  static constexpr auto fields = std::tuple{
      field(&R::role, "role", "Role (typically present only in the first chunk)."),
      field(&R::content, "content", "Partial content chunk (e.g., a few words of the response)."),
      field(&R::tool_calls, "tool_calls", "Partial tool calls being streamed."),
      field(&R::function_call, "function_call", "Deprecated legacy function_call delta; retained for API compatibility."),
      field(&R::refusal, "refusal", "Partial refusal message."),
  };
  static constexpr auto from_json = [](std::string_view text) { return model::deserialize_stream_delta(text); };
};

template <>
struct PyClass<model::StreamChoice> : Record<model::StreamChoice> {
  using R = model::StreamChoice;
  static constexpr const char* name = "StreamChoice";
  // With several choices in one stream, `index` tells which answer the delta extends; the position
  // in a chunk's list need not match it. `finish_reason` stays absent until the choice ends.
  static constexpr auto fields = std::tuple{
      field(&R::index, "index", "Index of this choice in the choices array."),
      // None or omitted: a delta with all five fields absent.
      field(&R::delta, "delta", "Incremental update to the message (content, tool calls, etc.).").none_gives_default(),
      field(&R::finish_reason, "finish_reason", "Why the stream ended (present only in final chunk)."),
  };
  static constexpr auto from_json = [](std::string_view text) { return model::deserialize_stream_choice(text); };
};

template <>
struct PyClass<model::ChatCompletionChunk> : Record<model::ChatCompletionChunk> {
  using R = model::ChatCompletionChunk;
  static constexpr const char* name = "ChatCompletionChunk";
  // OpenAI-compatible services can send the usage in a chunk whose `choices` list is empty, so
  // readers should not count on a first choice being there.
  static constexpr auto fields = std::tuple{
      field(&R::id, "id", "Unique identifier for this stream."),
      field(&R::object, "object",
            "Always `\"chat.completion.chunk\"` from OpenAI-compatible APIs.  Stored\n"
            "as a plain `String` so non-standard provider values do not fail parsing."),
      field(&R::created, "created", "Unix timestamp of chunk creation."),
      field(&R::model, "model", "Model used to generate the chunk."),
      field(&R::choices, "choices", "Streaming choices (delta updates)."),
      field(&R::usage, "usage", "Token usage (typically only in the final chunk)."),
      field(&R::system_fingerprint, "system_fingerprint", "Fingerprint of the system configuration (OpenAI-specific)."),
      field(&R::service_tier, "service_tier", "Service tier used (OpenAI-specific)."),
  };
  // The chunk decoder takes a family argument besides the text. Fixing it to json::Family::Class
  // here gives this class the same one-argument from_json as the four above.
  static constexpr auto from_json = [](std::string_view text) {
    return model::deserialize_chat_completion_chunk(text, json::Family::Class);
  };
};

}  // namespace drova::pyapi
