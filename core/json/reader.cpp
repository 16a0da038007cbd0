/*
 * Turns JSON text into tokens for decoders that pull them one at a time, and checks the syntax of
 * values nobody wants. Every method moves one shared cursor, pos_, and on failure builds a line
 * and column from it. Containers follow a fixed order: seq_next before each array element until it
 * reports no more, then end_seq; for objects map_next, key, colon, the value, and at last end_map.
 * Strings run through a fast scan, fall into the escape helpers only at a backslash, and are
 * checked as UTF-8 once complete. Skipping has its own path, which keeps open brackets in
 * skip_stack_ instead of recursing and never writes scratch_.
 */
#include "core/json/reader.h"

#include <charconv>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace drova::json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes that end the scan of a string: quote, backslash and control
// characters. Non-ASCII bytes are plain here; the finished string is checked
// as UTF-8 in one pass.
constexpr bool kStringStop[256] = {
#define S1(i) ((i) < 0x20 || (i) == '"' || (i) == '\\')
#define S4(i) S1(i), S1(i + 1), S1(i + 2), S1(i + 3)
#define S16(i) S4(i), S4(i + 4), S4(i + 8), S4(i + 12)
#define S64(i) S16(i), S16(i + 16), S16(i + 32), S16(i + 48)
    S64(0), S64(64), S64(128), S64(192)
#undef S64
#undef S16
#undef S4
#undef S1
};

// Advances over plain bytes: stops at the first byte of kStringStop.
inline const char* scan_plain(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  // Full 16-byte blocks only, so a load never reads past end; the shorter tail goes through the
  // table loop below.
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // SSE2 has no unsigned byte comparison, and a signed one would take bytes from 0x80 up for
    // negative and so for control characters. The unsigned maximum with 0x1F equals 0x1F exactly
    // when the byte is at most 0x1F.
    const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(v, control), control);  // v <= 0x1F
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), low);
    const int mask = _mm_movemask_epi8(hit);
    // Bit i stands for byte i, so the lowest set bit is the first stop byte. The count of trailing
    // zeros is undefined for 0, hence the test.
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && !kStringStop[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// Bit i set when byte i of the next 16 is above 0x7F.
inline unsigned high_bits16(const unsigned char* p) {
#if defined(__SSE2__)
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
#else
  unsigned mask = 0;
  for (int i = 0; i < 16; ++i) mask |= static_cast<unsigned>(p[i] >> 7) << i;
  return mask;
#endif
}

// Length of the well-formed UTF-8 sequence at p (lead byte >= 0x80), 0 if
// it is malformed (overlong, surrogate, beyond U+10FFFF, cut short).
inline int utf8_sequence(const unsigned char* p, const unsigned char* end) {
  const unsigned char b = p[0];
  const auto left = end - p;
  auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  if (b < 0xE0) {
    // Starting at 0xC2 rejects stray continuation bytes (0x80 to 0xBF) as well as 0xC0 and 0xC1,
    // which could only begin overlong forms.
    return b >= 0xC2 && left >= 2 && cont(p[1]) ? 2 : 0;
  }
  if (b < 0xF0) {
    if (left < 3 || !cont(p[2])) return 0;
    const unsigned char c = p[1];
    // The second byte carries the range limits: after 0xE0 anything below 0xA0 would be overlong,
    // and after 0xED anything above 0x9F would encode a surrogate.
    const bool ok = b == 0xE0 ? (c >= 0xA0 && c <= 0xBF) : b == 0xED ? (c >= 0x80 && c <= 0x9F) : cont(c);
    return ok ? 3 : 0;
  }
  if (b > 0xF4 || left < 4 || !cont(p[2]) || !cont(p[3])) return 0;
  const unsigned char c = p[1];
  // The same idea for four bytes: after 0xF0 a second byte below 0x90 is overlong, and after 0xF4
  // one above 0x8F lies beyond U+10FFFF.
  const bool ok = b == 0xF0 ? (c >= 0x90 && c <= 0xBF) : b == 0xF4 ? (c >= 0x80 && c <= 0x8F) : cont(c);
  return ok ? 4 : 0;
}

// Appends cp as one to four bytes, six bits per continuation byte. For example 0x20AC becomes E2
// 82 AC. It does not check for surrogates or an upper limit; unicode_escape passes only values
// that are neither.
void push_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  for (;;) {
    // Jump over ASCII to the next byte above 0x7F.
    unsigned mask = 0;
    while (end - p >= 16 && (mask = high_bits16(p)) == 0) p += 16;
    // A nonzero mask means the block loop stopped at a non-ASCII byte, whose index is the lowest
    // set bit. A zero mask means fewer than 16 bytes remain, and they are walked singly.
    if (mask != 0) {
      p += __builtin_ctz(mask);
    } else {
      while (p < end && *p < 0x80) ++p;
      if (p == end) return true;
    }
    const int n = utf8_sequence(p, end);
    if (n == 0) return false;
    p += n;
  }
}

Error Reader::make_error(std::string message, std::size_t index) const {
  std::string_view before(begin_, index);
  std::size_t line_start = 0;
  std::uint32_t line = 1;
  if (auto nl = before.rfind('\n'); nl != std::string_view::npos) {
    line_start = nl + 1;
    for (char c : before.substr(0, line_start)) line += c == '\n';
  }
  return Error{std::move(message), line, static_cast<std::uint32_t>(index - line_start)};
}

bool Reader::fail_here(std::string message) {
  error_ = make_error(std::move(message), offset());
  return false;
}

bool Reader::fail_peek(std::string message) {
  std::size_t len = static_cast<std::size_t>(end_ - begin_);
  // One past the peeked byte, so that the column includes it. At the end of the text there is no
  // such byte, and the index is held at the text length.
  std::size_t index = offset() + 1;
  error_ = make_error(std::move(message), index < len ? index : len);
  return false;
}

void Reader::stamp(Error& error) const {
  // A failure that already has a position keeps it, so an outer caller cannot overwrite the more
  // exact place set further in.
  if (error.has_position()) return;
  Error positioned = make_error(std::move(error.message), offset());
  error = std::move(positioned);
}

bool Reader::ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ == end_) return fail_here("EOF while parsing a value");
    // The wrong byte is consumed before the comparison, so the reported position includes it.
    if (*pos_++ != expected) return fail_here("expected ident");
  }
  return true;
}

// Checks the grammar by hand while collecting what decides the result kind: the integer value,
// whether it overflowed, and whether any digit is nonzero. Only values that need a double are
// converted, from the same span of text. The caller must have peeked a byte, since the first one
// is read without an end check.
bool Reader::number(Number& out) {
  const char* start = pos_;
  bool negative = false;
  if (*pos_ == '-') {
    ++pos_;
    negative = true;
  }
  if (pos_ == end_) return fail_here("EOF while parsing a value");
  const char first = *pos_++;
  std::uint64_t significand = 0;
  bool overflowed = false;   // integer part beyond u64
  bool nonzero = false;      // some significant digit is not 0
  std::int64_t int_digits = 0;
  if (first == '0') {
    // JSON allows no leading zeros, so "01" fails at the 1 instead of reading as 0 followed by
    // other text.
    if (pos_ < end_ && is_digit(*pos_)) return fail_peek("invalid number");
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    nonzero = true;
    int_digits = 1;
    while (pos_ < end_ && is_digit(*pos_)) {
      auto d = static_cast<std::uint64_t>(*pos_ - '0');
      if (!overflowed) {
        // Tests before multiplying, so the sum never wraps. With 1844674407370955161 collected, a
        // next digit of 5 still fits the largest 64-bit value, while 6 lowers the limit to
        // 1844674407370955160 and sets overflowed. Later digits are then only counted.
        if (significand > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
          overflowed = true;
        } else {
          significand = significand * 10 + d;
        }
      }
      ++int_digits;
      ++pos_;
    }
  } else {
    return fail_here("invalid number");
  }

  bool is_float = overflowed;
  std::int64_t leading_fraction_zeros = 0;
  if (pos_ < end_ && *pos_ == '.') {
    ++pos_;
    const char* digits = pos_;
    while (pos_ < end_ && is_digit(*pos_)) {
      if (*pos_ != '0') {
        nonzero = true;
      } else if (!nonzero) {
        // Counts zeros between the point and the first nonzero digit, 3 for 0.00012. A nonzero
        // integer part has already set nonzero, so nothing is counted then.
        ++leading_fraction_zeros;
      }
      ++pos_;
    }
    if (pos_ == digits) {
      return fail_peek(pos_ == end_ ? "EOF while parsing a value" : "invalid number");
    }
    is_float = true;
  }
  std::int64_t exponent = 0;
  if (pos_ < end_ && (*pos_ == 'e' || *pos_ == 'E')) {
    ++pos_;
    bool positive_exp = true;
    if (pos_ < end_ && (*pos_ == '+' || *pos_ == '-')) {
      positive_exp = *pos_ == '+';
      ++pos_;
    }
    if (pos_ == end_) return fail_here("EOF while parsing a value");
    const char e = *pos_++;
    if (!is_digit(e)) return fail_here("invalid number");
    std::int32_t exp = e - '0';
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    while (pos_ < end_ && is_digit(*pos_)) {
      const int d = *pos_++ - '0';
      // Detects that the next digit would pass 2147483647 before computing it: 214748364 followed
      // by 8 is too large, followed by 7 is not.
      if (exp > kMax / 10 || (exp == kMax / 10 && d > kMax % 10)) {
        // An exponent beyond 32 bits: zero for a zero significand or a
        // negative exponent, out of range otherwise.
        if (nonzero && positive_exp) return fail_here("number out of range");
        while (pos_ < end_ && is_digit(*pos_)) ++pos_;
        out = Number::of_f64(negative ? -0.0 : 0.0);
        return true;
      }
      exp = exp * 10 + d;
    }
    exponent = positive_exp ? exp : -static_cast<std::int64_t>(exp);
    is_float = true;
  }

  if (!is_float) {
    if (!negative) {
      out = Number::of_u64(significand);
      return true;
    }
    // An integer cannot hold negative zero, so "-0" becomes a double to keep its sign.
    if (significand == 0) {
      out = Number::of_f64(-0.0);
      return true;
    }
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    // The magnitude 2^63 is valid only as the smallest int64; its positive form does not fit, so
    // it is not produced by negation. Anything larger in magnitude falls through to the double
    // conversion.
    if (significand <= kMinMagnitude) {
      out = Number::of_i64(significand == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                        : -static_cast<std::int64_t>(significand));
      return true;
    }
  }
  // Zero is settled here whatever the exponent, so the magnitude estimate below can count on a
  // nonzero digit.
  if (!nonzero) {
    out = Number::of_f64(negative ? -0.0 : 0.0);
    return true;
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(start, pos_, value);
  if (ec == std::errc::result_out_of_range) {
    // Out of range is either underflow (reads as zero) or overflow (a
    // failure); the decimal magnitude tells them apart.
    std::int64_t magnitude = int_digits > 0 ? int_digits + exponent : exponent - leading_fraction_zeros;
    if (magnitude > 0) return fail_here("number out of range");
    value = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != pos_) {
    return fail_here("invalid number");
  }
  out = Number::of_f64(value);
  return true;
}

bool Reader::hex4(std::uint16_t& out) {
  if (end_ - pos_ < 4) {
    pos_ = end_;
    return fail_here("EOF while parsing a string");
  }
  int value = 0;
  bool ok = true;
  for (int i = 0; i < 4; ++i) {
    int h = hex_value(pos_[i]);
    if (h < 0) ok = false;
    value = value * 16 + (h < 0 ? 0 : h);
  }
  pos_ += 4;
  if (!ok) return fail_here("invalid escape");
  out = static_cast<std::uint16_t>(value);
  return true;
}

bool Reader::unicode_escape(std::string& out) {
  std::uint16_t n = 0;
  if (!hex4(n)) return false;
  if (n >= 0xDC00 && n <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  if (n < 0xD800 || n > 0xDBFF) {
    push_utf8(out, n);
    return true;
  }
  // A leading surrogate needs its trailing half as a second escape.
  if (pos_ == end_) return fail_here("EOF while parsing a string");
  if (*pos_++ != '\\') return fail_here("unexpected end of hex escape");
  if (pos_ == end_) return fail_here("EOF while parsing a string");
  if (*pos_++ != 'u') return fail_here("unexpected end of hex escape");
  std::uint16_t n2 = 0;
  if (!hex4(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  // Each half gives ten bits. For D83D and DE00, 0x3D shifted left by ten is 0xF400, joined with
  // 0x200 it is 0xF600, and adding 0x10000 gives U+1F600.
  push_utf8(out, ((static_cast<std::uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return true;
}

bool Reader::escape(std::string& out) {
  if (pos_ == end_) return fail_here("EOF while parsing a string");
  switch (*pos_++) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': return unicode_escape(out);
    default: return fail_here("invalid escape");
  }
}

// Keeps start at the first byte not yet copied. Without escapes that is the whole string, and out
// views the text directly. At the first backslash scratch_ is cleared, and from then on each plain
// run is appended before the decoded escape, with the last run added at the closing quote.
bool Reader::string(std::string_view& out) {
  const char* start = pos_;
  bool copied = false;
  for (;;) {
    pos_ = scan_plain(pos_, end_);
    if (pos_ == end_) return fail_here("EOF while parsing a string");
    const char c = *pos_;
    if (c == '"') {
      if (copied) {
        scratch_.append(start, pos_);
        // The view is taken after the last append, because growing scratch_ could move its
        // storage.
        out = scratch_;
      } else {
        out = std::string_view(start, static_cast<std::size_t>(pos_ - start));
      }
      ++pos_;
      // The closing quote is already consumed, so bad UTF-8 is reported just after the string and
      // not at the faulty byte.
      if (!valid_utf8(out)) return fail_here("invalid unicode code point");
      return true;
    }
    if (c == '\\') {
      if (!copied) {
        scratch_.clear();
        copied = true;
      }
      scratch_.append(start, pos_);
      ++pos_;
      // The common escapes inline; \u and malformed ones out of line.
      const char e = pos_ < end_ ? *pos_ : 'u';
      const char plain = e == 'n' ? '\n' : e == '"' ? '"' : e == '\\' ? '\\' : e == 't' ? '\t' : e == '/' ? '/' : 0;
      if (plain != 0) {
        scratch_ += plain;
        ++pos_;
      } else if (!escape(scratch_)) {
        return false;
      }
      start = pos_;
      continue;
    }
    ++pos_;
    return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

bool Reader::skip_string() {
  for (;;) {
    pos_ = scan_plain(pos_, end_);
    if (pos_ == end_) return fail_here("EOF while parsing a string");
    const char c = *pos_++;
    if (c == '"') return true;
    if (c == '\\') {
      if (pos_ == end_) return fail_here("EOF while parsing a string");
      switch (*pos_++) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          break;
        case 'u': {
          std::uint16_t ignored = 0;
          // Each escape is checked alone, so a surrogate pair is simply two of them.
          if (!hex4(ignored)) return false;
          break;
        }
        default:
          return fail_here("invalid escape");
      }
      continue;
    }
    return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

namespace {

// Syntax check of a skipped number; the end of the text reads as a NUL byte
// here, so a cut number is "invalid number" rather than an EOF failure.
struct SkipNumber {
  Reader& r;
  // Reads the raw next byte, unlike peek(), which skips whitespace; a space therefore ends the
  // number, and "- 1" is refused.
  int at() { return r.rest().empty() ? 0 : static_cast<unsigned char>(r.rest()[0]); }
  bool digits() {
    bool any = false;
    while (is_digit(static_cast<char>(at()))) {
      r.bump();
      any = true;
    }
    return any;
  }
  bool exponent() {
    r.bump();
    if (at() == '+' || at() == '-') r.bump();
    int c = at();
    // At the end of the text nothing may be consumed, or the cursor would pass the end.
    if (c != 0) r.bump();
    if (!is_digit(static_cast<char>(c))) return r.fail_here("invalid number");
    digits();
    return true;
  }
  bool run() {
    if (at() == '-') r.bump();
    int c = at();
    if (c != 0) r.bump();
    if (c == '0') {
      if (is_digit(static_cast<char>(at()))) return r.fail_peek("invalid number");
    } else if (c >= '1' && c <= '9') {
      digits();
    } else {
      return r.fail_here("invalid number");
    }
    if (at() == '.') {
      r.bump();
      if (!digits()) return r.fail_peek("invalid number");
    }
    if (at() == 'e' || at() == 'E') return exponent();
    return true;
  }
};

}  // namespace

// Each outer round reads one value or opening bracket, then settles what follows it. For
// [1,{"a":2}] the 1 is followed by a comma, so '[' is pushed back; '{' opens a frame above it and
// its key is read; after the 2, '}' and ']' both close in the inner loop, and the empty stack ends
// the skip. Text after the value is left untouched.
bool Reader::skip_value() {
  // Open brackets of the skipped value; `frame` is the innermost one.
  skip_stack_.clear();
  for (;;) {
    int c = peek();
    if (c == kEnd) return fail_peek("EOF while parsing a value");
    char frame = 0;
    switch (c) {
      case 'n': bump(); if (!ident("ull")) return false; break;
      case 't': bump(); if (!ident("rue")) return false; break;
      case 'f': bump(); if (!ident("alse")) return false; break;
      case '"': bump(); if (!skip_string()) return false; break;
      case '[':
      case '{':
        bump();
        frame = static_cast<char>(c);
        break;
      default:
        if (c == '-' || is_digit(static_cast<char>(c))) {
          if (!SkipNumber{*this}.run()) return false;
          break;
        }
        return fail_peek("expected value");
    }
    // False right after an opening bracket, where a first element or the closing bracket may come;
    // true after a finished element, where only a comma or the closing bracket may.
    bool accept_comma = false;
    if (frame == 0) {
      if (skip_stack_.empty()) return true;
      frame = skip_stack_.back();
      skip_stack_.pop_back();
      accept_comma = true;
    }
    for (;;) {
      int d = peek();
      if (d == ',' && accept_comma) {
        bump();
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        bump();
        if (skip_stack_.empty()) return true;
        frame = skip_stack_.back();
        skip_stack_.pop_back();
        // The container just closed is itself a finished element of its parent, so the loop goes
        // on in the parent's frame.
        accept_comma = true;
        continue;
      }
      if (d == kEnd) return fail_peek(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      if (accept_comma) return fail_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      break;
    }
    // Before the next round reads a value, an object needs its key and colon. This also refuses a
    // comma followed by '}', while in an array ",]" fails as "expected value" at the top of the
    // loop.
    if (frame == '{') {
      int d = peek();
      if (d == kEnd) return fail_peek("EOF while parsing an object");
      if (d != '"') return fail_peek("key must be a string");
      bump();
      if (!skip_string()) return false;
      d = peek();
      if (d == kEnd) return fail_peek("EOF while parsing an object");
      if (d != ':') return fail_peek("expected `:`");
      bump();
    }
    // The frame stays on the stack while its next element is read, and is taken off again once
    // that element ends.
    skip_stack_.push_back(frame);
  }
}

bool Reader::seq_next(bool& first, bool& more) {
  int c = peek();
  if (c == kEnd) return fail_peek("EOF while parsing a list");
  // Tested before first, so an empty array ends at once. The bracket is left in place for end_seq
  // to consume.
  if (c == ']') {
    more = false;
    return true;
  }
  if (first) {
    first = false;
    more = true;
    return true;
  }
  if (c != ',') return fail_peek("expected `,` or `]`");
  bump();
  int d = peek();
  // A comma promises another element, so a bracket here is an error and not an end.
  if (d == ']') return fail_peek("trailing comma");
  if (d == kEnd) return fail_peek("EOF while parsing a value");
  more = true;
  return true;
}

bool Reader::map_next(bool& first, bool& more) {
  int c = peek();
  if (c == kEnd) return fail_peek("EOF while parsing an object");
  if (c == '}') {
    more = false;
    return true;
  }
  if (first) {
    first = false;
    // The quote is only checked, because key() consumes it.
    if (c != '"') return fail_peek("key must be a string");
    more = true;
    return true;
  }
  if (c != ',') return fail_peek("expected `,` or `}`");
  bump();
  int d = peek();
  if (d == '"') {
    more = true;
    return true;
  }
  if (d == '}') return fail_peek("trailing comma");
  if (d == kEnd) return fail_peek("EOF while parsing a value");
  return fail_peek("key must be a string");
}

bool Reader::colon() {
  int c = peek();
  if (c == ':') {
    bump();
    return true;
  }
  if (c == kEnd) return fail_peek("EOF while parsing an object");
  return fail_peek("expected `:`");
}

// Also catches surplus elements when a caller stops after a fixed number, as a record's array form
// does: with two fields, [1,2,3] fails here with "trailing characters" at the 3. The comma is
// consumed first to tell that case from a trailing comma.
bool Reader::end_seq() {
  int c = peek();
  if (c == ']') {
    bump();
    return true;
  }
  if (c == kEnd) return fail_peek("EOF while parsing a list");
  if (c == ',') {
    bump();
    if (peek() == ']') return fail_peek("trailing comma");
  }
  return fail_peek("trailing characters");
}

bool Reader::end_map() {
  int c = peek();
  if (c == '}') {
    bump();
    return true;
  }
  if (c == kEnd) return fail_peek("EOF while parsing an object");
  if (c == ',') return fail_peek("trailing comma");
  return fail_peek("trailing characters");
}

// Call once after the top-level value; peek() has already passed over trailing whitespace, so any
// byte left is an error.
bool Reader::finish() {
  if (peek() != kEnd) return fail_peek("trailing characters");
  return true;
}

}  // namespace drova::json
