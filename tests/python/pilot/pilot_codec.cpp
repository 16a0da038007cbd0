// Small decoders and encoders of the pilot records over json::Value.
#include "pilot_classes.h"

namespace drova::pilot {
namespace {

using json::Value;

// The result converts to a std::expected of whatever value type the caller returns, so one helper
// serves all the decoders.
std::unexpected<json::Error> fail(std::string message) { return std::unexpected(json::Error{std::move(message)}); }

// The words are those used in the error messages, so an array is a "sequence" and an object a
// "map". Whatever is not listed counts as a number.
const char* type_text(const Value& value) {
  switch (value.type()) {
    case Value::Type::Null: return "null";
    case Value::Type::Bool: return "boolean";
    case Value::Type::String: return "string";
    case Value::Type::Array: return "sequence";
    case Value::Type::Object: return "map";
    default: return "number";
  }
}

// Callers check first that the value is an object. A key that is present with null is a type
// error, not a missing field: {"name": null} gives "invalid type: null, expected a string".
std::expected<std::string, json::Error> string_member(const Value& object, const char* key) {
  const Value* member = object.find(key);
  if (member == nullptr) return fail(std::string("missing field `") + key + "`");
  if (!member->is_string()) return fail(std::string("invalid type: ") + type_text(*member) + ", expected a string");
  return *member->as_string();
}

// Accepts two forms of the record: an object with both keys, or a list in field order, so ["f",
// "{}"] equals {"name": "f", "arguments": "{}"}.
std::expected<Call, json::Error> call_from(const Value& value) {
  if (const json::Array* items = value.as_array()) {
    // Must come before the indexing below, which is valid only for two elements; a list of three
    // fails with "invalid length 3".
    if (items->size() != 2) {
      return fail("invalid length " + std::to_string(items->size()) + ", expected struct PilotCall with 2 elements");
    }
    if (!(*items)[0].is_string() || !(*items)[1].is_string()) return fail("invalid type, expected a string");
    return Call{*(*items)[0].as_string(), *(*items)[1].as_string()};
  }
  if (!value.is_object()) return fail(std::string("invalid type: ") + type_text(value) + ", expected struct PilotCall");
  // `name` is checked first, so an object that lacks both keys reports only `name`. Further keys
  // are ignored.
  auto name = string_member(value, "name");
  if (!name) return std::unexpected(name.error());
  auto arguments = string_member(value, "arguments");
  if (!arguments) return std::unexpected(arguments.error());
  return Call{std::move(*name), std::move(*arguments)};
}

// Writes the object form even for a call that was read from a list.
Value call_to(const Call& call) {
  json::Object object;
  object["name"] = call.name;
  object["arguments"] = call.arguments;
  return object;
}

}  // namespace

// A syntax error from the parser is passed on unchanged; only well-formed JSON reaches call_from.
std::expected<Call, json::Error> decode_call(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  return call_from(*value);
}

std::expected<Part, json::Error> decode_part(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  if (!value->is_object()) {
    return fail(std::string("invalid type: ") + type_text(*value) + ", expected internally tagged enum PilotPart");
  }
  auto tag = string_member(*value, "type");
  // A missing or non-text tag fails here, before either body is looked at.
  if (!tag) return std::unexpected(tag.error());
  if (*tag == "text") {
    auto text = string_member(*value, "text");
    if (!text) return std::unexpected(text.error());
    return Part{std::move(*text)};
  }
  if (*tag == "call") {
    const Value* call = value->find("call");
    if (call == nullptr) return fail("missing field `call`");
    auto decoded = call_from(*call);
    if (!decoded) return std::unexpected(decoded.error());
    return Part{std::move(*decoded)};
  }
  return fail("unknown variant `" + *tag + "`, expected `text` or `call`");
}

Value encode_part(const Part& part) {
  json::Object object;
  if (const auto* text = std::get_if<std::string>(&part)) {
    object["type"] = "text";
    object["text"] = *text;
  } else {
    object["type"] = "call";
    object["call"] = call_to(std::get<Call>(part));
  }
  return object;
}

// Tries the single text, then the list. Whatever fits neither gets one common message that does
// not say which element was at fault.
std::expected<Stop, json::Error> decode_stop(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  if (const std::string* single = value->as_string()) return Stop{*single};
  if (const json::Array* items = value->as_array()) {
    std::vector<std::string> texts;
    for (const Value& item : *items) {
      // Stopping early leaves `texts` shorter than the input, which the size comparison below
      // detects: ["a", 1, "b"] collects one text out of three and is refused. An empty list
      // compares 0 with 0 and is accepted.
      if (!item.is_string()) break;
      texts.push_back(*item.as_string());
    }
    if (texts.size() == items->size()) return Stop{std::move(texts)};
  }
  return fail("data did not match any variant of untagged enum PilotStop");
}

// A list with one text stays a list, so decoding the output gives back the same alternative.
Value encode_stop(const Stop& stop) {
  if (const auto* single = std::get_if<std::string>(&stop)) return Value(*single);
  json::Array items;
  for (const std::string& text : std::get<std::vector<std::string>>(stop)) items.emplace_back(text);
  return items;
}

std::expected<Choice, json::Error> decode_choice(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  // A text other than the three known ones does not return here; it drops to the common error at
  // the end.
  if (const std::string* mode = value->as_string()) {
    if (*mode == "low") return Choice{Shade::Low};
    if (*mode == "high") return Choice{Shade::High};
    if (*mode == "auto") return Choice{Shade::Auto};
  } else if (value->is_object()) {
    // The detailed error of call_from is discarded in favour of the common message. Its list form
    // is not reached, because only objects get this far.
    if (auto call = call_from(*value)) return Choice{std::move(*call)};
  }
  return fail("data did not match any variant of untagged enum PilotChoice");
}

// Both paths return a value; the std::expected is only the form of the signature.
std::expected<Value, json::Error> encode_choice(const Choice& choice) {
  if (const auto* mode = std::get_if<Shade>(&choice)) {
    // Indexed by the enumerator's value, so the order must be that of Shade: High is 1 and gives
    // "high".
    static constexpr const char* texts[] = {"low", "high", "auto"};
    return Value(texts[static_cast<int>(*mode)]);
  }
  return call_to(std::get<Call>(choice));
}

}  // namespace drova::pilot
