// Responses-API records: the creation request with its tools, the response
// object with its output items and token counts.
//
// Each record that holds free JSON exists in two forms, declared once as a
// template over the type of those fields: the class record (`Class...`: text,
// the data of the Python classes, decoded from JSON text) and the core record
// (a json::Value, used by the client). The two also differ in shape: in the
// class form a tool is {"type", "config"} and an output item {"type",
// "content"}; in the core form a tool is written as "type" beside the members
// of its configuration, and an output item is read as "type" plus all its
// other members, which form its content. Every record ignores unknown keys.
// Plain values; the functions keep no state and may be called from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.h"
#include "core/model/free_json.h"

namespace drova::model {

struct ResponseUsage {
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t total_tokens = 0;
  bool operator==(const ResponseUsage&) const = default;
};
constexpr auto json_record(const ResponseUsage*) {
  return json::record<ResponseUsage>("ResponseUsage", json::field(&ResponseUsage::input_tokens, "input_tokens"),
                                     json::field(&ResponseUsage::output_tokens, "output_tokens"),
                                     json::field(&ResponseUsage::total_tokens, "total_tokens"));
}

// A tool the model may use. Class form: "type" and "config" (absent gives the
// empty text). Core form: only written, flattened (see serialize_response_tool).
template <class Json>
struct ResponseToolOf {
  std::string tool_type;
  Json config{};
  bool operator==(const ResponseToolOf&) const = default;
};
constexpr auto json_record(const ResponseToolOf<std::string>*) {
  using R = ResponseToolOf<std::string>;
  return json::record<R>("ResponseTool", json::field(&R::tool_type, "type"),
                         json::field(&R::config, "config").json_text().defaulted());
}
using ResponseTool = ResponseToolOf<json::Value>;
using ClassResponseTool = ResponseToolOf<std::string>;

// One output item. Class form: "type" and "content" (absent gives the empty
// text; other members are dropped). Core form: "type" and, as `content`, an
// object of every other member (empty when there is none); no array form.
template <class Json>
struct ResponseOutputItemOf {
  std::string item_type;
  Json content{};
  bool operator==(const ResponseOutputItemOf&) const = default;
};
constexpr auto json_record(const ResponseOutputItemOf<std::string>*) {
  using R = ResponseOutputItemOf<std::string>;
  return json::record<R>("ResponseOutputItem", json::field(&R::item_type, "type"),
                         json::field(&R::content, "content").json_text().defaulted());
}
using ResponseOutputItem = ResponseOutputItemOf<json::Value>;
using ClassResponseOutputItem = ResponseOutputItemOf<std::string>;

}  // namespace drova::model

namespace drova::json {

// The core tool: "type" beside the members of an object configuration; a null
// configuration adds nothing. Written only (serialize_response_tool refuses
// the configurations that cannot be flattened before anything is written).
template <>
struct Codec<model::ResponseTool> {
  static void write(const model::ResponseTool& tool, Value& out);
};

// The core output item, read from an object only ("type" required).
template <>
struct Codec<model::ResponseOutputItem> {
  static bool read(TextIn& in, model::ResponseOutputItem& out);
  static bool read(BufIn& in, model::ResponseOutputItem& out);
  static bool read(ValIn& in, model::ResponseOutputItem& out);
  // "type" beside the members of the content (content that is not an object
  // is kept under "content", so nothing is lost).
  static void write(const model::ResponseOutputItem& item, Value& out);
};

}  // namespace drova::json

namespace drova::model {

// The creation request. The class form is only decoded, the core form only
// written: "input" always (null included), the optional members when present.
template <class Json>
struct CreateResponseRequestOf {
  std::string model;
  Json input{};
  std::optional<std::string> instructions;
  std::optional<std::vector<ResponseToolOf<Json>>> tools;
  std::optional<double> temperature;
  std::optional<std::uint64_t> max_output_tokens;
  std::optional<Json> metadata;
  bool operator==(const CreateResponseRequestOf&) const = default;
};
template <class Json>
constexpr auto json_record(const CreateResponseRequestOf<Json>*) {
  using R = CreateResponseRequestOf<Json>;
  return json::record<R>("CreateResponseRequest", json::field(&R::model, "model"),
                         free_json(json::field(&R::input, "input")).defaulted(),
                         json::field(&R::instructions, "instructions"), json::field(&R::tools, "tools"),
                         json::field(&R::temperature, "temperature"),
                         json::field(&R::max_output_tokens, "max_output_tokens"),
                         free_json(json::field(&R::metadata, "metadata")).defaulted());
}
using CreateResponseRequest = CreateResponseRequestOf<json::Value>;
using ClassCreateResponseRequest = CreateResponseRequestOf<std::string>;

// The result of creating, retrieving or cancelling a response. `status` is
// plain text. The core family may end the array form after `output`.
template <class Json>
struct ResponseObjectOf {
  std::string id;
  std::string object;
  std::uint64_t created_at = 0;
  std::string model;
  std::string status;
  std::vector<ResponseOutputItemOf<Json>> output;
  std::optional<ResponseUsage> usage;
  std::optional<Json> error;
  bool operator==(const ResponseObjectOf&) const = default;
};
template <class Json>
constexpr auto json_record(const ResponseObjectOf<Json>*) {
  using R = ResponseObjectOf<Json>;
  return json::record<R>("ResponseObject", json::field(&R::id, "id"), json::field(&R::object, "object"),
                         json::field(&R::created_at, "created_at"), json::field(&R::model, "model"),
                         json::field(&R::status, "status"), json::field(&R::output, "output"),
                         json::field(&R::usage, "usage").core_default(),
                         free_json(json::field(&R::error, "error")).defaulted());
}
using ResponseObject = ResponseObjectOf<json::Value>;
using ClassResponseObject = ResponseObjectOf<std::string>;

// --- Decoders ----------------------------------------------------------------
// Reader overloads: class copies (one value at the reader, failures with the
// reader's position; the caller checks what follows). Value overloads: core
// copies (a parsed answer, failures without a position).

std::expected<ResponseUsage, json::Error> deserialize_response_usage(json::Reader& r);
// The "usage" member of a response object: null gives empty; an object needs
// all three counts, an array exactly three.
std::expected<std::optional<ResponseUsage>, json::Error> deserialize_response_usage(json::Value value);

// The "output" member of a response object: an array of objects, each with a
// string "type"; every other member goes into the item's content.
std::expected<std::vector<ResponseOutputItem>, json::Error> deserialize_response_output_list(json::Value value);

std::expected<ClassResponseObject, json::Error> deserialize_response_object(json::Reader& r);
std::expected<ResponseObject, json::Error> deserialize_response_object(const json::Value& value);

std::expected<ClassResponseTool, json::Error> deserialize_response_tool(json::Reader& r);
std::expected<ClassResponseOutputItem, json::Error> deserialize_response_output_item(json::Reader& r);
std::expected<ClassCreateResponseRequest, json::Error> deserialize_create_response_request(json::Reader& r);

// --- Encoders and conversions ------------------------------------------------

// A tool as the creation body holds it: "type" with `tool_type`, then the
// members of an object `config`; a null config adds nothing. A config member
// named "type" does not replace the tool's own type. Any other kind of config
// fails with "can only flatten structs and maps (got <kind>)".
std::expected<json::Value, json::Error> serialize_response_tool(const ResponseTool& tool);
// The creation body; fails only on a tool configuration that cannot be
// flattened, before anything is written. A non-finite temperature is written
// as null by the JSON writer.
std::expected<json::Value, json::Error> serialize_create_response_request(const CreateResponseRequest& request);

// What a Python call sends: `input` and each tool's `config` parsed as JSON
// text, null when they do not parse (the empty text included); `metadata`
// parsed, absent when it does not parse.
CreateResponseRequest core_record(const ClassCreateResponseRequest& request);
// What a Python call returns: each item's content and the error become the
// compact text of their values (a JSON string keeps its quotes).
ClassResponseObject class_record(ResponseObject response);

}  // namespace drova::model
