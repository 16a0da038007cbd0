// Strict base64 decoding of upload data (standard alphabet, padding required).
//
// The whole text is decoded as given: no whitespace is skipped, "=" may only
// end the last group, the last group must be padded to four characters, and
// the bits of the last character that carry no data must be zero. Failures
// are described in the words callers see inside their error text. Pure
// function; thread-safe.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace drova::client {

// The decoded bytes, or one of "Invalid symbol {byte}, offset {offset}.",
// "Invalid input length: {length}", "Invalid last symbol {byte}, offset
// {offset}." and "Invalid padding".
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace drova::client
