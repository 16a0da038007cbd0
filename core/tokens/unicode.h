// drova::tokens unicode helpers: UTF-8 stepping and the character classes the
// tokenizer components test (white space, letters and digits, punctuation,
// lower-casing), with the meanings the tokenizer definitions assume.
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace drova::tokens {

// Length in bytes of the UTF-8 sequence whose lead byte is `lead` (1 for stray bytes).
inline std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Decodes the code point starting at text[i] (which must be valid UTF-8) and advances i.
inline char32_t next_code_point(std::string_view text, std::size_t& i) {
  auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) { ++i; return b; }
  std::size_t n = utf8_length(b);
  char32_t cp = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += n;
  return cp;
}

// Decodes the code point that ends just before text[end].
char32_t previous_code_point(std::string_view text, std::size_t end, std::size_t* start = nullptr);

void append_utf8(std::string& out, char32_t cp);

// True iff `text` is well-formed UTF-8 (no surrogates, no overlongs, at most U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The Unicode White_Space property.
bool is_whitespace(char32_t cp);
// Letters (L*) and numbers (N*), the alphanumeric test of the definitions' word rules.
bool is_alphanumeric(char32_t cp);
// A word character of Unicode regular expressions (\w): alphabetic, marks,
// decimal digits, connector punctuation and the joiners U+200C / U+200D.
bool is_word_character(char32_t cp);
// Numbers of any kind (Nd, Nl, No).
bool is_numeric(char32_t cp);
// ASCII punctuation or any Unicode punctuation category (P*).
bool is_punctuation(char32_t cp);
// Appends the full lower-case mapping of `cp` (one or more code points).
void append_lowercase(std::string& out, char32_t cp);

}  // namespace drova::tokens
