// Free-JSON fields of records that exist in two forms: the class record keeps
// such a field as text (std::string), the core record as a json::Value. The
// records are templates over that type, declared once; free_json() gives the
// field the text codec in the class form and leaves the value form as it is.
#pragma once

#include <concepts>
#include <optional>
#include <string>

#include "core/json/record.h"

namespace drova::model {

template <class F>
constexpr auto free_json(F f) {
  using M = typename F::Member;
  if constexpr (std::same_as<M, std::string> || std::same_as<M, std::optional<std::string>>) {
    return f.json_text();
  } else {
    return f;
  }
}

// Compact text of a core value, as the Python side shows it (a string keeps
// its quotes).
inline std::string json_text_of(const json::Value& value) { return json::to_string(value); }

// Parses the text of a class record's field; text that is not one JSON value
// (surrounding whitespace allowed) gives empty.
inline std::optional<json::Value> parse_json_text(const std::string& text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace drova::model
