// Private helpers of the file, batch, responses and provider-config decoders:
// the named decoders are thin entry points over the record machinery.
#pragma once

#include <expected>
#include <utility>

#include "core/json/record.h"

namespace drova::model::service_codec {

// One value of T at the reader (class copies keep the reader's position in
// their failures); the caller checks what follows the value.
template <class T>
std::expected<T, json::Error> read_at(json::Reader& r, json::Family family = json::Family::Class) {
  T out{};
  if (!json::read_at<T>(r, out, family)) return std::unexpected(r.take_error());
  return out;
}

// The core copy: a parsed value, failures without a position.
template <class T>
std::expected<T, json::Error> from_value(const json::Value& value) {
  return json::decode_value<T>(value, json::Family::Core);
}

}  // namespace drova::model::service_codec
