// Pilot records and their class declarations for the binding-layer tests.
//
// They stand in for the module's real classes, which come with the records:
// one record with a field of every kind, a record with bare required
// parameters and `from_json`, one with `default()`, two enumerations and three
// unions (tagged, untagged, typed). The decoders read a parsed json::Value and
// keep to the error texts of the real decoders closely enough for the frame's
// tests; they are not the real codec.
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
#include "core/json/value.h"

namespace drova::pilot {

enum class Shade : std::uint8_t { Low, High, Auto };
enum class Kind : std::uint8_t { Function };

struct Call {
  std::string name;
  std::string arguments;
};

using Part = std::variant<std::string, Call>;                     // tagged on "type": text, call
using Stop = std::variant<std::string, std::vector<std::string>>;  // untagged: single, multiple
struct Choice : std::variant<Shade, Call> {  // untagged: mode, specific
  using variant::variant;
};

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

struct Limits {
  double limit = 5.0;
  Shade shade = Shade::High;
};

std::expected<Call, json::Error> decode_call(std::string_view text);
std::expected<Part, json::Error> decode_part(std::string_view text);
std::expected<Stop, json::Error> decode_stop(std::string_view text);
std::expected<Choice, json::Error> decode_choice(std::string_view text);
json::Value encode_part(const Part& part);
json::Value encode_stop(const Stop& stop);
std::expected<json::Value, json::Error> encode_choice(const Choice& choice);

}  // namespace drova::pilot

namespace drova::pyapi {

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

template <>
struct PyClass<pilot::Call> : Record<pilot::Call> {
  static constexpr const char* name = "PilotCall";
  static constexpr auto fields = std::tuple{
      field(&pilot::Call::name, "name", "The function to call.").required(),
      field(&pilot::Call::arguments, "arguments", "Its arguments as JSON text.").required(),
  };
  static constexpr auto from_json = &pilot::decode_call;
  // A method and a special method of the class's own.
  static std::span<const PyMethodDef> methods();
  static std::span<const PyType_Slot> slots();
};

template <>
struct PyClass<pilot::Limits> : Record<pilot::Limits> {
  static constexpr const char* name = "PilotLimits";
  static constexpr auto fields = std::tuple{
      field(&pilot::Limits::limit, "limit", "The limit."),
      field(&pilot::Limits::shade, "shade", "How it is enforced."),
  };
  static pilot::Limits initial_value() { return pilot::Limits{5.0, pilot::Shade::Auto}; }
  static pilot::Limits default_value() { return pilot::Limits{2.5, pilot::Shade::Low}; }
};

template <>
struct PyClass<pilot::Part> : Union<pilot::Part> {
  static constexpr const char* name = "PilotPart";
  static constexpr auto decode = &pilot::decode_part;
  static constexpr auto encode = &pilot::encode_part;
  static constexpr auto getters = std::tuple{json_tagged("text"), json_tagged("call"), tag("type")};
};

template <>
struct PyClass<pilot::Stop> : Union<pilot::Stop> {
  static constexpr const char* name = "PilotStop";
  // Any callable taking the text will do, say a decoder with a defaulted
  // second parameter wrapped in a lambda.
  static constexpr auto decode = [](std::string_view text) { return pilot::decode_stop(text); };
  static constexpr auto encode = &pilot::encode_stop;
  static constexpr auto getters = std::tuple{untagged<0>("single"), untagged<1>("multiple")};
};

template <>
struct PyClass<pilot::Choice> : Union<pilot::Choice> {
  static constexpr const char* name = "PilotChoice";
  static constexpr auto decode = &pilot::decode_choice;
  static constexpr auto encode = &pilot::encode_choice;
  static constexpr auto getters = std::tuple{typed<0>("mode"), typed<1>("specific")};
};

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
