// drova::json::Reader: a pull reader over UTF-8 JSON text.
//
// The reader walks one text token by token; callers (the value parser, the
// buffer and the record decoders) drive it. It never allocates per token:
// strings without escapes come back as views into the text, escaped ones as
// views into a scratch buffer that the next string read overwrites.
//
// Failures are sticky: a method that fails returns false and leaves the
// failure in error(), with the position where the reader stopped. Positions
// are computed only when a failure is made: line from 1 (LF ends a line),
// column = bytes of the line up to and including the stop byte.
//
// Nesting of decoded values is limited to 127 levels (enter/leave); skipped
// values have their own bracket stack and no limit. A reader refers to the
// text it was given, which must outlive it. Not thread-safe; one reader per
// text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/error.h"

namespace drova::json {

// A JSON number as read: non-negative integers are u64, negative ones i64, and
// anything with a fraction, an exponent, or beyond both ranges (and -0) is f64.
struct Number {
  enum class Kind : std::uint8_t { U64, I64, F64 };
  Kind kind = Kind::U64;
  union {
    std::uint64_t u;
    std::int64_t i;
    double f;
  };
  Number() : u(0) {}
  static Number of_u64(std::uint64_t v) { Number n; n.kind = Kind::U64; n.u = v; return n; }
  static Number of_i64(std::int64_t v) { Number n; n.kind = Kind::I64; n.i = v; return n; }
  static Number of_f64(double v) { Number n; n.kind = Kind::F64; n.f = v; return n; }
};

class Reader {
 public:
  static constexpr int kMaxDepth = 127;
  static constexpr int kEnd = -1;

  explicit Reader(std::string_view text)
      : begin_(text.data()), pos_(text.data()), end_(text.data() + text.size()) {}

  // A reader keeps a view: a temporary string would dangle.
  explicit Reader(std::string&&) = delete;
  explicit Reader(const char* text) : Reader(std::string_view(text)) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Skips whitespace; returns the next byte (0..255) without consuming it, or
  // kEnd at the end of the text.
  int peek() {
    while (pos_ < end_ && is_space(*pos_)) ++pos_;
    return pos_ < end_ ? static_cast<unsigned char>(*pos_) : kEnd;
  }
  // Consumes one byte (the one peek() returned).
  void bump() { ++pos_; }
  std::size_t offset() const { return static_cast<std::size_t>(pos_ - begin_); }
  std::string_view text() const { return {begin_, static_cast<std::size_t>(end_ - begin_)}; }
  std::string_view rest() const { return {pos_, static_cast<std::size_t>(end_ - pos_)}; }

  // --- Failures -------------------------------------------------------------
  // Each returns false. fail_here reports the position after the last consumed
  // byte; fail_peek the position of the next byte (the one that was peeked).
  bool fail_here(std::string message);
  bool fail_peek(std::string message);
  // Gives a failure without a position the reader's current position.
  void stamp(Error& error) const;
  Error make_error(std::string message, std::size_t index) const;

  const Error& error() const { return error_; }
  Error& error() { return error_; }
  Error take_error() { return std::move(error_); }
  // Replaces the sticky error (used by decoders that raise their own texts).
  void set_error(Error e) { error_ = std::move(e); }

  // --- Tokens ---------------------------------------------------------------
  // Reads the rest of a literal after its first byte was consumed
  // ("ull" for null): a wrong byte is "expected ident", the end of the text
  // "EOF while parsing a value".
  bool ident(std::string_view rest);

  // Reads a number whose first byte ('-' or a digit) was peeked, not consumed.
  bool number(Number& out);

  // Reads a string whose opening quote was consumed. `out` views the text or
  // the scratch buffer (valid until the next string read).
  bool string(std::string_view& out);
  // Checks a string (opening quote consumed) without unescaping or keeping it;
  // lone surrogate escapes and raw bytes are not checked.
  bool skip_string();

  // Skips one whole value of any kind, checking its syntax only.
  bool skip_value();

  // --- Containers -----------------------------------------------------------
  // Depth accounting around the opening bracket (peeked, not yet consumed).
  bool enter() {
    if (--depth_left_ == 0) return fail_peek("recursion limit exceeded");
    return true;
  }
  void leave() { ++depth_left_; }

  // Inside an array after '[' (or after an element): sets `more` when another
  // element follows. `first` is true before the first element and cleared.
  bool seq_next(bool& first, bool& more);
  // Inside an object: sets `more` when a key follows; the key's opening quote
  // is then the next byte (peeked, not consumed).
  bool map_next(bool& first, bool& more);
  // Reads a key (after map_next gave `more`).
  bool key(std::string_view& out) {
    bump();
    return string(out);
  }
  // Reads the ':' after a key.
  bool colon();
  // Closes an array / object whose elements have all been read.
  bool end_seq();
  bool end_map();
  // Only whitespace may follow the top-level value.
  bool finish();

  // Restores the depth counter (after a failure inside nested reading, when the
  // caller goes on with the same reader; only tests and buffering need it).
  int depth_left() const { return depth_left_; }

  // Direct access for the buffer and decoders that scan themselves.
  const char* pos() const { return pos_; }
  void set_pos(const char* p) { pos_ = p; }

 private:
  static bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
  bool escape(std::string& out);
  bool unicode_escape(std::string& out);
  bool hex4(std::uint16_t& out);

  const char* begin_;
  const char* pos_;
  const char* end_;
  int depth_left_ = kMaxDepth + 1;
  std::string scratch_;
  std::string skip_stack_;
  Error error_;
};

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing beyond U+10FFFF).
bool valid_utf8(std::string_view text);

}  // namespace drova::json
