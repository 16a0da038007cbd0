// The Python classes of the responses API: CreateResponseRequest,
// ResponseTool, ResponseObject, ResponseOutputItem and ResponseUsage.
//
// The records hold the class copies of drova::model, whose free JSON fields
// (input, metadata, config, content, error) are JSON text; objects are
// immutable and may be read from any Python thread. Everything here needs the
// interpreter lock.
#pragma once

#include <string_view>
#include <tuple>

#include "bindings/pyapi/classes.h"
#include "core/model/responses.h"

namespace drova::pyapi {

// The Python name drops the `Class` prefix of the C++ type. The same holds for the output item,
// the request and the response object below, while ResponseUsage has no prefix to drop.
template <>
struct PyClass<model::ClassResponseTool> : Record<model::ClassResponseTool> {
  using R = model::ClassResponseTool;
  static constexpr const char* name = "ResponseTool";
  // Flattened means that the settings sit beside `type` in the JSON and not under a `config` key.
  // For {"type": "search", "limit": 5} the tool type is "search" and the `limit` entry belongs to
  // `config`. `read_as` adds the C++ member name `tool_type` as a second name for the "type"
  // entry.
  static constexpr auto fields = std::tuple{
      field(&R::tool_type, "type", "Tool type (e.g., \"extractor\", \"search\").").read_as("tool_type"),
      field(&R::config, "config", "Tool configuration (flattened into the object)."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::ClassResponseOutputItem> : Record<model::ClassResponseOutputItem> {
  using R = model::ClassResponseOutputItem;
  static constexpr const char* name = "ResponseOutputItem";
  // Follows the same pattern as ResponseTool: `type` names the kind of item and the remaining keys
  // form `content`. The shape of `content` therefore depends on the kind, and a reader should
  // check `item_type` first.
  static constexpr auto fields = std::tuple{
      field(&R::item_type, "type", "Output type (e.g., `\"text\"`, `\"object\"`, `\"error\"`).").read_as("item_type"),
      field(&R::content, "content", "Output content (flattened into the object)."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::ResponseUsage> : Record<model::ResponseUsage> {
  using R = model::ResponseUsage;
  static constexpr const char* name = "ResponseUsage";
  // The total is a stored value of its own; nothing in this class adds up the other two, so an
  // object can hold a total that differs from their sum.
  static constexpr auto fields = std::tuple{
      field(&R::input_tokens, "input_tokens", "Input tokens used."),
      field(&R::output_tokens, "output_tokens", "Output tokens used."),
      field(&R::total_tokens, "total_tokens", "Total tokens used."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::ClassCreateResponseRequest> : Record<model::ClassCreateResponseRequest> {
  using R = model::ClassCreateResponseRequest;
  static constexpr const char* name = "CreateResponseRequest";
  // `input` and `metadata` are JSON text in this record, so a plain string as input is held with
  // its JSON quotes. `tools` holds the tool records bound above. None of the fields is marked
  // `required()`, `model` and `input` included.
  static constexpr auto fields = std::tuple{
      field(&R::model, "model", "Model ID."),
      field(&R::input, "input", "Input data to process (e.g., a document to extract from)."),
      field(&R::instructions, "instructions", "Instructions for processing the input."),
      field(&R::tools, "tools", "Available tools the model can use."),
      field(&R::temperature, "temperature", "Sampling temperature in `[0.0, 2.0]`. Defaults to 1.0."),
      field(&R::max_output_tokens, "max_output_tokens", "Maximum output tokens."),
      field(&R::metadata, "metadata", "Optional metadata."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::ClassResponseObject> : Record<model::ClassResponseObject> {
  using R = model::ClassResponseObject;
  static constexpr const char* name = "ResponseObject";
  // `status` tells how to read the rest: with "failed" the details are in `error`, which is JSON
  // text and not a bound class. `output` is a list of the items bound above and `usage` the token
  // counts. As in the request, no field is marked `required()`.
  static constexpr auto fields = std::tuple{
      field(&R::id, "id", "Unique response ID."),
      field(&R::object, "object", "Object type (e.g., `\"response\"`)."),
      field(&R::created_at, "created_at", "Unix timestamp of response creation."),
      field(&R::model, "model", "Model used to generate the response."),
      field(&R::status, "status", "Status (e.g., `\"succeeded\"`, `\"failed\"`)."),
      field(&R::output, "output", "Output items from the response."),
      field(&R::usage, "usage", "Token usage."),
      field(&R::error, "error", "Error details (if status is \"failed\")."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

}  // namespace drova::pyapi
