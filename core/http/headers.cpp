/*
 * Checks header names and values byte by byte and finds names in a header list, using ASCII rules
 * written out by hand so that no result depends on the locale.
 */
#include "core/http/headers.h"

namespace drova::http {

namespace {

bool is_tchar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

unsigned char ascii_lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

}  // namespace

bool is_valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!is_tchar(c)) return false;
  return true;
}

bool is_valid_header_value(std::string_view value) {
  // The unsigned type matters: as a signed char, a byte from 0x80 up would be negative and fail
  // the 0x20 test, whereas here it passes. An empty value passes too.
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

bool header_name_equals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(static_cast<unsigned char>(a[i])) != ascii_lower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name) {
  // The result views the list's own string, so the list must stay alive and unchanged while it is
  // used.
  for (const auto& [n, v] : headers)
    if (header_name_equals(n, name)) return std::string_view(v);
  return std::nullopt;
}

}  // namespace drova::http
