/*
 * Steps through UTF-8 text, encodes and validates it, and sorts code points into the classes the
 * tokenizer tests. The class tests answer ASCII by range checks; beyond it they use utf8proc's
 * general categories, a fixed list for white space, or a regex for word characters. Decoding does
 * not check its input, so text of unknown origin has to pass is_valid_utf8 first.
 */
#include "core/tokens/unicode.h"

#include <utf8proc.h>

#include "core/tokens/regex.h"

namespace drova::tokens {

// `end` must be at least 1, because the index moves back before it is tested. In "a\xC3\xA9" with
// end 3 the loop passes the continuation byte at 2, stops at 1 and yields U+00E9.
char32_t previous_code_point(std::string_view text, std::size_t end, std::size_t* start) {
  std::size_t i = end;
  do { --i; } while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80);
  if (start) *start = i;
  std::size_t j = i;
  return next_code_point(text, j);
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char b = *p;
    if (b < 0x80) { ++p; continue; }
    std::size_t n;
    char32_t cp;
    // C0 and C1 could only begin overlong forms, and F5 upwards would exceed U+10FFFF, so these
    // leads are refused here along with stray continuation bytes.
    if (b >= 0xC2 && b <= 0xDF) { n = 2; cp = b & 0x1F; }
    else if (b >= 0xE0 && b <= 0xEF) { n = 3; cp = b & 0x0F; }
    else if (b >= 0xF0 && b <= 0xF4) { n = 4; cp = b & 0x07; }
    else return false;
    // This has to come before the loop, which reads p[1] to p[n - 1].
    if (static_cast<std::size_t>(end - p) < n) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[k] & 0x3F);
    }
    // Only lengths 3 and 4 need an overlong test here, as the lead byte already ruled it out for
    // 2. E0 80 80 decodes to 0, below 0x800, and is refused.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    p += n;
  }
  return true;
}

bool is_whitespace(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  switch (cp) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

static utf8proc_category_t category(char32_t cp) {
  return static_cast<utf8proc_category_t>(utf8proc_category(static_cast<utf8proc_int32_t>(cp)));
}

bool is_alphanumeric(char32_t cp) {
  // Setting bit 0x20 folds capitals onto small letters: 'A' (0x41) becomes 0x61, while '@' (0x40)
  // becomes 0x60 and stays outside.
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z');
  auto c = category(cp);
  // Relies on utf8proc numbering the letter categories consecutively, and likewise the number
  // categories.
  return (c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_LO) ||
         (c >= UTF8PROC_CATEGORY_ND && c <= UTF8PROC_CATEGORY_NO);
}

bool is_word_character(char32_t cp) {
  if (cp < 0x80) return cp == '_' || is_alphanumeric(cp);
  // Alphabetic is a derived property utf8proc does not expose; PCRE2 knows it.
  static const Regex word = *Regex::compile(R"(^[\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D}])");
  std::string text;
  append_utf8(text, cp);
  bool found = false;
  // The pattern is anchored and the text holds one code point, so a match with a nonzero end means
  // that `cp` itself is in the class.
  word.for_each_match(text, [&](std::size_t, std::size_t e) { found = found || e > 0; });
  return found;
}

bool is_numeric(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  auto c = category(cp);
  return c >= UTF8PROC_CATEGORY_ND && c <= UTF8PROC_CATEGORY_NO;
}

bool is_punctuation(char32_t cp) {
  if (cp < 0x80) {
    // These runs include '$' and '+', which Unicode files under symbols, so the category test
    // alone would miss them.
    return (cp >= 0x21 && cp <= 0x2F) || (cp >= 0x3A && cp <= 0x40) || (cp >= 0x5B && cp <= 0x60) ||
           (cp >= 0x7B && cp <= 0x7E);
  }
  auto c = category(cp);
  return c >= UTF8PROC_CATEGORY_PC && c <= UTF8PROC_CATEGORY_PO;
}

void append_lowercase(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
    return;
  }
  // The one unconditional lower-case mapping to more than one code point.
  if (cp == 0x130) {
    // The bytes CC 87 are U+0307, the combining dot above, which follows a plain 'i'.
    out += "i\xCC\x87";
    return;
  }
  append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
}

}  // namespace drova::tokens
