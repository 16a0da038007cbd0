// The Python classes of tools: ToolType, FunctionCall, ToolCall,
// FunctionDefinition, ChatCompletionTool, ToolChoiceMode, SpecificFunction,
// SpecificToolChoice and the union ToolChoice.
//
// Each class holds the record of the same name in drova::model; objects are
// immutable and may be read from any Python thread. A field keyed "type" is
// the constructor parameter `type` and the attribute `tool_type`,
// `call_type` or `choice_type`. Everything here needs the interpreter lock.
#pragma once

#include <string_view>
#include <tuple>

#include "bindings/pyapi/classes.h"
#include "core/model/messages.h"
#include "core/model/tools.h"

namespace drova::pyapi {

template <>
struct PyClass<model::ToolType> : Enum<model::ToolType> {
  static constexpr const char* name = "ToolType";
  static constexpr EnumVariant variants[] = {{"FUNCTION", "function"}};
};

template <>
struct PyClass<model::FunctionCall> : Record<model::FunctionCall> {
  using R = model::FunctionCall;
  static constexpr const char* name = "FunctionCall";
  static constexpr auto fields = std::tuple{
      field(&R::name, "name", "Function name.").required(),
      field(&R::arguments, "arguments",
            "The arguments as a JSON string; parse it with a JSON parser before use.")
          .required(),
  };
  static constexpr auto from_json = [](std::string_view text) { return model::deserialize_function_call(text); };
};

template <>
struct PyClass<model::ToolCall> : Record<model::ToolCall> {
  using R = model::ToolCall;
  static constexpr const char* name = "ToolCall";
  static constexpr auto fields = std::tuple{
      field(&R::id, "id", "Unique ID for this call, used to reference in tool result messages.").required(),
      field(&R::call_type, "type", "Tool type (always \"function\").").required().read_as("call_type"),
      field(&R::function, "function", "Function name and arguments.").required(),
  };
  static constexpr auto from_json = [](std::string_view text) { return model::deserialize_tool_call(text); };
};

template <>
struct PyClass<model::FunctionDefinition> : Record<model::FunctionDefinition> {
  using R = model::FunctionDefinition;
  static constexpr const char* name = "FunctionDefinition";
  static constexpr auto fields = std::tuple{
      field(&R::name, "name", "Name of the function. Required and must be alphanumeric + underscores.").required(),
      field(&R::description, "description", "Human-readable description explaining what the function does."),
      field(&R::parameters, "parameters", "JSON Schema defining the function's parameters."),
      field(&R::strict, "strict", "If true, enforce strict JSON schema validation for arguments."),
  };
  static constexpr auto from_json = [](std::string_view text) { return model::deserialize_function_definition(text); };
};

template <>
struct PyClass<model::ChatCompletionTool> : Record<model::ChatCompletionTool> {
  using R = model::ChatCompletionTool;
  static constexpr const char* name = "ChatCompletionTool";
  static constexpr auto fields = std::tuple{
      field(&R::tool_type, "type", "Tool type (always \"function\" in OpenAI spec).").required().read_as("tool_type"),
      field(&R::function, "function", "Function definition with name, description, and JSON schema parameters.")
          .required(),
  };
  static constexpr auto from_json = [](std::string_view text) { return model::deserialize_chat_completion_tool(text); };
};

template <>
struct PyClass<model::ToolChoiceMode> : Enum<model::ToolChoiceMode> {
  static constexpr const char* name = "ToolChoiceMode";
  static constexpr EnumVariant variants[] = {{"AUTO", "auto"}, {"REQUIRED", "required"}, {"NONE", "none"}};
};

template <>
struct PyClass<model::SpecificFunction> : Record<model::SpecificFunction> {
  using R = model::SpecificFunction;
  static constexpr const char* name = "SpecificFunction";
  static constexpr auto fields = std::tuple{field(&R::name, "name", "Function name.")};
  static constexpr auto from_json = [](std::string_view text) { return model::deserialize_specific_function(text); };
};

template <>
struct PyClass<model::SpecificToolChoice> : Record<model::SpecificToolChoice> {
  using R = model::SpecificToolChoice;
  static constexpr const char* name = "SpecificToolChoice";
  static constexpr auto fields = std::tuple{
      field(&R::choice_type, "type", "Tool type (always \"function\").").read_as("choice_type"),
      // None or omitted: a function whose name is the empty text, never an unset one.
      field(&R::function, "function", "The specific function to invoke.").none_gives_default(),
  };
  // Unlike the constructor, the JSON form needs both members.
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

// Text form: a mode as its bare word, a specific choice as its compact JSON
// object ({"function":{"name":...},"type":"function"}).
template <>
struct PyClass<model::ToolChoice> : Union<model::ToolChoice> {
  static constexpr const char* name = "ToolChoice";
  static constexpr auto decode = [](std::string_view text) { return model::deserialize_tool_choice(text); };
  static constexpr auto encode = &json::encode<model::ToolChoice>;
  static constexpr auto getters = std::tuple{typed<0>("mode"), typed<1>("specific")};
};

}  // namespace drova::pyapi
