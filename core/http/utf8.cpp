/*
 * Checks UTF-8 by matching each lead byte against the followers it allows, and builds error text,
 * lossy copies and shortened previews for the same kind of input. scan_utf8 stops at the first
 * problem, and utf8_lossy calls it again on what is left after each replacement. utf8_prefix
 * validates nothing and relies on its input being well formed.
 */
#include "core/http/utf8.h"

#include <cstdint>
#include <cstring>

namespace drova::http {

namespace {

// Length of the sequence a lead byte starts (0: not a lead byte) and the
// range its second byte must fall in.
struct Lead {
  int len;
  unsigned char lo, hi;
};

// The narrowed second-byte ranges catch what length alone can't: E0 and F0 reject overlong forms,
// ED rejects surrogates (ED A0 80 would be U+D800), and F4 stops at U+10FFFF.
Lead lead_of(unsigned char c) {
  if (c < 0x80) return {1, 0, 0};
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

Utf8Scan scan_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // ASCII runs eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    Lead lead = lead_of(c);
    if (lead.len == 0) return {i, 1};
    for (int k = 1; k < lead.len; ++k) {
      // The bytes so far fit, so the input just ran out: E2 82 gives {0, nullopt}, while E2 28
      // fails at k = 1 and gives {0, 1}.
      if (i + k >= n) return {i, std::nullopt};
      unsigned char b = p[i + k];
      bool in_range = k == 1 ? (b >= lead.lo && b <= lead.hi) : (b >= 0x80 && b <= 0xBF);
      // The offending byte is not counted, since it may start a character of its own.
      if (!in_range) return {i, static_cast<std::size_t>(k)};
    }
    i += static_cast<std::size_t>(lead.len);
  }
  return {n, std::nullopt};
}

std::string describe_utf8_error(const Utf8Scan& scan, std::size_t offset) {
  std::size_t at = scan.valid_up_to + offset;
  if (scan.error_len)
    return "invalid utf-8 sequence of " + std::to_string(*scan.error_len) + " bytes from index " + std::to_string(at);
  return "incomplete utf-8 byte sequence from index " + std::to_string(at);
}

std::string utf8_lossy(std::string_view bytes) {
  Utf8Scan s = scan_utf8(bytes);
  if (s.ok(bytes.size())) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  while (!bytes.empty()) {
    s = scan_utf8(bytes);
    out.append(bytes.substr(0, s.valid_up_to));
    if (s.ok(bytes.size())) break;
    out.append("\xEF\xBF\xBD");
    // A cut-off tail has no error length, so all of it becomes one U+FFFD and the loop ends.
    std::size_t skip = s.error_len ? *s.error_len : bytes.size() - s.valid_up_to;
    bytes.remove_prefix(s.valid_up_to + skip);
  }
  return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] is the first byte left out, in bounds because the text is longer than max_bytes.
  std::size_t end = max_bytes;
  // Step back over continuation bytes to the start of the cut character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace drova::http
