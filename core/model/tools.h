// Tools offered to the model, how it may use them (ToolChoice), and the
// requested output format (ResponseFormat).
//
// Plain value records that own their strings and values; decoders and
// encoders keep no state and may run on any number of threads at once.
//
// The class records (Python ChatCompletionTool, FunctionDefinition,
// SpecificFunction, SpecificToolChoice, JsonSchemaFormat) are read directly
// from text. ToolChoice and ResponseFormat are unions, read from their own
// buffered value, so the records inside them follow the buffered rules. The
// JSON-schema format exists twice: JsonSchemaFormat (the Python class) keeps
// its schema as text, defaulted to empty, and ignores unknown keys;
// JsonSchemaFormatValue (inside a ResponseFormat) keeps it as a JSON value,
// requires it and rejects unknown keys.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json/record.h"
#include "core/model/messages.h"

namespace drova::model {

// `parameters` holds the JSON schema of the arguments as compact text (or the
// contents of a JSON string); null or absent leaves it empty.
struct FunctionDefinition {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> parameters;
  std::optional<bool> strict;
  bool operator==(const FunctionDefinition&) const = default;
};
constexpr auto json_record(const FunctionDefinition*) {
  return json::record<FunctionDefinition>(
      "FunctionDefinition", json::field(&FunctionDefinition::name, "name"),
      json::field(&FunctionDefinition::description, "description"),
      json::field(&FunctionDefinition::parameters, "parameters").json_text().defaulted(),
      json::field(&FunctionDefinition::strict, "strict"));
}

struct ChatCompletionTool {
  ToolType tool_type = ToolType::Function;
  FunctionDefinition function;
  bool operator==(const ChatCompletionTool&) const = default;
};
constexpr auto json_record(const ChatCompletionTool*) {
  return json::record<ChatCompletionTool>("ChatCompletionTool", json::field(&ChatCompletionTool::tool_type, "type"),
                                          json::field(&ChatCompletionTool::function, "function"));
}

enum class ToolChoiceMode { Auto, Required, None };
constexpr auto json_enum(const ToolChoiceMode*) {
  return json::enumeration<ToolChoiceMode>(
      {{ToolChoiceMode::Auto, "auto"}, {ToolChoiceMode::Required, "required"}, {ToolChoiceMode::None, "none"}});
}

struct SpecificFunction {
  std::string name;
  bool operator==(const SpecificFunction&) const = default;
};
constexpr auto json_record(const SpecificFunction*) {
  return json::record<SpecificFunction>("SpecificFunction", json::field(&SpecificFunction::name, "name"));
}

struct SpecificToolChoice {
  ToolType choice_type = ToolType::Function;
  SpecificFunction function;
  bool operator==(const SpecificToolChoice&) const = default;
};
constexpr auto json_record(const SpecificToolChoice*) {
  return json::record<SpecificToolChoice>("SpecificToolChoice", json::field(&SpecificToolChoice::choice_type, "type"),
                                          json::field(&SpecificToolChoice::function, "function"));
}

// Untagged: a mode first, then a specific choice.
struct ToolChoice : std::variant<ToolChoiceMode, SpecificToolChoice> {
  using variant::variant;
  bool operator==(const ToolChoice&) const = default;
};
constexpr auto json_union(const ToolChoice*) { return json::untagged<ToolChoice>("ToolChoice"); }

// The Python class's copy: schema as text ("" when absent, "null" for null).
struct JsonSchemaFormat {
  std::string name;
  std::optional<std::string> description;
  std::string schema;
  std::optional<bool> strict;
  bool operator==(const JsonSchemaFormat&) const = default;
};
constexpr auto json_record(const JsonSchemaFormat*) {
  return json::record<JsonSchemaFormat>("JsonSchemaFormat", json::field(&JsonSchemaFormat::name, "name"),
                                        json::field(&JsonSchemaFormat::description, "description"),
                                        json::field(&JsonSchemaFormat::schema, "schema").json_text().defaulted(),
                                        json::field(&JsonSchemaFormat::strict, "strict"));
}

// The copy inside a ResponseFormat: schema as a JSON value (null included).
struct JsonSchemaFormatValue {
  std::string name;
  std::optional<std::string> description;
  json::Value schema;
  std::optional<bool> strict;
  bool operator==(const JsonSchemaFormatValue&) const = default;
};
constexpr auto json_record(const JsonSchemaFormatValue*) {
  return json::record<JsonSchemaFormatValue>("JsonSchemaFormat", json::field(&JsonSchemaFormatValue::name, "name"),
                                             json::field(&JsonSchemaFormatValue::description, "description"),
                                             json::field(&JsonSchemaFormatValue::schema, "schema"),
                                             json::field(&JsonSchemaFormatValue::strict, "strict"))
      .reject_unknown_when_buffered();
}

// The variants of ResponseFormat; Text and JsonObject carry no data, so
// whatever follows their tag is skipped.
struct ResponseFormatText {
  bool operator==(const ResponseFormatText&) const = default;
};
struct ResponseFormatJsonObject {
  bool operator==(const ResponseFormatJsonObject&) const = default;
};
struct ResponseFormatJsonSchema {
  JsonSchemaFormatValue json_schema;
  bool operator==(const ResponseFormatJsonSchema&) const = default;
};
constexpr auto json_record(const ResponseFormatJsonSchema*) {
  return json::record<ResponseFormatJsonSchema>("ResponseFormat::JsonSchema",
                                                json::field(&ResponseFormatJsonSchema::json_schema, "json_schema"))
      .variant();
}

// Tagged on "type".
struct ResponseFormat : std::variant<ResponseFormatText, ResponseFormatJsonObject, ResponseFormatJsonSchema> {
  using variant::variant;
  bool operator==(const ResponseFormat&) const = default;
};
constexpr auto json_union(const ResponseFormat*) {
  return json::tagged<ResponseFormat>("ResponseFormat", "type", {"text", "json_object", "json_schema"});
}

// --- Class decoders: one whole JSON text ----------------------------------------
std::expected<ChatCompletionTool, json::Error> deserialize_chat_completion_tool(std::string_view text);
std::expected<FunctionDefinition, json::Error> deserialize_function_definition(std::string_view text);
std::expected<SpecificFunction, json::Error> deserialize_specific_function(std::string_view text);
std::expected<ToolChoice, json::Error> deserialize_tool_choice(std::string_view text);
std::expected<ResponseFormat, json::Error> deserialize_response_format(std::string_view text);

// The variant index (0 text, 1 json_object, 2 json_schema) of a tag, or empty.
std::optional<std::size_t> match_response_format_type(std::string_view tag);

// --- Encoders --------------------------------------------------------------------
// {"type": ...} and, for JsonSchema, "json_schema" with its present fields.
json::Value serialize_response_format(const ResponseFormat& format);

}  // namespace drova::model
