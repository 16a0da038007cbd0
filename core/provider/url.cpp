/*
 * Builds URL text from parts without parsing the whole URL. Encoding works byte by byte, and
 * `encode_path_segment` adds the dot-segment check on top of it; `insert_path` relies on
 * `query_start` to find where the path ends.
 */
#include "core/provider/url.h"

namespace drova::provider {

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

void append_percent_encoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Reading as unsigned char keeps bytes from 0x80 up positive, so the shift below stays within
  // kHex: "é" (C3 A9) becomes "%C3%A9" and "/" becomes "%2F".
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
}

std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_percent_encoded(out, text);
  return out;
}

Result<std::string> encode_path_segment(std::string_view text, std::string_view what) {
  // Dots are unreserved, so encoding alone would let these two through unchanged.
  if (text == "." || text == "..") {
    std::string message(what);
    message.append(" must not be \".\" or \"..\"");
    return std::unexpected(LlmError::bad_request(std::move(message), 400));
  }
  return percent_encode(text);
}

std::size_t query_start(std::string_view url) {
  std::size_t q = url.find_first_of("?#");
  return q == std::string_view::npos ? url.size() : q;
}

std::string insert_path(std::string_view url, std::string_view path) {
  std::size_t q = query_start(url);
  std::string out;
  out.reserve(url.size() + path.size());
  // With no query the second substr is empty and the path simply lands at the end.
  out.append(url.substr(0, q)).append(path).append(url.substr(q));
  return out;
}

}  // namespace drova::provider
