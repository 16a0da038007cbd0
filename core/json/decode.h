// The three roads a decoder reads from, and the codecs of the plain field
// types (strings, integers, f64, bool, optional, list, map, free JSON).
//
// TextIn reads JSON text directly through a Reader (no tree); BufIn reads a
// node of a Buffer (a union's buffered value); ValIn reads a parsed Value.
// Every codec offers `read` for each road and `write` to a Value; record.h
// builds records, enums and unions on top of them. The roads differ only in
// where failures get positions and in a few accepted forms, as each codec
// states. Failures: text failures live in the Reader (sticky); tree failures
// in the Error the source points at. None of this keeps state between calls.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/json/buffer.h"
#include "core/json/error.h"
#include "core/json/reader.h"
#include "core/json/value.h"
#include "core/json/value_reader.h"

namespace drova::json {

// Which family of decoders is reading: the Python classes' (Class) or the
// client's (Core). Declarations may differ by family (core defaults, catch-all
// enum variants).
enum class Family : std::uint8_t { Class, Core };

struct Ctx {
  Family family = Family::Class;
  bool buffered = false;  // inside a union's buffered value
  bool owned = false;     // buffered body of an internally tagged union: {} also stands for null as a unit value
};

// --- Failure texts -------------------------------------------------------------
namespace msg {
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);
std::string invalid_type(std::string_view found, std::string_view expecting);
std::string invalid_value(std::string_view found, std::string_view expecting);
std::string invalid_length(std::size_t length, std::string_view expecting);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_field(std::string_view key, std::span<const std::string_view> keys);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);
// "struct X" / "struct variant E::V", and with " with N elements" (1 element).
std::string expecting_struct(std::string_view name, bool variant);
std::string expecting_struct_len(std::string_view name, bool variant, std::size_t n);
// "N elements in sequence" (1 element).
std::string elements_in_sequence(std::size_t n);
// Found texts: "integer `5`", "floating point `1.0`", "string \"x\"", ...
std::string found_number(const Number& n);
std::string found_string(std::string_view s);
}  // namespace msg

// --- Text road -----------------------------------------------------------------
struct TextIn {
  Reader& r;
  Ctx ctx;

  // A failure without a position (it gets one from the enclosing container).
  bool fail(std::string message) {
    r.set_error(Error{std::move(message)});
    return false;
  }
  bool eof_value() { return r.fail_peek("EOF while parsing a value"); }
  // "invalid type: <found>, expected <expecting>" for the value at the reader:
  // a scalar is consumed and reported at its last byte, an array or object is
  // reported before its bracket; anything else is "expected value".
  bool invalid_type(std::string_view expecting);
  // After a failure inside an array (map == false) or object: a failure without
  // a position runs the closing step (which may consume the bracket) and takes
  // the position there. Always returns false.
  bool close_failed(bool map);
};

// --- Tree roads ----------------------------------------------------------------
// The kinds of a node, in the order of Value::Type and Buffer::Kind.
using Kind = Buffer::Kind;
inline constexpr std::uint32_t kNoSkip = std::numeric_limits<std::uint32_t>::max();

struct BufIn {
  static constexpr bool kBuffered = true;
  const Buffer* buf;
  std::uint32_t index;
  Ctx ctx;
  Error* err;
  std::uint32_t skip_member = kNoSkip;  // an object's member (by position) left out: a union's tag
  bool skip_first = false;              // an array read from its second element (after a tag)

  const Buffer::Node& node() const { return buf->node(index); }
  Kind kind() const { return node().kind; }
  bool boolean() const { return node().boolean; }
  std::string_view str() const { return node().str(); }
  bool number(Number& out) const;
  std::string found() const;
  Value to_value() const { return buf->to_value(index); }
  bool fail(std::string message) const {
    *err = Error{std::move(message)};
    return false;
  }
  BufIn child(std::uint32_t i) const { return BufIn{buf, i, ctx, err}; }

  // Elements of an array, in order.
  struct Elements {
    const BufIn* parent;
    std::uint32_t next;
    std::uint32_t end;
    std::uint32_t total;  // elements in this view
    bool get(BufIn& out) {
      if (next >= end) return false;
      out = parent->child(next);
      next = parent->buf->node(next).end;
      return true;
    }
  };
  Elements elements() const {
    const Buffer::Node& n = node();
    std::uint32_t first = index + 1;
    std::uint32_t total = n.size;
    if (skip_first && first < n.end) {
      first = buf->node(first).end;
      --total;
    }
    return Elements{this, first, n.end, total};
  }
  // Calls f(key, value) for each member in text order; stops at false.
  template <class F>
  bool members(F&& f) const {
    const Buffer::Node& n = node();
    std::uint32_t ordinal = 0;
    for (std::uint32_t k = index + 1; k < n.end; ++ordinal) {
      std::uint32_t v = k + 1;
      std::uint32_t next = buf->node(v).end;
      if (ordinal != skip_member && !f(buf->node(k).str(), child(v))) return false;
      k = next;
    }
    return true;
  }
  std::uint32_t member_count() const { return node().size - (skip_member == kNoSkip ? 0 : 1); }
};

struct ValIn {
  static constexpr bool kBuffered = false;
  const Value* v;
  Ctx ctx;
  Error* err;

  Kind kind() const { return static_cast<Kind>(v->type()); }
  bool boolean() const { return *v->as_bool(); }
  std::string_view str() const { return *v->as_string(); }
  bool number(Number& out) const;
  std::string found() const;
  Value to_value() const { return *v; }
  bool fail(std::string message) const {
    *err = Error{std::move(message)};
    return false;
  }
  ValIn child(const Value& c) const { return ValIn{&c, ctx, err}; }

  struct Elements {
    const ValIn* parent;
    const Value* next;
    const Value* end;
    std::uint32_t total;
    bool get(ValIn& out) {
      if (next == end) return false;
      out = parent->child(*next++);
      return true;
    }
  };
  Elements elements() const {
    const Array& a = *v->as_array();
    return Elements{this, a.data(), a.data() + a.size(), static_cast<std::uint32_t>(a.size())};
  }
  template <class F>
  bool members(F&& f) const {
    for (const auto& [k, value] : *v->as_object()) {
      if (!f(std::string_view(k), child(value))) return false;
    }
    return true;
  }
  std::uint32_t member_count() const { return static_cast<std::uint32_t>(v->as_object()->size()); }
};

template <class S>
concept TreeIn = std::same_as<S, BufIn> || std::same_as<S, ValIn>;

// --- Codecs --------------------------------------------------------------------
// Codec<T> gives, for a field type T:
//   static bool read(TextIn&, T&);            direct reading
//   static bool read(BufIn&, T&);  (or a template over TreeIn)
//   static bool read(ValIn&, T&);
//   static void write(const T&, Value&);
// Records, enums and unions get theirs from record.h.
template <class T>
struct Codec;

namespace detail {

template <class I>
consteval std::string_view int_name() {
  if constexpr (std::is_signed_v<I>) {
    switch (sizeof(I)) {
      case 1: return "i8";
      case 2: return "i16";
      case 4: return "i32";
      default: return "i64";
    }
  } else {
    switch (sizeof(I)) {
      case 1: return "u8";
      case 2: return "u16";
      case 4: return "u32";
      default: return "u64";
    }
  }
}

template <class I>
bool int_from_number(const Number& n, I& out) {
  switch (n.kind) {
    case Number::Kind::U64:
      if (n.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) return false;
      out = static_cast<I>(n.u);
      return true;
    case Number::Kind::I64:
      if constexpr (std::is_signed_v<I>) {
        if (n.i < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
            n.i > static_cast<std::int64_t>(std::numeric_limits<I>::max())) {
          return false;
        }
        out = static_cast<I>(n.i);
        return true;
      } else {
        return false;
      }
    case Number::Kind::F64:
      return false;
  }
  return false;
}

std::string int_error(const Number& n, std::string_view type);

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

}  // namespace detail

template <class I>
  requires(std::integral<I> && !std::same_as<I, bool> && !std::same_as<I, char> &&
           !std::same_as<I, char8_t> && !std::same_as<I, char16_t> && !std::same_as<I, char32_t> &&
           !std::same_as<I, wchar_t>)
struct Codec<I> {
  static constexpr std::string_view kName = detail::int_name<I>();
  static bool read(TextIn& in, I& out) {
    int c = in.r.peek();
    if (c == Reader::kEnd) return in.eof_value();
    if (c == '-' || (c >= '0' && c <= '9')) {
      Number n;
      if (!in.r.number(n)) return false;
      if (detail::int_from_number(n, out)) return true;
      return in.r.fail_here(detail::int_error(n, kName));
    }
    return in.invalid_type(kName);
  }
  template <TreeIn S>
  static bool read(S& in, I& out) {
    Number n;
    if (!in.number(n)) return in.fail(msg::invalid_type(in.found(), kName));
    if (detail::int_from_number(n, out)) return true;
    return in.fail(detail::int_error(n, kName));
  }
  static void write(const I& v, Value& out) { out = Value(v); }
};

template <>
struct Codec<double> {
  static double of(const Number& n) {
    switch (n.kind) {
      case Number::Kind::U64: return static_cast<double>(n.u);
      case Number::Kind::I64: return static_cast<double>(n.i);
      case Number::Kind::F64: return n.f;
    }
    return 0;
  }
  static bool read(TextIn& in, double& out) {
    int c = in.r.peek();
    if (c == Reader::kEnd) return in.eof_value();
    if (c == '-' || (c >= '0' && c <= '9')) {
      Number n;
      if (!in.r.number(n)) return false;
      out = of(n);
      return true;
    }
    return in.invalid_type("f64");
  }
  template <TreeIn S>
  static bool read(S& in, double& out) {
    Number n;
    if (!in.number(n)) return in.fail(msg::invalid_type(in.found(), "f64"));
    out = of(n);
    return true;
  }
  static void write(const double& v, Value& out) { out = Value(v); }
};

template <>
struct Codec<bool> {
  static bool read(TextIn& in, bool& out) {
    int c = in.r.peek();
    if (c == Reader::kEnd) return in.eof_value();
    if (c == 't' || c == 'f') {
      in.r.bump();
      out = c == 't';
      return in.r.ident(c == 't' ? "rue" : "alse");
    }
    return in.invalid_type("a boolean");
  }
  template <TreeIn S>
  static bool read(S& in, bool& out) {
    if (in.kind() != Kind::Bool) return in.fail(msg::invalid_type(in.found(), "a boolean"));
    out = in.boolean();
    return true;
  }
  static void write(const bool& v, Value& out) { out = Value(v); }
};

template <>
struct Codec<std::string> {
  static bool read(TextIn& in, std::string& out) {
    int c = in.r.peek();
    if (c == Reader::kEnd) return in.eof_value();
    if (c != '"') return in.invalid_type("a string");
    in.r.bump();
    std::string_view s;
    if (!in.r.string(s)) return false;
    out.assign(s);
    return true;
  }
  template <TreeIn S>
  static bool read(S& in, std::string& out) {
    if (in.kind() != Kind::String) return in.fail(msg::invalid_type(in.found(), "a string"));
    out.assign(in.str());
    return true;
  }
  static void write(const std::string& v, Value& out) { out = Value(v); }
};

// Absent or null is empty; anything else is the inner type's value.
template <class T, class Inner = Codec<T>>
struct OptionalCodec {
  static bool read(TextIn& in, std::optional<T>& out) {
    if (in.r.peek() == 'n') {
      in.r.bump();
      out.reset();
      return in.r.ident("ull");
    }
    return Inner::read(in, out.emplace());
  }
  template <TreeIn S>
  static bool read(S& in, std::optional<T>& out) {
    if (in.kind() == Kind::Null) {
      out.reset();
      return true;
    }
    return Inner::read(in, out.emplace());
  }
  static void write(const std::optional<T>& v, Value& out) {
    if (v) {
      Inner::write(*v, out);
    } else {
      out = Value();
    }
  }
};
template <class T>
struct Codec<std::optional<T>> : OptionalCodec<T> {};

template <class T, class Inner = Codec<T>>
struct ListCodec {
  static bool read(TextIn& in, std::vector<T>& out) {
    Reader& r = in.r;
    int c = r.peek();
    if (c == Reader::kEnd) return in.eof_value();
    if (c != '[') return in.invalid_type("a sequence");
    if (!r.enter()) return false;
    r.bump();
    out.clear();
    bool first = true;
    bool more = false;
    for (;;) {
      if (!r.seq_next(first, more)) return false;
      if (!more) break;
      if (!Inner::read(in, out.emplace_back())) return in.close_failed(false);
    }
    r.leave();
    return r.end_seq();
  }
  template <TreeIn S>
  static bool read(S& in, std::vector<T>& out) {
    if (in.kind() != Kind::Array) return in.fail(msg::invalid_type(in.found(), "a sequence"));
    auto it = in.elements();
    out.clear();
    out.reserve(it.total);
    S element = in;
    while (it.get(element)) {
      if (!Inner::read(element, out.emplace_back())) return false;
    }
    return true;
  }
  static void write(const std::vector<T>& v, Value& out) {
    Array items(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) Inner::write(v[i], items[i]);
    out = Value(std::move(items));
  }
};
template <class T, class A>
struct Codec<std::vector<T, A>> : ListCodec<T> {};

// Keys are taken as text; a repeated key keeps its last value. M is a
// std::map or std::unordered_map keyed by std::string.
template <class M, class Inner = Codec<typename M::mapped_type>>
struct MapCodec {
  using T = typename M::mapped_type;
  static bool read(TextIn& in, M& out) {
    Reader& r = in.r;
    int c = r.peek();
    if (c == Reader::kEnd) return in.eof_value();
    if (c != '{') return in.invalid_type("a map");
    if (!r.enter()) return false;
    r.bump();
    out.clear();
    bool first = true;
    bool more = false;
    for (;;) {
      if (!r.map_next(first, more)) return false;
      if (!more) break;
      std::string_view key;
      if (!r.key(key)) return false;
      T& slot = out.insert_or_assign(std::string(key), T{}).first->second;
      if (!r.colon()) return false;
      if (!Inner::read(in, slot)) return in.close_failed(true);
    }
    r.leave();
    return r.end_map();
  }
  template <TreeIn S>
  static bool read(S& in, M& out) {
    if (in.kind() != Kind::Object) return in.fail(msg::invalid_type(in.found(), "a map"));
    out.clear();
    return in.members([&](std::string_view key, S value) {
      return Inner::read(value, out.insert_or_assign(std::string(key), T{}).first->second);
    });
  }
  static void write(const M& v, Value& out) {
    Object members;
    for (const auto& [k, item] : v) Inner::write(item, members[k]);
    out = Value(std::move(members));
  }
};
template <class T, class Cmp, class A>
struct Codec<std::map<std::string, T, Cmp, A>> : MapCodec<std::map<std::string, T, Cmp, A>> {};
template <class T, class H, class Eq, class A>
struct Codec<std::unordered_map<std::string, T, H, Eq, A>> : MapCodec<std::unordered_map<std::string, T, H, Eq, A>> {};

// Free JSON kept as a Value (the JSON value of any kind).
template <>
struct Codec<Value> {
  static bool read(TextIn& in, Value& out) { return read_value(in.r, out); }
  template <TreeIn S>
  static bool read(S& in, Value& out) {
    out = in.to_value();
    return true;
  }
  static void write(const Value& v, Value& out) { out = v; }
};

// Free JSON kept as text: a JSON string gives its contents, any other value
// its compact text (sorted keys, shortest floats).
bool deserialize_json_text(Reader& r, std::string& out);
// As deserialize_json_text, but null gives empty.
bool deserialize_optional_json_text(Reader& r, std::optional<std::string>& out);

struct JsonTextCodec {
  static bool read(TextIn& in, std::string& out) { return deserialize_json_text(in.r, out); }
  template <TreeIn S>
  static bool read(S& in, std::string& out) {
    if (in.kind() == Kind::String) {
      out.assign(in.str());
    } else {
      out = to_string(in.to_value());
    }
    return true;
  }
  // Text that parses as JSON is written as that value, other text as a string.
  static void write(const std::string& v, Value& out);
};

}  // namespace drova::json
