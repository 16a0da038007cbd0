/*
 * Instantiates the generic JSON codec for chat messages and their tool-call parts, so callers need
 * not name the codec templates. The text decoders go through decode_text; the parsed-value ones
 * ask decode_value for the core rules explicitly. No state is kept between calls.
 */
#include "core/model/messages.h"

#include <utility>

namespace drova::model {

std::expected<Message, json::Error> deserialize_message(std::string_view text) {
  return json::decode_text<Message>(text);
}
std::expected<ToolType, json::Error> deserialize_tool_type(std::string_view text) {
  return json::decode_text<ToolType>(text);
}

std::expected<AssistantMessage, json::Error> deserialize_assistant_message(json::Value value) {
  return json::decode_value<AssistantMessage>(value, json::Family::Core);
}
std::expected<std::vector<ToolCall>, json::Error> deserialize_tool_call(json::Value value) {
  return json::decode_value<std::vector<ToolCall>>(value, json::Family::Core);
}
std::expected<FunctionCall, json::Error> deserialize_function_call(json::Value value) {
  return json::decode_value<FunctionCall>(value, json::Family::Core);
}

// Scans the tag list declared with Message, whose order mirrors the variant's alternatives, so
// "tool" gives 3. Reordering one without the other breaks that match.
std::optional<std::size_t> match_message_role(std::string_view role) {
  constexpr auto& tags = json::Codec<Message>::decl.tags;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (tags[i] == role) return i;
  }
  return std::nullopt;
}

std::optional<ToolType> match_tool_type(std::string_view text) {
  ToolType out{};
  // out already holds a value before the match, so only the returned bool tells a hit from a miss.
  if (json::Codec<ToolType>::match(text, json::Family::Class, out)) return out;
  return std::nullopt;
}

json::Value serialize_message(const Message& message) { return json::encode(message); }
json::Value serialize_function_call(const FunctionCall& call) { return json::encode(call); }

void serialize_tool_type_entry(json::Object& object) {
  object.insert_or_assign("type", json::encode(ToolType::Function));
}

}  // namespace drova::model
