/*
 * Turns base64 text into bytes through a 256-entry reverse table built at compile time. Full
 * groups of four are decoded first in a plain loop; the last group has its own, since padding and
 * unused bits are allowed only there. The first error ends the call, so partly decoded bytes are
 * never returned.
 */
#include "core/client/base64.h"

#include <array>
#include <cstdint>
#include <string>

namespace drova::client {

namespace {

constexpr std::uint8_t kInvalid = 0xff;
constexpr unsigned char kPad = '=';

// Valid entries run from 0 to 63, so 0xff can mark every other byte, '=' included.
constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  t.fill(kInvalid);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return t;
}
constexpr std::array<std::uint8_t, 256> kTable = make_table();

std::string invalid_symbol(unsigned char byte, std::size_t offset) {
  return "Invalid symbol " + std::to_string(static_cast<unsigned>(byte)) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  const std::size_t n = text.size();
  const auto byte_at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // A stray last byte (a trailing line feed, say) is named before anything else.
  if (n % 4 == 1 && byte_at(n - 1) != kPad && kTable[byte_at(n - 1)] == kInvalid)
    return std::unexpected(invalid_symbol(byte_at(n - 1), n - 1));

  std::string out;
  out.reserve((n + 3) / 4 * 3);
  // Every group but the last holds four data characters.
  const std::size_t last_group = n == 0 ? 0 : (n - 1) / 4 * 4;
  // '=' is invalid in the table, so padding in an early group fails here: "TQ==TQ==" reports
  // symbol 61 at offset 2.
  for (std::size_t g = 0; g < last_group; g += 4) {
    std::uint32_t bits = 0;
    for (std::size_t i = g; i < g + 4; ++i) {
      std::uint8_t v = kTable[byte_at(i)];
      if (v == kInvalid) return std::unexpected(invalid_symbol(byte_at(i), i));
      bits = bits << 6 | v;
    }
    out.push_back(static_cast<char>(bits >> 16));
    out.push_back(static_cast<char>(bits >> 8 & 0xff));
    out.push_back(static_cast<char>(bits & 0xff));
  }

  std::uint32_t bits = 0;
  std::size_t symbols = 0;
  std::size_t padding = 0;
  std::size_t first_pad = 0;
  unsigned char last_symbol = 0;
  for (std::size_t i = last_group; i < n; ++i) {
    const std::size_t index = i - last_group;
    const unsigned char b = byte_at(i);
    if (b == kPad) {
      // One symbol carries 6 bits, less than a byte, so padding can start no earlier than index 2:
      // "A===" fails at offset 1.
      if (index < 2) return std::unexpected(invalid_symbol(kPad, last_group + (padding > 0 ? first_pad : index)));
      if (padding == 0) first_pad = index;
      ++padding;
      continue;
    }
    // Data after padding is blamed on the first pad: "TQ=A" reports symbol 61 at offset 2.
    if (padding > 0) return std::unexpected(invalid_symbol(kPad, last_group + first_pad));
    const std::uint8_t v = kTable[b];
    if (v == kInvalid) return std::unexpected(invalid_symbol(b, i));
    bits = bits << 6 | v;
    last_symbol = b;
    ++symbols;
  }
  if (symbols == 1) return std::unexpected("Invalid input length: " + std::to_string(n));
  if ((symbols + padding) % 4 != 0) return std::unexpected(std::string("Invalid padding"));
  // Only empty text gets here without symbols.
  if (symbols == 0) return out;

  // "TWE=" has 3 symbols, 18 bits: 2 data bytes and 2 spare zero bits. "TWF=" has 01 in the spare
  // bits and is rejected.
  const std::size_t data_bytes = symbols * 6 / 8;
  const std::size_t spare_bits = symbols * 6 - data_bytes * 8;
  if ((bits & ((1u << spare_bits) - 1)) != 0)
    return std::unexpected("Invalid last symbol " + std::to_string(static_cast<unsigned>(last_symbol)) + ", offset " +
                           std::to_string(last_group + symbols - 1) + ".");
  bits >>= spare_bits;
  for (std::size_t k = data_bytes; k > 0; --k) out.push_back(static_cast<char>(bits >> (8 * (k - 1)) & 0xff));
  return out;
}

}  // namespace drova::client
