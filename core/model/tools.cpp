/*
 * Decodes whole JSON texts into tool and format records by handing each one to the shared codec,
 * which follows the description declared beside the type. Parsing rules therefore change in those
 * descriptions, not here.
 */
#include "core/model/tools.h"

namespace drova::model {

std::expected<ChatCompletionTool, json::Error> deserialize_chat_completion_tool(std::string_view text) {
  return json::decode_text<ChatCompletionTool>(text);
}
std::expected<FunctionDefinition, json::Error> deserialize_function_definition(std::string_view text) {
  return json::decode_text<FunctionDefinition>(text);
}
std::expected<SpecificFunction, json::Error> deserialize_specific_function(std::string_view text) {
  return json::decode_text<SpecificFunction>(text);
}
std::expected<ToolChoice, json::Error> deserialize_tool_choice(std::string_view text) {
  return json::decode_text<ToolChoice>(text);
}
std::expected<ResponseFormat, json::Error> deserialize_response_format(std::string_view text) {
  return json::decode_text<ResponseFormat>(text);
}

std::optional<std::size_t> match_response_format_type(std::string_view tag) {
  // Searching the codec's own tag list keeps the index in step with the declared variants. The
  // comparison is exact, so "Text" finds nothing.
  constexpr auto& tags = json::Codec<ResponseFormat>::decl.tags;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (tags[i] == tag) return i;
  }
  return std::nullopt;
}

json::Value serialize_response_format(const ResponseFormat& format) { return json::encode(format); }

}  // namespace drova::model
