// Entry points shared by the service-record decoders of drova::model.
//
// The class copy of a decoder reads one value at a JSON reader (the reader is
// left after the value; the caller checks what follows); the core copy reads
// an already parsed value and its failures carry no position. Stateless;
// safe from any thread.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "core/json/record.h"

namespace drova::model::detail {

template <class T>
std::expected<T, json::Error> read_class(json::Reader& reader) {
  T out{};
  if (!json::read_at(reader, out, json::Family::Class)) return std::unexpected(reader.take_error());
  return out;
}

template <class T>
std::expected<T, json::Error> read_core(const json::Value& value) {
  return json::decode_value<T>(value, json::Family::Core);
}

}  // namespace drova::model::detail
