/*
 * Copies one environment variable out of the process after checking its encoding.
 */
#include "core/provider/env.h"

#include <cstdlib>

#include "core/http/utf8.h"

namespace drova::provider {

std::optional<std::string> read_env(std::string_view name) {
  // getenv needs a zero-terminated string, which a string_view does not promise.
  std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  std::string_view text(value);
  if (!http::scan_utf8(text).ok(text.size())) return std::nullopt;
  return std::string(text);
}

}  // namespace drova::provider
