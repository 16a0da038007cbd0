// drova::http UTF-8 checks for response text.
//
// `scan_utf8` finds the first ill-formed sequence of a byte run, telling a
// sequence that is wrong apart from one merely cut off at the end (which a
// later piece of a stream may complete). `utf8_lossy` replaces each maximal
// ill-formed subpart with U+FFFD. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace drova::http {

struct Utf8Scan {
  std::size_t valid_up_to = 0;            // bytes before the first bad or cut sequence
  std::optional<std::size_t> error_len;   // length of the bad sequence; none when cut off at the end
  bool ok(std::size_t size) const { return valid_up_to == size; }
};

Utf8Scan scan_utf8(std::string_view bytes);

// "invalid utf-8 sequence of {n} bytes from index {i}" or
// "incomplete utf-8 byte sequence from index {i}", with `offset` added to i.
std::string describe_utf8_error(const Utf8Scan& scan, std::size_t offset = 0);

std::string utf8_lossy(std::string_view bytes);

// The longest prefix of at most `max_bytes` that does not end inside a
// character (for previews of text that is valid UTF-8 so far).
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace drova::http
