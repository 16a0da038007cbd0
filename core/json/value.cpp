/*
 * Holds a JSON value's typed access, lookup and equality, and converts values to and from text.
 * Parsing is recursive descent: parse drives read_value over a Reader, which keeps the position
 * and the error, while nested arrays and objects recurse into read_value. Writing mirrors this,
 * with write recursing through containers and appending to one caller-supplied string. Integers
 * may be held as unsigned or signed, so the integer accessors and equality bridge the two forms.
 */
#include "core/json/value.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/json/reader.h"
#include "core/json/value_reader.h"

namespace drova::json {

std::optional<bool> Value::as_bool() const {
  if (auto* b = std::get_if<bool>(&data_)) return *b;
  return std::nullopt;
}

// A signed value converts when it is not negative. A double never converts, so 3.0 yields nullopt.
std::optional<std::uint64_t> Value::as_u64() const {
  if (auto* u = std::get_if<std::uint64_t>(&data_)) return *u;
  if (auto* i = std::get_if<std::int64_t>(&data_); i && *i >= 0) return static_cast<std::uint64_t>(*i);
  return std::nullopt;
}

std::optional<std::int64_t> Value::as_i64() const {
  if (auto* i = std::get_if<std::int64_t>(&data_)) return *i;
  // The bound is checked in unsigned arithmetic before the cast: 2^63 - 1 passes, while 2^63
  // yields nullopt instead of turning negative.
  if (auto* u = std::get_if<std::uint64_t>(&data_);
      u && *u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(*u);
  }
  return std::nullopt;
}

// Accepts all three numeric forms, but integers beyond 2^53 in magnitude may be rounded.
std::optional<double> Value::as_f64() const {
  switch (type()) {
    case Type::U64: return static_cast<double>(std::get<std::uint64_t>(data_));
    case Type::I64: return static_cast<double>(std::get<std::int64_t>(data_));
    case Type::F64: return std::get<double>(data_);
    default: return std::nullopt;
  }
}

const Value* Value::find(std::string_view key) const {
  const Object* o = as_object();
  if (o == nullptr) return nullptr;
  auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

Value* Value::find(std::string_view key) {
  // The const_cast only gives back the mutability that this already had, which keeps the lookup
  // logic in one place.
  return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

Value& Value::operator[](std::string_view key) {
  // Whatever a non-object held, arrays included, is discarded here. A missing key is then inserted
  // with a default Value, so use find to look without changing anything.
  if (!is_object()) data_ = Object{};
  Object& o = std::get<Object>(data_);
  auto it = o.find(key);
  if (it == o.end()) it = o.emplace(std::string(key), Value{}).first;
  return it->second;
}

namespace {

// An array index token: digits without a leading zero (except "0" itself).
std::optional<std::size_t> pointer_index(std::string_view token) {
  // Rejecting leading zeros gives each index a single spelling: "0" and "10" pass, "01" does not.
  if (token.empty() || (token.size() > 1 && token[0] == '0')) return std::nullopt;
  std::size_t n = 0;
  auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), n);
  // The error code catches overflow and tokens that do not start with a digit, such as "-1"; the
  // end check catches trailing text, as in "12x".
  if (ec != std::errc() || p != token.data() + token.size()) return std::nullopt;
  return n;
}

}  // namespace

// Walks one token per loop: "/a/0" takes member a, then element 0. An empty pointer means this
// value itself, whereas "/" has one empty token and looks up the empty key. Any step that can't be
// resolved gives nullptr.
const Value* Value::pointer(std::string_view ptr) const {
  if (ptr.empty()) return this;
  if (ptr[0] != '/') return nullptr;
  const Value* at = this;
  std::string token;
  std::size_t i = 1;
  for (;;) {
    std::size_t slash = ptr.find('/', i);
    std::string_view raw = ptr.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
    token.clear();
    for (std::size_t k = 0; k < raw.size(); ++k) {
      // Both escapes are decoded in a single left-to-right pass, so "~01" becomes "~1" and is not
      // decoded again into "/". A "~" followed by anything else is kept as it stands.
      if (raw[k] == '~' && k + 1 < raw.size() && raw[k + 1] == '1') {
        token += '/';
        ++k;
      } else if (raw[k] == '~' && k + 1 < raw.size() && raw[k + 1] == '0') {
        token += '~';
        ++k;
      } else {
        token += raw[k];
      }
    }
    // The container decides how a token is read: "0" is a key in an object but an index in an
    // array.
    if (const Object* o = at->as_object()) {
      auto it = o->find(token);
      if (it == o->end()) return nullptr;
      at = &it->second;
    } else if (const Array* a = at->as_array()) {
      auto index = pointer_index(token);
      if (!index || *index >= a->size()) return nullptr;
      at = &(*a)[*index];
    } else {
      return nullptr;
    }
    if (slash == std::string_view::npos) return at;
    i = slash + 1;
  }
}

Value* Value::pointer(std::string_view ptr) {
  return const_cast<Value*>(static_cast<const Value*>(this)->pointer(ptr));
}

bool Value::operator==(const Value& other) const {
  const Type a = type();
  const Type b = other.type();
  // A negative signed value gives nullopt from as_u64, which equals no number, so -1 can't match a
  // large unsigned value. Integers and doubles are not bridged: 1 and 1.0 compare unequal.
  if (a == Type::U64 && b == Type::I64) return other.as_u64() == std::get<std::uint64_t>(data_);
  if (a == Type::I64 && b == Type::U64) return as_u64() == std::get<std::uint64_t>(other.data_);
  if (a != b) return false;
  switch (a) {
    case Type::Null: return true;
    case Type::Bool: return std::get<bool>(data_) == std::get<bool>(other.data_);
    case Type::U64: return std::get<std::uint64_t>(data_) == std::get<std::uint64_t>(other.data_);
    case Type::I64: return std::get<std::int64_t>(data_) == std::get<std::int64_t>(other.data_);
    case Type::F64: return std::get<double>(data_) == std::get<double>(other.data_);
    case Type::String: return std::get<std::string>(data_) == std::get<std::string>(other.data_);
    case Type::Array: return std::get<Array>(data_) == std::get<Array>(other.data_);
    case Type::Object: return std::get<Object>(data_) == std::get<Object>(other.data_);
  }
  return false;
}

// --- Parsing -----------------------------------------------------------------

bool read_value(Reader& r, Value& out) {
  // Peeking leaves the first character in place, so the branches that need it consumed call bump,
  // while a number is read from its first digit or sign. On false the error stays in the reader,
  // and out may already have been overwritten.
  int c = r.peek();
  switch (c) {
    case Reader::kEnd:
      return r.fail_peek("EOF while parsing a value");
    case 'n':
      r.bump();
      out = nullptr;
      return r.ident("ull");
    case 't':
      r.bump();
      out = true;
      return r.ident("rue");
    case 'f':
      r.bump();
      out = false;
      return r.ident("alse");
    case '"': {
      r.bump();
      std::string_view s;
      if (!r.string(s)) return false;
      out = Value(std::string(s));
      return true;
    }
    case '[': {
      // Each successful enter is paired with leave once the closing bracket is reached. The early
      // returns skip leave because a failure ends the whole parse.
      if (!r.enter()) return false;
      r.bump();
      Array items;
      bool first = true;
      bool more = false;
      for (;;) {
        if (!r.seq_next(first, more)) return false;
        if (!more) break;
        // The element is added first and filled in place. The recursive call builds its own
        // containers, so the reference to items.back() stays valid throughout.
        items.emplace_back();
        if (!read_value(r, items.back())) return false;
      }
      r.leave();
      if (!r.end_seq()) return false;
      out = Value(std::move(items));
      return true;
    }
    case '{': {
      if (!r.enter()) return false;
      r.bump();
      Object members;
      bool first = true;
      bool more = false;
      for (;;) {
        if (!r.map_next(first, more)) return false;
        if (!more) break;
        std::string_view key;
        if (!r.key(key)) return false;
        // The key is copied into the map before the reader moves on to the colon and the value.
        auto [it, inserted] = members.try_emplace(std::string(key));
        if (!inserted) it->second = Value{};  // the last occurrence wins
        if (!r.colon()) return false;
        if (!read_value(r, it->second)) return false;
      }
      r.leave();
      if (!r.end_map()) return false;
      out = Value(std::move(members));
      return true;
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!r.number(n)) return false;
        switch (n.kind) {
          case Number::Kind::U64: out = n.u; break;
          case Number::Kind::I64: out = Value::from_i64(n.i); break;
          case Number::Kind::F64: out = n.f; break;
        }
        return true;
      }
      return r.fail_peek("expected value");
  }
}

std::expected<Value, Error> parse(std::string_view text) {
  Reader r(text);
  Value out;
  // finish runs only after a complete value has been read; a failure in either step is reported
  // through the same reader.
  if (!read_value(r, out) || !r.finish()) return std::unexpected(r.take_error());
  return out;
}

// --- Writing -----------------------------------------------------------------

void append_f64(std::string& out, double value) {
  // JSON has no spelling for infinity or NaN, so they become null and do not read back as numbers.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Shortest round-trip digits in scientific form ("1.2345e+17"), then laid
  // out: plain decimal with a fraction for 1e-5 <= |x| < 1e16, else d.ddde<N>.
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  bool negative = sci[0] == '-';
  if (negative) sci.remove_prefix(1);
  std::size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // from_chars accepts a leading minus but not a plus, so "+17" must lose its sign first.
  if (exp_text[0] == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  // A double's shortest round-trip form has at most 17 significant digits, so they fit.
  char digits[24];
  std::size_t n = 0;
  for (char c : mantissa) {
    if (c != '.') digits[n++] = c;
  }
  if (negative) out += '-';
  if (exponent >= -5 && exponent < 16) {
    if (exponent >= 0) {
      const auto int_len = static_cast<std::size_t>(exponent) + 1;
      // With 1.5e+03 the digits are "15" and int_len is 4, giving "1500.0". With 1.2345e+03 the
      // point falls inside the digits, giving "1234.5".
      if (n <= int_len) {
        out.append(digits, n);
        out.append(int_len - n, '0');
        out += ".0";
      } else {
        out.append(digits, int_len);
        out += '.';
        out.append(digits + int_len, n - int_len);
      }
    } else {
      // For 1.5e-05, four zeros precede the digits, giving "0.000015".
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out.append(digits, n);
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits + 1, n - 1);
  }
  out += 'e';
  char ebuf[8];
  auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, exponent);
  out.append(ebuf, er.ptr);
}

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Without the unsigned cast, UTF-8 bytes from 0x80 up could be negative and be mistaken for
    // control characters. As it is, they are copied unchanged.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Copies the pending run of ordinary characters in one go, then restarts the run just past the
    // escaped one. The append after the loop writes the last run.
    out.append(text.data() + plain_start, i - plain_start);
    plain_start = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.data() + plain_start, text.size() - plain_start);
  out += '"';
}

// Appends compact JSON without clearing out. The accessors are dereferenced unchecked because the
// switch on type() has already established which form is held.
void write(const Value& value, std::string& out) {
  switch (value.type()) {
    case Value::Type::Null: out += "null"; return;
    case Value::Type::Bool: out += *value.as_bool() ? "true" : "false"; return;
    case Value::Type::U64: {
      // Twenty characters hold the longest 64-bit integer, signed or unsigned, so to_chars can't
      // run out of room.
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, *value.as_u64());
      out.append(buf, r.ptr);
      return;
    }
    case Value::Type::I64: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, *value.as_i64());
      out.append(buf, r.ptr);
      return;
    }
    case Value::Type::F64: append_f64(out, *value.as_f64()); return;
    case Value::Type::String: append_quoted(out, *value.as_string()); return;
    case Value::Type::Array: {
      out += '[';
      bool first = true;
      for (const Value& v : *value.as_array()) {
        if (!first) out += ',';
        first = false;
        write(v, out);
      }
      out += ']';
      return;
    }
    case Value::Type::Object: {
      out += '{';
      bool first = true;
      for (const auto& [k, v] : *value.as_object()) {
        if (!first) out += ',';
        first = false;
        append_quoted(out, k);
        out += ':';
        write(v, out);
      }
      out += '}';
      return;
    }
  }
}

std::string to_string(const Value& value) {
  std::string out;
  write(value, out);
  return out;
}

}  // namespace drova::json
