// The Python classes of the chat answer: FinishReason, PromptTokensDetails,
// Usage, Choice and ChatCompletionResponse.
//
// Each class holds the record of the same name in drova::model; objects are
// immutable and may be read from any Python thread. Their `from_json` is
// stricter than the client's own decoding: counts are required and an unknown
// finish reason fails. Everything here needs the interpreter lock.
#pragma once

#include <string_view>
#include <tuple>

#include "bindings/classes/messages.h"
#include "bindings/pyapi/classes.h"
#include "core/model/chat_response.h"

namespace drova::pyapi {

// A closed list, in contrast to the response's `object` field, which is kept as plain text: an
// unusual object name survives decoding, an unlisted finish reason does not.
template <>
struct PyClass<model::FinishReason> : Enum<model::FinishReason> {
  static constexpr const char* name = "FinishReason";
  // Each pair gives the Python attribute name, then the wire text, so FinishReason.TOOL_CALLS
  // stands for "tool_calls". OTHER has its own text, "other"; from_json does not fall back to it
  // for a reason it does not know.
  static constexpr EnumVariant variants[] = {{"STOP", "stop"},
                                             {"LENGTH", "length"},
                                             {"TOOL_CALLS", "tool_calls"},
                                             {"CONTENT_FILTER", "content_filter"},
                                             {"FUNCTION_CALL", "function_call"},
                                             {"OTHER", "other"}};
};

// Comes before Usage, which refers to it in prompt_tokens_details. C++ needs an explicit
// specialization declared before anything instantiates the template for that type, so keep nested
// records above the ones that hold them.
template <>
struct PyClass<model::PromptTokensDetails> : Record<model::PromptTokensDetails> {
  using R = model::PromptTokensDetails;
  static constexpr const char* name = "PromptTokensDetails";
  // The order of the entries is the order of the Python parameters, so swapping two of them
  // changes the meaning of positional calls.
  static constexpr auto fields = std::tuple{
      field(&R::cached_tokens, "cached_tokens", "Cached tokens present in the prompt. Defaults to 0 when absent."),
      field(&R::audio_tokens, "audio_tokens", "Audio input tokens present in the prompt. Defaults to 0 when absent."),
  };
  // A lambda without captures can be a constexpr member, and it fixes the signature to one
  // string_view argument.
  static constexpr auto from_json = [](std::string_view text) { return model::deserialize_prompt_tokens_details(text); };
};

// Also serves the embeddings answer, whose header includes this one, so a change here shows in
// both endpoints.
template <>
struct PyClass<model::Usage> : Record<model::Usage> {
  using R = model::Usage;
  static constexpr const char* name = "Usage";
  // An absent prompt_tokens_details means the provider reported no breakdown, which differs from a
  // breakdown whose counts are 0.
  static constexpr auto fields = std::tuple{
      field(&R::prompt_tokens, "prompt_tokens", "Prompt tokens used. Defaults to 0 when absent (some providers omit this)."),
      field(&R::completion_tokens, "completion_tokens",
            "Completion tokens used. Defaults to 0 when absent (e.g. embedding responses)."),
      field(&R::total_tokens, "total_tokens", "Total tokens used. Defaults to 0 when absent (some providers omit this)."),
      field(&R::prompt_tokens_details, "prompt_tokens_details",
            "Breakdown of tokens used in the prompt, including cached tokens served\n"
            "at the provider's discounted cache-read rate. Absent when the provider\n"
            "does not return prompt-token details."),
  };
  static constexpr auto from_json = [](std::string_view text) { return model::deserialize_usage(text); };
};

// The message is an AssistantMessage, whose Python class comes from messages.h. As None is
// replaced by a default message, code reading `message` gets an object and looks for absence in
// that object's fields, such as `content`.
template <>
struct PyClass<model::Choice> : Record<model::Choice> {
  using R = model::Choice;
  static constexpr const char* name = "Choice";
  static constexpr auto fields = std::tuple{
      field(&R::index, "index", "Index of this choice in the choices array."),
      // None or omitted: the assistant message with all five fields absent.
      field(&R::message, "message", "The assistant's message response.").none_gives_default(),
      field(&R::finish_reason, "finish_reason",
            "Why the model stopped generating (stop, length, tool_calls, content_filter, etc.)."),
  };
  static constexpr auto from_json = [](std::string_view text) { return model::deserialize_choice(text); };
};

// Stands last because it gathers the Choice and Usage records declared above.
template <>
struct PyClass<model::ChatCompletionResponse> : Record<model::ChatCompletionResponse> {
  using R = model::ChatCompletionResponse;
  static constexpr const char* name = "ChatCompletionResponse";
  static constexpr auto fields = std::tuple{
      field(&R::id, "id", "Unique identifier for this response."),
      field(&R::object, "object",
            "Always `\"chat.completion\"` from OpenAI-compatible APIs.  Stored as a\n"
            "plain `String` so non-standard provider values do not break deserialization."),
      field(&R::created, "created", "Unix timestamp of response creation."),
      field(&R::model, "model", "Model used to generate the response."),
      field(&R::choices, "choices", "List of completion choices."),
      field(&R::usage, "usage", "Token usage statistics."),
      field(&R::system_fingerprint, "system_fingerprint", "Fingerprint of the system configuration (OpenAI-specific)."),
      field(&R::service_tier, "service_tier", "Service tier used (OpenAI-specific)."),
  };
  static constexpr auto from_json = [](std::string_view text) {
    return model::deserialize_chat_completion_response(text);
  };
};

}  // namespace drova::pyapi
