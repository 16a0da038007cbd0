// Pilot records and their class declarations for the binding-layer tests.
//
// They stand in for the module's real classes, which come with the records:
// one record with a field of every kind, a record with bare required
// parameters and `from_json`, one with `default()`, two enumerations and three
// unions (tagged, untagged, typed). Their JSON forms are declared on the
// record machinery, so from_json and the unions use the library's own codec.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "bindings/pyapi/classes.h"
#include "core/json/record.h"

namespace drova::pilot {

// Shade's values run from Low at 0 to Auto at 2, and encode_choice in pilot_codec.cpp indexes its
// table of texts with them. A reordering or a new enumerator has to be carried over to that table,
// to json_enum below and to PyClass<Shade>::variants.
enum class Shade : std::uint8_t { Low, High, Auto };
// The pointer parameter has no name and is never read: it only carries the type, so that overload
// lookup finds this declaration through the enum's namespace. The other json_* functions here work
// the same way.
constexpr auto json_enum(const Shade*) {
  return json::enumeration<Shade>({{Shade::Low, "low"}, {Shade::High, "high"}, {Shade::Auto, "auto"}});
}

enum class Kind : std::uint8_t { Function };
constexpr auto json_enum(const Kind*) { return json::enumeration<Kind>({{Kind::Function, "function"}}); }

// Also the request and result type of the pilot client: its tasks in pilot_client.cpp read `name`
// as the outcome to produce and `arguments` as a wait in seconds or a stream script.
struct Call {
  std::string name;
  std::string arguments;
};
// The JSON keys are spelled apart from the Python field names in PyClass<Call>, so renaming one
// side leaves the other as it was.
constexpr auto json_record(const Call*) {
  return json::record<Call>("PilotCall", json::field(&Call::name, "name"), json::field(&Call::arguments, "arguments"));
}

// Tagged on "type": {"type": "text", "text": ...} or {"type": "call", "call": {...}}.
struct TextPart {
  std::string text;
};
constexpr auto json_record(const TextPart*) {
  return json::record<TextPart>("PilotPart::Text", json::field(&TextPart::text, "text")).variant();
}
struct CallPart {
  Call call;
};
constexpr auto json_record(const CallPart*) {
  return json::record<CallPart>("PilotPart::Call", json::field(&CallPart::call, "call")).variant();
}
using Part = std::variant<TextPart, CallPart>;
// The tag texts stand in the order of the alternatives: "text" for TextPart at index 0, "call" for
// CallPart at index 1. Swapping the alternatives without the texts would pair each tag with the
// wrong body.
constexpr auto json_union(const Part*) { return json::tagged<Part>("PilotPart", "type", {"text", "call"}); }

// Untagged: one text or a list of texts (a struct, so that the declaration is
// found in this namespace).
struct Stop : std::variant<std::string, std::vector<std::string>> {
  using variant::variant;
};
// The JSON carries no tag, so its shape alone tells the alternatives apart: "a" is the single
// text, ["a", "b"] the list.
constexpr auto json_union(const Stop*) { return json::untagged<Stop>("PilotStop"); }

// Untagged, with an enum variant; a struct so that it is a type of its own.
struct Choice : std::variant<Shade, Call> {
  using variant::variant;
};
// A JSON text such as "low" can only be a Shade and an object can only be a Call, so the two
// alternatives do not overlap.
constexpr auto json_union(const Choice*) { return json::untagged<Choice>("PilotChoice"); }

// Members without an initializer start empty: no text, no elements, or nullopt for the optionals.
// `shade` starts at Auto, which is not the enum's zero value. A new member also needs its own line
// in PyClass<Everything>::fields, which lists the members in this order.
struct Everything {
  std::string text;
  std::optional<std::string> maybe_text;
  std::uint32_t small = 0;
  std::optional<std::uint32_t> maybe_small;
  std::optional<std::int64_t> seed;
  std::uint64_t big = 0;
  std::optional<std::uint64_t> maybe_big;
  double ratio = 0.0;
  std::optional<double> maybe_ratio;
  bool flag = false;
  std::optional<bool> maybe_flag;
  std::vector<std::string> words;
  std::optional<std::vector<std::string>> maybe_words;
  std::vector<double> floats;
  std::optional<std::vector<std::uint32_t>> pages;
  std::map<std::string, double> weights;
  std::optional<std::unordered_map<std::string, std::string>> labels;
  Shade shade = Shade::Auto;
  std::optional<Shade> maybe_shade;
  Kind type = Kind::Function;
  Call call;
  std::optional<Call> maybe_call;
  std::optional<Part> part;
  std::vector<Call> calls;
  std::optional<std::vector<Stop>> stops;
};

// These initializers apply to a plain Limits{}. PyClass<Limits> spells out both of its values in
// full and so does not follow a change made here.
struct Limits {
  double limit = 5.0;
  Shade shade = Shade::High;
};

}  // namespace drova::pilot

namespace drova::pyapi {

// Each entry pairs an upper-case name with a text. The texts repeat those of json_enum(const
// Shade*), and the entries keep the order of the enumerators.
template <>
struct PyClass<pilot::Shade> : Enum<pilot::Shade> {
  static constexpr const char* name = "PilotShade";
  static constexpr EnumVariant variants[] = {{"LOW", "low"}, {"HIGH", "high"}, {"AUTO", "auto"}};
};

template <>
struct PyClass<pilot::Kind> : Enum<pilot::Kind> {
  static constexpr const char* name = "PilotKind";
  static constexpr EnumVariant variants[] = {{"FUNCTION", "function"}};
};

// Both fields are marked required(), unlike those of PilotLimits and PilotEverything, so neither
// has a default to fall back on.
template <>
struct PyClass<pilot::Call> : Record<pilot::Call> {
  static constexpr const char* name = "PilotCall";
  static constexpr auto fields = std::tuple{
      field(&pilot::Call::name, "name", "The function to call.").required(),
      field(&pilot::Call::arguments, "arguments", "Its arguments as JSON text.").required(),
  };
  // The lambda only fixes the record type; what JSON it accepts is settled by json_record(const
  // Call*). It captures nothing, which lets it be a constexpr member.
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<pilot::Call>(text); };
  // A method and a special method of the class's own.
  static std::span<const PyMethodDef> methods();
  // A span does not own what it points to, so the table returned here must have static storage, as
  // the one in PyClass<Holder>::methods() has.
  static std::span<const PyType_Slot> slots();
};

template <>
struct PyClass<pilot::Limits> : Record<pilot::Limits> {
  static constexpr const char* name = "PilotLimits";
  static constexpr auto fields = std::tuple{
      field(&pilot::Limits::limit, "limit", "The limit."),
      field(&pilot::Limits::shade, "shade", "How it is enforced."),
  };
  // Agrees with Limits{} on the limit of 5.0 but not on the shade, which is Auto here and High
  // there.
  static pilot::Limits initial_value() { return pilot::Limits{5.0, pilot::Shade::Auto}; }
  // Differs from initial_value() in both fields, 2.5 against 5.0 and Low against Auto, so a value
  // shows which of the two functions it came from.
  static pilot::Limits default_value() { return pilot::Limits{2.5, pilot::Shade::Low}; }
};

// The strings given to json_tagged and tag repeat the tag values and the tag key of
// json_union(const Part*) and must change together with them.
template <>
struct PyClass<pilot::Part> : Union<pilot::Part> {
  static constexpr const char* name = "PilotPart";
  static constexpr auto decode = [](std::string_view text) { return json::decode_text<pilot::Part>(text); };
  // A pointer to the instantiated template is enough here, because encoding needs nothing but the
  // value; PyClass<Choice> shows the form with a lambda.
  static constexpr auto encode = &json::encode<pilot::Part>;
  static constexpr auto getters = std::tuple{json_tagged("text"), json_tagged("call"), tag("type")};
};

// The getter indices count the alternatives of the variant that Stop derives from: 0 is the single
// text, 1 the list. Reordering that base would swap what the two names refer to.
template <>
struct PyClass<pilot::Stop> : Union<pilot::Stop> {
  static constexpr const char* name = "PilotStop";
  static constexpr auto decode = [](std::string_view text) { return json::decode_text<pilot::Stop>(text); };
  static constexpr auto encode = &json::encode<pilot::Stop>;
  static constexpr auto getters = std::tuple{untagged<0>("single"), untagged<1>("multiple")};
};

// Index 0 is the Shade and index 1 the Call, so "mode" belongs to the enum and "specific" to the
// record.
template <>
struct PyClass<pilot::Choice> : Union<pilot::Choice> {
  static constexpr const char* name = "PilotChoice";
  static constexpr auto decode = [](std::string_view text) { return json::decode_text<pilot::Choice>(text); };
  // An encoder may also report failure.
  static constexpr auto encode = [](const pilot::Choice& choice) -> std::expected<json::Value, json::Error> {
    // The declared return type turns the outcome of json::encode into a std::expected; without it
    // the lambda would return whatever json::encode returns.
    return json::encode(choice);
  };
  static constexpr auto getters = std::tuple{typed<0>("mode"), typed<1>("specific")};
};

// No field is marked required(), and the class declares no from_json. A null description stands
// for a field without one. `type` is the one field with read_as, so it is read as `kind_type`
// while it keeps "type" as its declared name.
template <>
struct PyClass<pilot::Everything> : Record<pilot::Everything> {
  using E = pilot::Everything;
  static constexpr const char* name = "PilotEverything";
  static constexpr auto fields = std::tuple{
      field(&E::text, "text", "A text."),
      field(&E::maybe_text, "maybe_text", "An optional text."),
      field(&E::small, "small", "An unsigned 32-bit integer."),
      field(&E::maybe_small, "maybe_small", nullptr),
      field(&E::seed, "seed", "A signed 64-bit integer."),
      field(&E::big, "big", "An unsigned 64-bit integer."),
      field(&E::maybe_big, "maybe_big", nullptr),
      field(&E::ratio, "ratio", "A float."),
      field(&E::maybe_ratio, "maybe_ratio", nullptr),
      field(&E::flag, "flag", "A boolean."),
      field(&E::maybe_flag, "maybe_flag", nullptr),
      field(&E::words, "words", "A list of texts."),
      field(&E::maybe_words, "maybe_words", nullptr),
      field(&E::floats, "floats", "A list of floats."),
      field(&E::pages, "pages", "An optional list of page numbers."),
      field(&E::weights, "weights", "A map from text to float."),
      field(&E::labels, "labels", "An optional map from text to text."),
      field(&E::shade, "shade", "An enum value."),
      field(&E::maybe_shade, "maybe_shade", nullptr),
      field(&E::type, "type", "An enum read under another name.").read_as("kind_type"),
      field(&E::call, "call", "A nested record."),
      field(&E::maybe_call, "maybe_call", nullptr),
      field(&E::part, "part", "A union value."),
      field(&E::calls, "calls", "A list of records."),
      field(&E::stops, "stops", "An optional list of unions."),
  };
};

}  // namespace drova::pyapi
