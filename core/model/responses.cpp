/*
 * Converts Responses-API records to and from JSON, and between the form holding free JSON as text
 * and the form holding it as values. A request runs from its class decoder through core_record to
 * serialize_create_response_request; an answer runs from the json::Value decoder to class_record.
 * The codecs flatten tools and output items into single objects and gather them back. Tools need
 * check_flatten before encoding, because the tool codec has no way to report a configuration it
 * cannot flatten.
 */
#include "core/model/responses.h"

#include <utility>

#include "core/model/service_decode.h"

namespace drova::json {

namespace {

// Copies the members of an object beside "type", which the caller sets last so
// that it wins over a member of the same name.
Object members_beside_type(const Value& data, bool keep_other_kinds) {
  // Null gives an empty object in both modes. For the number 5, keep_other_kinds decides: true
  // gives {"content": 5}, false drops it and gives {}.
  Object out;
  if (const Object* o = data.as_object()) {
    out = *o;
  } else if (keep_other_kinds && !data.is_null()) {
    out.emplace("content", data);
  }
  return out;
}

// One body serves both the buffered and the parsed input, so the two agree on errors. `content` is
// assigned only on success, but item_type may already be set when a later member fails.
template <TreeIn S>
bool read_output_item(S& in, model::ResponseOutputItem& out) {
  if (in.kind() != Kind::Object) return in.fail(msg::invalid_type(in.found(), "struct ResponseOutputItem"));
  Object content;
  bool have_type = false;
  bool ok = in.members([&](std::string_view key, S value) {
    if (key == "type") {
      if (have_type) return in.fail(msg::duplicate_field("type"));
      have_type = true;
      return Codec<std::string>::read(value, out.item_type);
    }
    // A repeated key other than "type" is accepted and the last value wins: "a": 1 followed by
    // "a": 2 leaves 2.
    content.insert_or_assign(std::string(key), value.to_value());
    return true;
  });
  // Tested before have_type, so a failure inside the members is not replaced by a missing "type"
  // error.
  if (!ok) return false;
  if (!have_type) return in.fail(msg::missing_field("type"));
  out.content = Value(std::move(content));
  return true;
}

}  // namespace

void Codec<model::ResponseTool>::write(const model::ResponseTool& tool, Value& out) {
  Object members = members_beside_type(tool.config, false);
  // With tool_type "function", a config of {"name": "f", "type": "x"} is written with "type" as
  // "function" and "name" kept.
  members.insert_or_assign("type", Value(tool.tool_type));
  out = Value(std::move(members));
}

bool Codec<model::ResponseOutputItem>::read(TextIn& in, model::ResponseOutputItem& out) {
  // The item's members become a value anyway; buffering keeps repeated keys
  // visible so that a second "type" fails as on the other roads.
  Buffer buf;
  if (!buf.read(in.r)) return false;
  Error e;
  BufIn item{&buf, Buffer::root(), Ctx{in.ctx.family, true, false}, &e};
  // The item reports into the local `e`, so its message has to be handed to the outer input here
  // or it would be lost.
  if (!read_output_item(item, out)) return in.fail(std::move(e.message));
  return true;
}
bool Codec<model::ResponseOutputItem>::read(BufIn& in, model::ResponseOutputItem& out) {
  return read_output_item(in, out);
}
bool Codec<model::ResponseOutputItem>::read(ValIn& in, model::ResponseOutputItem& out) {
  return read_output_item(in, out);
}

void Codec<model::ResponseOutputItem>::write(const model::ResponseOutputItem& item, Value& out) {
  Object members = members_beside_type(item.content, true);
  members.insert_or_assign("type", Value(item.item_type));
  out = Value(std::move(members));
}

}  // namespace drova::json

namespace drova::model {

namespace {

// The kind named by "can only flatten structs and maps (got ...)".
const char* flatten_kind(const json::Value& v) {
  // A null result means the value can be flattened, which holds for objects and for null. Signed
  // and unsigned integers share one wording.
  switch (v.type()) {
    case json::Value::Type::Bool: return "a boolean";
    case json::Value::Type::U64:
    case json::Value::Type::I64: return "an integer";
    case json::Value::Type::F64: return "a float";
    case json::Value::Type::String: return "a string";
    case json::Value::Type::Array: return "a sequence";
    case json::Value::Type::Null:
    case json::Value::Type::Object: break;
  }
  return nullptr;
}

// An empty result means the tool may be encoded; a config of 5 gives "can only flatten structs and
// maps (got an integer)".
std::optional<json::Error> check_flatten(const ResponseTool& tool) {
  if (const char* kind = flatten_kind(tool.config)) {
    return json::Error{std::string("can only flatten structs and maps (got ") + kind + ")"};
  }
  return std::nullopt;
}

// The parse failure is dropped, so malformed text and the text "null" give the same result.
json::Value parsed_or_null(const std::string& text) {
  auto v = parse_json_text(text);
  return v ? std::move(*v) : json::Value();
}

}  // namespace

std::expected<ResponseUsage, json::Error> deserialize_response_usage(json::Reader& r) {
  return service_codec::read_at<ResponseUsage>(r);
}
// The outer layer carries a decoding failure, the inner one an absent usage; callers must test
// both.
std::expected<std::optional<ResponseUsage>, json::Error> deserialize_response_usage(json::Value value) {
  return service_codec::from_value<std::optional<ResponseUsage>>(value);
}

std::expected<std::vector<ResponseOutputItem>, json::Error> deserialize_response_output_list(json::Value value) {
  return service_codec::from_value<std::vector<ResponseOutputItem>>(value);
}

// Items here are the text form, so they follow the "type" and "content" record description and not
// the flattening codec above.
std::expected<ClassResponseObject, json::Error> deserialize_response_object(json::Reader& r) {
  return service_codec::read_at<ClassResponseObject>(r);
}
std::expected<ResponseObject, json::Error> deserialize_response_object(const json::Value& value) {
  return service_codec::from_value<ResponseObject>(value);
}

std::expected<ClassResponseTool, json::Error> deserialize_response_tool(json::Reader& r) {
  return service_codec::read_at<ClassResponseTool>(r);
}

std::expected<ClassResponseOutputItem, json::Error> deserialize_response_output_item(json::Reader& r) {
  return service_codec::read_at<ClassResponseOutputItem>(r);
}

std::expected<ClassCreateResponseRequest, json::Error> deserialize_create_response_request(json::Reader& r) {
  return service_codec::read_at<ClassCreateResponseRequest>(r);
}

std::expected<json::Value, json::Error> serialize_response_tool(const ResponseTool& tool) {
  // Must precede encode: the codec would write a config of 5 as a tool with nothing but its
  // "type".
  if (auto e = check_flatten(tool)) return std::unexpected(std::move(*e));
  return json::encode(tool);
}

std::expected<json::Value, json::Error> serialize_create_response_request(const CreateResponseRequest& request) {
  // The first tool that cannot be flattened ends the call, and its error does not say which tool
  // it was. An absent list needs no check.
  if (request.tools) {
    for (const auto& tool : *request.tools) {
      if (auto e = check_flatten(tool)) return std::unexpected(std::move(*e));
    }
  }
  return json::encode(request);
}

CreateResponseRequest core_record(const ClassCreateResponseRequest& request) {
  CreateResponseRequest out;
  out.model = request.model;
  out.input = parsed_or_null(request.input);
  out.instructions = request.instructions;
  if (request.tools) {
    // Created even when the source list is empty, so an empty list stays distinct from an absent
    // one.
    auto& tools = out.tools.emplace();
    tools.reserve(request.tools->size());
    // Only parsing happens here: a config text of "[1]" becomes an array, which
    // serialize_create_response_request later refuses as "a sequence".
    for (const auto& tool : *request.tools) tools.push_back({tool.tool_type, parsed_or_null(tool.config)});
  }
  out.temperature = request.temperature;
  out.max_output_tokens = request.max_output_tokens;
  if (request.metadata) out.metadata = parse_json_text(*request.metadata);
  return out;
}

// Takes the response by value so its strings can be moved out; a caller that is done with it
// should move it in.
ClassResponseObject class_record(ResponseObject response) {
  ClassResponseObject out;
  out.id = std::move(response.id);
  out.object = std::move(response.object);
  out.created_at = response.created_at;
  out.model = std::move(response.model);
  out.status = std::move(response.status);
  out.output.reserve(response.output.size());
  // An item that had no member besides "type" holds an empty object, so its content text is "{}"
  // and not the empty text that the class decoder gives for absent content.
  for (auto& item : response.output) out.output.push_back({std::move(item.item_type), json_text_of(item.content)});
  out.usage = response.usage;
  if (response.error) out.error = json_text_of(*response.error);
  return out;
}

}  // namespace drova::model
