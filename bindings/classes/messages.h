// The Python classes of conversation messages: SystemMessage, UserMessage,
// AssistantMessage, ToolMessage, DeveloperMessage, FunctionMessage and the
// union Message that holds any of them.
//
// A message object carries no role: the role is only the tag of a Message.
// Each class holds the record of the same name in drova::model; objects are
// immutable and may be read from any Python thread. Everything here needs the
// interpreter lock.
#pragma once

#include <string_view>
#include <tuple>

#include "bindings/classes/content.h"
#include "bindings/classes/tools.h"
#include "bindings/pyapi/classes.h"
#include "core/model/messages.h"

namespace drova::pyapi {

template <>
struct PyClass<model::SystemMessage> : Record<model::SystemMessage> {
  using R = model::SystemMessage;
  static constexpr const char* name = "SystemMessage";
  static constexpr auto fields = std::tuple{
      field(&R::content, "content", "Instructions or context that apply throughout the conversation."),
      field(&R::name, "name", "Optional name for the system message source."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::UserMessage> : Record<model::UserMessage> {
  using R = model::UserMessage;
  static constexpr const char* name = "UserMessage";
  static constexpr auto fields = std::tuple{
      field(&R::content, "content",
            "Message content as plain text or array of content parts (text, images, documents, audio)."),
      field(&R::name, "name", "Optional name for the user."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::AssistantMessage> : Record<model::AssistantMessage> {
  using R = model::AssistantMessage;
  static constexpr const char* name = "AssistantMessage";
  static constexpr auto fields = std::tuple{
      field(&R::content, "content", "The assistant's text response. Absent if tool calls are returned instead."),
      field(&R::name, "name", "Optional name for the assistant."),
      field(&R::tool_calls, "tool_calls", "Tool calls the model wants to execute, if any."),
      field(&R::refusal, "refusal", "Refusal reason, if the model declined to respond per safety policies."),
      field(&R::function_call, "function_call",
            "Deprecated legacy function_call field; retained for API compatibility."),
  };
  static constexpr auto from_json = [](std::string_view text) { return model::deserialize_assistant_message(text); };
};

template <>
struct PyClass<model::ToolMessage> : Record<model::ToolMessage> {
  using R = model::ToolMessage;
  static constexpr const char* name = "ToolMessage";
  static constexpr auto fields = std::tuple{
      field(&R::content, "content", "Result of the tool execution."),
      field(&R::tool_call_id, "tool_call_id", "ID of the tool call this result responds to."),
      field(&R::name, "name", "Optional tool/function name."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::DeveloperMessage> : Record<model::DeveloperMessage> {
  using R = model::DeveloperMessage;
  static constexpr const char* name = "DeveloperMessage";
  static constexpr auto fields = std::tuple{
      field(&R::content, "content", "Developer-specific instructions or context."),
      field(&R::name, "name", "Optional name for the developer message source."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::FunctionMessage> : Record<model::FunctionMessage> {
  using R = model::FunctionMessage;
  static constexpr const char* name = "FunctionMessage";
  static constexpr auto fields = std::tuple{
      field(&R::content, "content", nullptr),
      field(&R::name, "name", nullptr),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

// Built from a dict whose "role" names the kind; the variant getters hand out
// new objects of the message classes.
template <>
struct PyClass<model::Message> : Union<model::Message> {
  static constexpr const char* name = "Message";
  static constexpr auto decode = &model::deserialize_message;
  static constexpr auto encode = &model::serialize_message;
  static constexpr auto getters = std::tuple{typed<0>("system"),    typed<1>("user"),      typed<2>("assistant"),
                                             typed<3>("tool"),      typed<4>("developer"), typed<5>("function"),
                                             tag("role")};
};

}  // namespace drova::pyapi
