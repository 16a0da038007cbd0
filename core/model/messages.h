// Chat messages: the role-tagged union Message over six message kinds, and the
// tool calls an assistant message carries.
//
// Plain value records that own their strings and lists; decoders and encoders
// keep no state and may run on any number of threads at once.
//
// Families: the class decoders (the Python classes) read one whole JSON text
// and need an array element for every field. The core decoders (the client)
// read the "message" of a chat response from a parsed value and let an array
// form stop after its last required field. Message bodies are always read from
// the union's buffer with the core rules, so inside a Message optional fields
// may be left off the end of an array form as well, and a tool call's type may
// also be given as {"function": {}}.
#pragma once

#include <concepts>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/record.h"
#include "core/model/content.h"

namespace drova::model {

enum class ToolType { Function };
constexpr auto json_enum(const ToolType*) { return json::enumeration<ToolType>({{ToolType::Function, "function"}}); }

// A function name and its arguments as JSON text, never parsed here.
struct FunctionCall {
  std::string name;
  std::string arguments;
  bool operator==(const FunctionCall&) const = default;
};
constexpr auto json_record(const FunctionCall*) {
  return json::record<FunctionCall>("FunctionCall", json::field(&FunctionCall::name, "name"),
                                    json::field(&FunctionCall::arguments, "arguments"));
}

struct ToolCall {
  std::string id;
  ToolType call_type = ToolType::Function;
  FunctionCall function;
  bool operator==(const ToolCall&) const = default;
};
constexpr auto json_record(const ToolCall*) {
  return json::record<ToolCall>("ToolCall", json::field(&ToolCall::id, "id"), json::field(&ToolCall::call_type, "type"),
                                json::field(&ToolCall::function, "function"));
}

struct SystemMessage {
  std::string content;
  std::optional<std::string> name;
  bool operator==(const SystemMessage&) const = default;
};
constexpr auto json_record(const SystemMessage*) {
  return json::record<SystemMessage>("SystemMessage", json::field(&SystemMessage::content, "content"),
                                     json::field(&SystemMessage::name, "name").core_default());
}

struct UserMessage {
  UserContent content;
  std::optional<std::string> name;
  bool operator==(const UserMessage&) const = default;
};
constexpr auto json_record(const UserMessage*) {
  return json::record<UserMessage>("UserMessage", json::field(&UserMessage::content, "content"),
                                   json::field(&UserMessage::name, "name").core_default());
}

// Every field optional; an empty tool_calls list stays distinct from none.
struct AssistantMessage {
  std::optional<std::string> content;
  std::optional<std::string> name;
  std::optional<std::vector<ToolCall>> tool_calls;
  std::optional<std::string> refusal;
  std::optional<FunctionCall> function_call;
  bool operator==(const AssistantMessage&) const = default;
};
constexpr auto json_record(const AssistantMessage*) {
  return json::record<AssistantMessage>(
      "AssistantMessage", json::field(&AssistantMessage::content, "content").core_default(),
      json::field(&AssistantMessage::name, "name").core_default(),
      json::field(&AssistantMessage::tool_calls, "tool_calls").core_default(),
      json::field(&AssistantMessage::refusal, "refusal").core_default(),
      json::field(&AssistantMessage::function_call, "function_call").core_default());
}

struct ToolMessage {
  std::string content;
  std::string tool_call_id;
  std::optional<std::string> name;
  bool operator==(const ToolMessage&) const = default;
};
constexpr auto json_record(const ToolMessage*) {
  return json::record<ToolMessage>("ToolMessage", json::field(&ToolMessage::content, "content"),
                                   json::field(&ToolMessage::tool_call_id, "tool_call_id"),
                                   json::field(&ToolMessage::name, "name").core_default());
}

// Plain-text content, unlike UserMessage.
struct DeveloperMessage {
  std::string content;
  std::optional<std::string> name;
  bool operator==(const DeveloperMessage&) const = default;
};
constexpr auto json_record(const DeveloperMessage*) {
  return json::record<DeveloperMessage>("DeveloperMessage", json::field(&DeveloperMessage::content, "content"),
                                        json::field(&DeveloperMessage::name, "name").core_default());
}

struct FunctionMessage {
  std::string content;
  std::string name;
  bool operator==(const FunctionMessage&) const = default;
};
constexpr auto json_record(const FunctionMessage*) {
  return json::record<FunctionMessage>("FunctionMessage", json::field(&FunctionMessage::content, "content"),
                                       json::field(&FunctionMessage::name, "name"));
}

// Tagged on "role"; the body record holds no role of its own. The expecting
// texts of a body are its record's ("struct SystemMessage"), not a variant's.
struct Message : std::variant<SystemMessage, UserMessage, AssistantMessage, ToolMessage, DeveloperMessage,
                              FunctionMessage> {
  using variant::variant;
  bool operator==(const Message&) const = default;
};
constexpr auto json_union(const Message*) {
  return json::tagged<Message>("Message", "role", {"system", "user", "assistant", "tool", "developer", "function"});
}

// --- Class decoders: one whole JSON text ----------------------------------------
// Where a core copy from a json::Value has the same name, the text overload is
// a template over string-like arguments: json::Value converts from strings
// too, and a plain std::string_view overload would make such calls ambiguous.
std::expected<Message, json::Error> deserialize_message(std::string_view text);
template <std::convertible_to<std::string_view> Text>
std::expected<AssistantMessage, json::Error> deserialize_assistant_message(const Text& text) {
  return json::decode_text<AssistantMessage>(text);
}
template <std::convertible_to<std::string_view> Text>
std::expected<ToolCall, json::Error> deserialize_tool_call(const Text& text) {
  return json::decode_text<ToolCall>(text);
}
template <std::convertible_to<std::string_view> Text>
std::expected<FunctionCall, json::Error> deserialize_function_call(const Text& text) {
  return json::decode_text<FunctionCall>(text);
}
std::expected<ToolType, json::Error> deserialize_tool_type(std::string_view text);

// --- Core decoders: a parsed value (consumed); failures carry no position -------
// The "message" of one choice of a chat response.
std::expected<AssistantMessage, json::Error> deserialize_assistant_message(json::Value value);
// A "tool_calls" value: the list in array order.
std::expected<std::vector<ToolCall>, json::Error> deserialize_tool_call(json::Value value);
std::expected<FunctionCall, json::Error> deserialize_function_call(json::Value value);

// The variant index (0 system ... 5 function) of a role string, or empty.
std::optional<std::size_t> match_message_role(std::string_view role);
// ToolType::Function for exactly "function", else empty.
std::optional<ToolType> match_tool_type(std::string_view text);

// --- Encoders --------------------------------------------------------------------
// {"role": ..., fields}; absent optional fields are left out.
json::Value serialize_message(const Message& message);
// {"name": ..., "arguments": ...}.
json::Value serialize_function_call(const FunctionCall& call);
// Sets "type": "function" in an object being built (replacing one already there).
void serialize_tool_type_entry(json::Object& object);

}  // namespace drova::model
