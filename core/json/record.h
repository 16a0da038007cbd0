// Records, enums and unions declared once; generic code gives every road.
//
// A declaration is a constexpr function found by argument-dependent lookup in
// the type's own namespace. From it come: decoding from JSON text (direct, no
// tree), from a buffered value, from a parsed Value, and encoding to a Value.
// Declarations hold only constants; all entry points are thread-safe.
//
// ---- How to declare ---------------------------------------------------------
//
// Record: a default-constructible struct and its field table, in declaration
// order (that order is the array form's order and the order in which a missing
// key is reported). std::optional members are optional (absent or null gives
// empty; left out when encoding); every other member is required unless marked.
//
//   struct ImageUrl { std::string url; std::optional<ImageDetail> detail; };
//   constexpr auto json_record(const ImageUrl*) {
//     return json::record<ImageUrl>("ImageUrl",
//                                   json::field(&ImageUrl::url, "url"),
//                                   json::field(&ImageUrl::detail, "detail").core_default())
//         .reject_unknown_when_buffered();
//   }
//
// Field modifiers:
//   .defaulted()           absent key, or an array form that ends before the field,
//   .defaulted(fn)         gives M{} / fn() in every family ([] { return 42; }).
//   .core_default(), .core_default(fn)
//                          the same, but only for the core decoders (class decoders
//                          keep the field required / needing its array element).
//   .json_text()           free JSON kept as text (std::string, or
//                          std::optional<std::string> where null gives empty).
//   .codec<C>()            any codec with C::read(TextIn&, M&), C::read(BufIn&, M&),
//                          C::read(ValIn&, M&) and C::write(const M&, Value&).
// Record modifiers:
//   .reject_unknown()      unknown keys fail on every road ("unknown field ...").
//   .reject_unknown_when_buffered()
//                          only inside a union's buffered value.
//   .variant()             expecting texts read "struct variant <name>" (for the
//                          record of a struct variant: name "ContentPart::Text").
//   .object_only()         no array form: an array fails as a value of the wrong
//                          kind ("invalid type: sequence, expected struct <name>").
// A json::Value member is free JSON kept as a value.
//
// Unit enum: the wire string of each value, in declaration order.
//
//   enum class FinishReason { Stop, Length, Other };
//   constexpr auto json_enum(const FinishReason*) {
//     return json::enumeration<FinishReason>({{FinishReason::Stop, "stop"},
//                                            {FinishReason::Length, "length"},
//                                            {FinishReason::Other, "other"}})
//         .core_catch_all(FinishReason::Other);  // or .catch_all(...) for every family
//   }
//   .core_aliases({{AuthType::ApiKey, "x-api-key"}}) adds spellings that only the
//   core decoders accept.
//
// Unions are std::variant types (or structs deriving from one); the variant's
// alternatives, in order, are the union's variants. An empty struct is a
// variant without data.
//
//   Internally tagged (tag key, one tag string per alternative; the bodies are
//   decoded with the core family unless .bodies(json::Family::Class)):
//     using ContentPart = std::variant<TextPart, ImageUrlPart>;   // records
//     constexpr auto json_union(const ContentPart*) {
//       return json::tagged<ContentPart>("ContentPart", "type", {"text", "image_url"});
//     }
//   Untagged (alternatives tried in order on the buffered value):
//     using UserContent = std::variant<std::string, std::vector<ContentPart>>;
//     constexpr auto json_union(const UserContent*) { return json::untagged<UserContent>("UserContent"); }
//   Externally tagged ("Bearer", {"ApiKey": "x-key"}, "None"):
//     struct Bearer {}; struct NoAuth {};
//     using AuthHeaderFormat = std::variant<Bearer, std::string, NoAuth>;
//     constexpr auto json_union(const AuthHeaderFormat*) {
//       return json::external<AuthHeaderFormat>({"Bearer", "ApiKey", "None"});
//     }
//   When two unions would be the same std::variant type, derive a struct from
//   it (struct Message : std::variant<...> { using variant::variant; };).
//
// ---- Entry points -------------------------------------------------------------
//   json::decode_text<T>(text, family = Class)    whole text, nothing but
//                                                 whitespace after the value
//   json::read_at<T>(reader, out, family)         one value at a reader
//   json::decode_value<T>(value, family = Core)   from a parsed Value
//   json::decode_buffer<T>(buffer, node, family = Core)
//   json::encode(record)                          to a Value: required fields
//                                                 always, empty optionals left out
//   json::Codec<T>::find(key)                     a record's field number for a
//                                                 key (-1 when none): key matchers
// Custom codecs build their failure texts with json::msg (decode.h).
#pragma once

#include <array>
#include <expected>
#include <tuple>
#include <utility>
#include <variant>

#include "core/json/decode.h"

namespace drova::json {

// --- Declarations --------------------------------------------------------------

enum class UnknownKeys : std::uint8_t { Ignore, Reject, RejectWhenBuffered };

template <class C, class M, class FieldCodecT = Codec<M>>
struct Field {
  using Class = C;
  using Member = M;
  using FieldCodec = FieldCodecT;

  M C::*member;
  std::string_view key;
  bool always_defaulted = false;
  bool core_defaulted = false;
  M (*make_default)() = nullptr;

  constexpr Field defaulted() const {
    Field f = *this;
    f.always_defaulted = true;
    return f;
  }
  constexpr Field defaulted(M (*make)()) const {
    Field f = defaulted();
    f.make_default = make;
    return f;
  }
  constexpr Field core_default() const {
    Field f = *this;
    f.core_defaulted = true;
    return f;
  }
  constexpr Field core_default(M (*make)()) const {
    Field f = core_default();
    f.make_default = make;
    return f;
  }
  template <class NewCodec>
  constexpr Field<C, M, NewCodec> codec() const {
    return {member, key, always_defaulted, core_defaulted, make_default};
  }
  constexpr auto json_text() const {
    if constexpr (std::same_as<M, std::string>) {
      return codec<JsonTextCodec>();
    } else {
      static_assert(std::same_as<M, std::optional<std::string>>,
                    "json_text() needs a std::string or std::optional<std::string> member");
      return codec<OptionalCodec<std::string, JsonTextCodec>>();
    }
  }

  constexpr bool is_defaulted(Family family) const {
    return always_defaulted || (core_defaulted && family == Family::Core);
  }
  void set_default(C& out) const { out.*member = make_default != nullptr ? make_default() : M{}; }
};

template <class C, class M>
constexpr Field<C, M> field(M C::*member, std::string_view key) {
  return Field<C, M>{member, key};
}

template <class T, class... Fs>
struct Record {
  static constexpr std::size_t kFieldCount = sizeof...(Fs);
  std::string_view name;
  std::tuple<Fs...> fields;
  bool struct_variant = false;
  UnknownKeys unknown_keys = UnknownKeys::Ignore;
  bool array_form = true;

  constexpr Record variant() const {
    Record r = *this;
    r.struct_variant = true;
    return r;
  }
  constexpr Record reject_unknown() const {
    Record r = *this;
    r.unknown_keys = UnknownKeys::Reject;
    return r;
  }
  constexpr Record reject_unknown_when_buffered() const {
    Record r = *this;
    r.unknown_keys = UnknownKeys::RejectWhenBuffered;
    return r;
  }
  constexpr Record object_only() const {
    Record r = *this;
    r.array_form = false;
    return r;
  }
};

template <class T, class... Fs>
constexpr Record<T, Fs...> record(std::string_view name, Fs... fields) {
  static_assert((std::same_as<typename Fs::Class, T> && ...), "every field must belong to the record");
  return Record<T, Fs...>{name, std::tuple<Fs...>{fields...}};
}

template <class E, std::size_t N, std::size_t A = 0>
struct Enum {
  std::array<E, N> values{};
  std::array<std::string_view, N> names{};
  // Further spellings the core decoders accept (never listed in failures).
  std::array<E, A> alias_values{};
  std::array<std::string_view, A> aliases{};
  bool has_catch_all = false;
  bool catch_all_core_only = false;
  E catch_all_value{};

  constexpr Enum catch_all(E v) const {
    Enum e = *this;
    e.has_catch_all = true;
    e.catch_all_value = v;
    return e;
  }
  constexpr Enum core_catch_all(E v) const {
    Enum e = catch_all(v);
    e.catch_all_core_only = true;
    return e;
  }
  template <std::size_t M>
  constexpr Enum<E, N, M> core_aliases(const std::pair<E, std::string_view> (&items)[M]) const {
    Enum<E, N, M> e{values, names, {}, {}, has_catch_all, catch_all_core_only, catch_all_value};
    for (std::size_t i = 0; i < M; ++i) {
      e.alias_values[i] = items[i].first;
      e.aliases[i] = items[i].second;
    }
    return e;
  }
};

template <class E, std::size_t N>
constexpr Enum<E, N> enumeration(const std::pair<E, std::string_view> (&items)[N]) {
  Enum<E, N> e;
  for (std::size_t i = 0; i < N; ++i) {
    e.values[i] = items[i].first;
    e.names[i] = items[i].second;
  }
  return e;
}

template <class U, std::size_t N>
struct Tagged {
  std::string_view name;
  std::string_view tag;
  std::array<std::string_view, N> tags;
  Family body_family = Family::Core;
  constexpr Tagged bodies(Family family) const {
    Tagged t = *this;
    t.body_family = family;
    return t;
  }
};

template <class U, std::size_t N>
constexpr Tagged<U, N> tagged(std::string_view name, std::string_view tag, const std::string_view (&tags)[N]) {
  Tagged<U, N> t{name, tag, {}};
  for (std::size_t i = 0; i < N; ++i) t.tags[i] = tags[i];
  return t;
}

template <class U>
struct Untagged {
  std::string_view name;
  Family body_family = Family::Core;
  constexpr Untagged bodies(Family family) const {
    Untagged u = *this;
    u.body_family = family;
    return u;
  }
};

template <class U>
constexpr Untagged<U> untagged(std::string_view name) {
  return Untagged<U>{name};
}

template <class U, std::size_t N>
struct External {
  std::array<std::string_view, N> names;
};

template <class U, std::size_t N>
constexpr External<U, N> external(const std::string_view (&names)[N]) {
  External<U, N> e{};
  for (std::size_t i = 0; i < N; ++i) e.names[i] = names[i];
  return e;
}

template <class T>
concept DeclaredRecord = requires(const T* p) { json_record(p); };
template <class T>
concept DeclaredEnum = requires(const T* p) { json_enum(p); };
template <class T>
concept DeclaredUnion = requires(const T* p) { json_union(p); };

// --- Shared helpers ------------------------------------------------------------
namespace detail {

template <class... A>
std::variant<A...>& as_variant(std::variant<A...>& v) {
  return v;
}
template <class... A>
const std::variant<A...>& as_variant(const std::variant<A...>& v) {
  return v;
}
template <class U>
using variant_of = std::remove_cvref_t<decltype(as_variant(std::declval<U&>()))>;

template <std::size_t N>
int find_name(const std::array<std::string_view, N>& names, std::string_view s) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == s) return static_cast<int>(i);
  }
  return -1;
}

// Emplaces alternative `index` of `out` and hands it to f; returns f's result.
template <class U, class F>
bool with_alternative(U& out, std::size_t index, F&& f) {
  using V = variant_of<U>;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool ok = false;
    ((index == I && (ok = f(as_variant(out).template emplace<I>()), true)) || ...);
    return ok;
  }(std::make_index_sequence<std::variant_size_v<V>>{});
}

// Reads a unit value (null) at the reader.
inline bool unit_text(TextIn& in) {
  int c = in.r.peek();
  if (c == Reader::kEnd) return in.eof_value();
  if (c == 'n') {
    in.r.bump();
    return in.r.ident("ull");
  }
  return in.invalid_type("unit");
}

// A unit value in a tree: null, or (in an internally tagged body) {}.
template <TreeIn S>
bool unit_tree(const S& v) {
  if (v.kind() == Kind::Null) return true;
  if constexpr (S::kBuffered) {
    if (v.ctx.owned && v.kind() == Kind::Object && v.node().size == 0) return true;
  }
  return v.fail(msg::invalid_type(v.found(), "unit"));
}

// Enums and externally tagged unions from text: "name" or {"name": data}.
// match(name, index&) names the variant (false: unknown); body(index, in)
// reads the data of the object form; unit(index) tells whether a bare string
// may name that variant.
template <class Match, class Body, class Unit>
bool variant_text(TextIn& in, std::span<const std::string_view> names, Match&& match, Body&& body,
                  Unit&& unit) {
  Reader& r = in.r;
  int c = r.peek();
  if (c == '"') {
    r.bump();
    std::string_view s;
    if (!r.string(s)) return false;
    int index = -1;
    if (!match(s, index)) return r.fail_here(msg::unknown_variant(s, names));
    if (!unit(index)) return in.fail("invalid type: unit variant, expected newtype variant");
    return true;
  }
  if (c == '{') {
    if (!r.enter()) return false;
    r.bump();
    int k = r.peek();
    if (k == Reader::kEnd) return in.eof_value();
    if (k != '"') return in.invalid_type("variant identifier");
    r.bump();
    std::string_view s;
    if (!r.string(s)) return false;
    int index = -1;
    if (!match(s, index)) return r.fail_here(msg::unknown_variant(s, names));
    if (!r.colon() || !body(index, in)) return false;
    r.leave();
    int e = r.peek();
    if (e == '}') {
      r.bump();
      return true;
    }
    if (e == Reader::kEnd) return r.fail_here("EOF while parsing an object");
    return r.fail_here("expected value");
  }
  if (c == Reader::kEnd) return in.eof_value();
  return r.fail_peek("expected value");
}

// The same from a tree: a string, or an object with exactly one member.
template <TreeIn S, class Match, class Body, class Unit>
bool variant_tree(S& in, std::span<const std::string_view> names, Match&& match, Body&& body, Unit&& unit) {
  if (in.kind() == Kind::String) {
    int index = -1;
    if (!match(in.str(), index)) return in.fail(msg::unknown_variant(in.str(), names));
    if (!unit(index)) return in.fail("invalid type: unit variant, expected newtype variant");
    return true;
  }
  if (in.kind() == Kind::Object) {
    if (in.member_count() != 1) return in.fail(msg::invalid_value("map", "map with a single key"));
    return in.members([&](std::string_view key, S value) {
      int index = -1;
      if (!match(key, index)) return in.fail(msg::unknown_variant(key, names));
      return body(index, value);
    });
  }
  return in.fail(msg::invalid_type(in.found(), "string or map"));
}

}  // namespace detail

// --- Records -------------------------------------------------------------------

template <DeclaredRecord T>
struct Codec<T> {
  static constexpr auto decl = json_record(static_cast<const T*>(nullptr));
  static constexpr std::size_t N = decltype(decl)::kFieldCount;
  static_assert(N <= 64, "a record has at most 64 fields");
  static constexpr std::array<std::string_view, N> keys = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, N>{std::get<I>(decl.fields).key...};
  }(std::make_index_sequence<N>{});

  static int find(std::string_view key) {
    for (std::size_t i = 0; i < N; ++i) {
      if (keys[i].size() == key.size() && keys[i] == key) return static_cast<int>(i);
    }
    return -1;
  }
  static bool rejects(const Ctx& ctx) {
    return decl.unknown_keys == UnknownKeys::Reject ||
           (decl.unknown_keys == UnknownKeys::RejectWhenBuffered && ctx.buffered);
  }
  static std::string expecting() { return msg::expecting_struct(decl.name, decl.struct_variant); }
  static std::string expecting_len() { return msg::expecting_struct_len(decl.name, decl.struct_variant, N); }

  template <std::size_t I, class S>
  static bool read_field(S& in, T& out) {
    constexpr auto& f = std::get<I>(decl.fields);
    using F = std::remove_cvref_t<decltype(f)>;
    return F::FieldCodec::read(in, out.*(f.member));
  }
  template <class S>
  static constexpr auto field_readers = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<bool (*)(S&, T&), N>{&read_field<I, S>...};
  }(std::make_index_sequence<N>{});

  // After the object: required fields without a value fail, the first in
  // declaration order; the others take their default.
  template <std::size_t I, class S>
  static bool settle(S& in, T& out, std::uint64_t seen) {
    if ((seen >> I) & 1) return true;
    constexpr auto& f = std::get<I>(decl.fields);
    using M = typename std::remove_cvref_t<decltype(f)>::Member;
    if (detail::is_optional<M> || f.is_defaulted(in.ctx.family)) {
      f.set_default(out);
      return true;
    }
    return in.fail(msg::missing_field(f.key));
  }
  template <class S>
  static bool settle_all(S& in, T& out, std::uint64_t seen) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (settle<I>(in, out, seen) && ...);
    }(std::make_index_sequence<N>{});
  }
  // An array form that ran out before field I.
  template <std::size_t I, class S>
  static bool missing_element(S& in, T& out) {
    constexpr auto& f = std::get<I>(decl.fields);
    if (f.is_defaulted(in.ctx.family)) {
      f.set_default(out);
      return true;
    }
    return in.fail(msg::invalid_length(I, expecting_len()));
  }

  // --- text
  static bool read(TextIn& in, T& out) {
    Reader& r = in.r;
    int c = r.peek();
    if (c == '{') {
      if (!r.enter()) return false;
      r.bump();
      if (!object_text(in, out)) return in.close_failed(true);
      r.leave();
      return r.end_map();
    }
    if (c == '[' && decl.array_form) {
      if (!r.enter()) return false;
      r.bump();
      if (!array_text(in, out)) return in.close_failed(false);
      r.leave();
      return r.end_seq();
    }
    if (c == Reader::kEnd) return in.eof_value();
    return in.invalid_type(expecting());
  }
  static bool object_text(TextIn& in, T& out) {
    Reader& r = in.r;
    std::uint64_t seen = 0;
    bool first = true;
    bool more = false;
    for (;;) {
      if (!r.map_next(first, more)) return false;
      if (!more) break;
      std::string_view key;
      if (!r.key(key)) return false;
      int index = find(key);
      if (index < 0) {
        if (rejects(in.ctx)) return in.fail(msg::unknown_field(key, keys));
        if (!r.colon() || !r.skip_value()) return false;
        continue;
      }
      if ((seen >> index) & 1) return in.fail(msg::duplicate_field(keys[index]));
      seen |= std::uint64_t{1} << index;
      if (!r.colon() || !field_readers<TextIn>[index](in, out)) return false;
    }
    return settle_all(in, out, seen);
  }
  template <std::size_t I>
  static bool element_text(TextIn& in, T& out, bool& first) {
    bool more = false;
    if (!in.r.seq_next(first, more)) return false;
    if (more) return read_field<I>(in, out);
    return missing_element<I>(in, out);
  }
  static bool array_text(TextIn& in, T& out) {
    bool first = true;
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (element_text<I>(in, out, first) && ...);
    }(std::make_index_sequence<N>{});
  }

  // --- trees
  template <std::size_t I, TreeIn S, class It>
  static bool element_tree(S& in, It& it, S& element, T& out) {
    if (it.get(element)) return read_field<I>(element, out);
    return missing_element<I>(in, out);
  }
  template <TreeIn S>
  static bool read(S& in, T& out) {
    switch (in.kind()) {
      case Kind::Object: {
        std::uint64_t seen = 0;
        bool ok = in.members([&](std::string_view key, S value) {
          int index = find(key);
          if (index < 0) return rejects(in.ctx) ? in.fail(msg::unknown_field(key, keys)) : true;
          if ((seen >> index) & 1) return in.fail(msg::duplicate_field(keys[index]));
          seen |= std::uint64_t{1} << index;
          return field_readers<S>[index](value, out);
        });
        return ok && settle_all(in, out, seen);
      }
      case Kind::Array: {
        if (!decl.array_form) return in.fail(msg::invalid_type(in.found(), expecting()));
        auto it = in.elements();
        S element = in;
        bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
          return (element_tree<I>(in, it, element, out) && ...);
        }(std::make_index_sequence<N>{});
        if (!ok) return false;
        if (it.get(element)) {
          if constexpr (S::kBuffered) {
            return in.fail(msg::invalid_length(it.total, msg::elements_in_sequence(N)));
          } else {
            return in.fail(msg::invalid_length(it.total, "fewer elements in array"));
          }
        }
        return true;
      }
      default:
        return in.fail(msg::invalid_type(in.found(), expecting()));
    }
  }

  // --- encoding
  template <std::size_t I>
  static void write_field(const T& v, Object& members) {
    constexpr auto& f = std::get<I>(decl.fields);
    using F = std::remove_cvref_t<decltype(f)>;
    const auto& m = v.*(f.member);
    if constexpr (detail::is_optional<typename F::Member>) {
      if (!m) return;
    }
    F::FieldCodec::write(m, members[std::string(f.key)]);
  }
  static void write(const T& v, Value& out) {
    Object members;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (write_field<I>(v, members), ...);
    }(std::make_index_sequence<N>{});
    out = Value(std::move(members));
  }
};

// --- Unit enums ----------------------------------------------------------------

template <DeclaredEnum E>
struct Codec<E> {
  static constexpr auto decl = json_enum(static_cast<const E*>(nullptr));
  static constexpr std::size_t N = decl.names.size();

  static bool match(std::string_view s, Family family, E& out) {
    int i = detail::find_name(decl.names, s);
    if (i >= 0) {
      out = decl.values[static_cast<std::size_t>(i)];
      return true;
    }
    if (family == Family::Core) {
      int a = detail::find_name(decl.aliases, s);
      if (a >= 0) {
        out = decl.alias_values[static_cast<std::size_t>(a)];
        return true;
      }
    }
    if (decl.has_catch_all && (!decl.catch_all_core_only || family == Family::Core)) {
      out = decl.catch_all_value;
      return true;
    }
    return false;
  }

  static bool read(TextIn& in, E& out) {
    auto m = [&](std::string_view s, int&) { return match(s, in.ctx.family, out); };
    auto body = [](int, TextIn& t) { return detail::unit_text(t); };
    return detail::variant_text(in, decl.names, m, body, [](int) { return true; });
  }
  template <TreeIn S>
  static bool read(S& in, E& out) {
    auto m = [&](std::string_view s, int&) { return match(s, in.ctx.family, out); };
    auto body = [](int, S& v) { return detail::unit_tree(v); };
    return detail::variant_tree(in, decl.names, m, body, [](int) { return true; });
  }
  static std::string_view name(E v) {
    for (std::size_t i = 0; i < N; ++i) {
      if (decl.values[i] == v) return decl.names[i];
    }
    return {};
  }
  static void write(const E& v, Value& out) { out = Value(name(v)); }
};

// --- Unions --------------------------------------------------------------------

template <class U, class D>
struct UnionCodec;

template <DeclaredUnion U>
struct Codec<U> : UnionCodec<U, decltype(json_union(static_cast<const U*>(nullptr)))> {};

namespace detail {

// The body of a variant: nothing for a data-less one (whatever follows the
// tag is skipped), else the alternative's own codec.
template <class A, class S>
bool read_body(S& body, A& alt) {
  if constexpr (std::is_empty_v<A>) {
    (void)body;
    (void)alt;
    return true;
  } else {
    return Codec<A>::read(body, alt);
  }
}

template <class A>
void write_body(const A& alt, Value& out) {
  if constexpr (std::is_empty_v<A>) {
    (void)alt;
    out = Value(Object{});
  } else {
    Codec<A>::write(alt, out);
  }
}

}  // namespace detail

template <class U, std::size_t N>
struct UnionCodec<U, Tagged<U, N>> {
  static constexpr auto decl = json_union(static_cast<const U*>(nullptr));
  static_assert(N == std::variant_size_v<detail::variant_of<U>>, "one tag per alternative");

  static std::string expecting() { return "internally tagged enum " + std::string(decl.name); }
  static Ctx body_ctx(const Ctx&) { return Ctx{decl.body_family, true, true}; }

  static bool read_variant(BufIn& body, int tag, U& out) {
    return detail::with_alternative(out, static_cast<std::size_t>(tag),
                                    [&](auto& alt) { return detail::read_body(body, alt); });
  }

  // The tag read from text: a string naming a variant.
  static bool tag_text(TextIn& in, int& tag) {
    Reader& r = in.r;
    int c = r.peek();
    if (c == Reader::kEnd) return in.eof_value();
    if (c != '"') return in.invalid_type("variant identifier");
    r.bump();
    std::string_view s;
    if (!r.string(s)) return false;
    tag = detail::find_name(decl.tags, s);
    if (tag < 0) return r.fail_here(msg::unknown_variant(s, decl.tags));
    return true;
  }
  // From a tree: a string, or (in a buffer) the variant's position number.
  template <TreeIn S>
  static bool tag_tree(S& v, int& tag) {
    if (v.kind() == Kind::String) {
      tag = detail::find_name(decl.tags, v.str());
      if (tag < 0) return v.fail(msg::unknown_variant(v.str(), decl.tags));
      return true;
    }
    if constexpr (S::kBuffered) {
      if (v.kind() == Kind::U64) {
        if (v.node().u >= N) {
          return v.fail(msg::invalid_value(v.found(), "variant index 0 <= i < " + std::to_string(N)));
        }
        tag = static_cast<int>(v.node().u);
        return true;
      }
    }
    return v.fail(msg::invalid_type(v.found(), "variant identifier"));
  }

  // Text: the tag is read from the text, everything else into a buffer; the
  // variant's body is then decoded from that buffer (failures there carry no
  // position of their own).
  static bool read(TextIn& in, U& out) {
    Reader& r = in.r;
    int c = r.peek();
    if (c == Reader::kEnd) return in.eof_value();
    if (c != '{' && c != '[') return in.invalid_type(expecting());
    if (!r.enter()) return false;
    r.bump();
    Buffer buf;
    int tag = -1;
    std::uint32_t count = 0;
    bool first = true;
    bool more = false;
    if (c == '{') {
      const std::uint32_t root = buf.open(Kind::Object);
      auto members = [&] {
        for (;;) {
          if (!r.map_next(first, more)) return false;
          if (!more) break;
          std::string_view key;
          if (!r.key(key)) return false;
          if (key == decl.tag) {
            if (tag >= 0) return in.fail(msg::duplicate_field(decl.tag));
            if (!r.colon() || !tag_text(in, tag)) return false;
          } else {
            buf.add_string(key, r);
            if (!r.colon() || !buf.read(r)) return false;
            ++count;
          }
        }
        return tag >= 0 || in.fail(msg::missing_field(decl.tag));
      };
      if (!members()) return in.close_failed(true);
      r.leave();
      if (!r.end_map()) return false;
      buf.close(root, count);
    } else {
      const std::uint32_t root = buf.open(Kind::Array);
      auto elements = [&] {
        if (!r.seq_next(first, more)) return false;
        if (!more) return in.fail(msg::missing_field(decl.tag));
        if (!tag_text(in, tag)) return false;
        for (;;) {
          if (!r.seq_next(first, more)) return false;
          if (!more) return true;
          if (!buf.read(r)) return false;
          ++count;
        }
      };
      if (!elements()) return in.close_failed(false);
      r.leave();
      if (!r.end_seq()) return false;
      buf.close(root, count);
    }
    Error e;
    BufIn body{&buf, Buffer::root(), body_ctx(in.ctx), &e};
    if (!read_variant(body, tag, out)) return in.fail(std::move(e.message));
    return true;
  }

  template <TreeIn S>
  static bool read(S& in, U& out) {
    if (in.kind() != Kind::Object && in.kind() != Kind::Array) return in.fail(msg::invalid_type(in.found(), expecting()));
    int tag = -1;
    std::uint32_t tag_member = kNoSkip;
    if (in.kind() == Kind::Object) {
      // (A union's own source is never a body view, so positions count from 0.)
      std::uint32_t ordinal = 0;
      bool ok = in.members([&](std::string_view key, S value) {
        if (key == decl.tag) {
          if (tag >= 0) return in.fail(msg::duplicate_field(decl.tag));
          if (!tag_tree(value, tag)) return false;
          tag_member = ordinal;
        }
        ++ordinal;
        return true;
      });
      if (!ok) return false;
      if (tag < 0) return in.fail(msg::missing_field(decl.tag));
    } else {
      auto it = in.elements();
      S first = in;
      if (!it.get(first)) return in.fail(msg::missing_field(decl.tag));
      if (!tag_tree(first, tag)) return false;
    }
    const bool object = in.kind() == Kind::Object;
    if constexpr (S::kBuffered) {
      BufIn body{in.buf, in.index, body_ctx(in.ctx), in.err, tag_member, !object};
      return read_variant(body, tag, out);
    } else {
      Buffer buf = Buffer::from_value(*in.v);
      BufIn body{&buf, Buffer::root(), body_ctx(in.ctx), in.err, tag_member, !object};
      return read_variant(body, tag, out);
    }
  }

  static void write(const U& v, Value& out) {
    const auto& var = detail::as_variant(v);
    std::visit([&](const auto& alt) { detail::write_body(alt, out); }, var);
    if (Object* o = out.as_object()) o->insert_or_assign(std::string(decl.tag), Value(decl.tags[var.index()]));
  }
};

template <class U>
struct UnionCodec<U, Untagged<U>> {
  static constexpr auto decl = json_union(static_cast<const U*>(nullptr));
  using V = detail::variant_of<U>;

  static std::string no_match() { return "data did not match any variant of untagged enum " + std::string(decl.name); }

  template <std::size_t I>
  static bool attempt(BufIn& node, U& out) {
    using A = std::variant_alternative_t<I, V>;
    if constexpr (std::is_empty_v<A>) {
      if (node.kind() != Kind::Null) return false;
      detail::as_variant(out).template emplace<I>();
      return true;
    } else {
      A alt{};
      if (!Codec<A>::read(node, alt)) return false;
      detail::as_variant(out).template emplace<I>(std::move(alt));
      return true;
    }
  }
  // Each variant decodes the same buffered value from the start; the first
  // that succeeds wins and the failures of the others are dropped.
  static bool attempts(const Buffer& buf, std::uint32_t index, U& out) {
    Error ignored;
    BufIn node{&buf, index, Ctx{decl.body_family, true, false}, &ignored};
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (attempt<I>(node, out) || ...);
    }(std::make_index_sequence<std::variant_size_v<V>>{});
  }

  static bool read(TextIn& in, U& out) {
    Buffer buf;
    if (!buf.read(in.r)) return false;
    return attempts(buf, Buffer::root(), out) || in.fail(no_match());
  }
  static bool read(BufIn& in, U& out) { return attempts(*in.buf, in.index, out) || in.fail(no_match()); }
  static bool read(ValIn& in, U& out) {
    Buffer buf = Buffer::from_value(*in.v);
    return attempts(buf, Buffer::root(), out) || in.fail(no_match());
  }

  static void write(const U& v, Value& out) {
    std::visit(
        [&](const auto& alt) {
          using A = std::remove_cvref_t<decltype(alt)>;
          if constexpr (std::is_empty_v<A>) {
            out = Value();
          } else {
            Codec<A>::write(alt, out);
          }
        },
        detail::as_variant(v));
  }
};

template <class U, std::size_t N>
struct UnionCodec<U, External<U, N>> {
  static constexpr auto decl = json_union(static_cast<const U*>(nullptr));
  using V = detail::variant_of<U>;
  static_assert(N == std::variant_size_v<V>, "one name per alternative");

  static constexpr std::array<bool, N> kUnit = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<bool, N>{std::is_empty_v<std::variant_alternative_t<I, V>>...};
  }(std::make_index_sequence<N>{});

  static bool read(TextIn& in, U& out) {
    auto m = [](std::string_view s, int& index) { return (index = detail::find_name(decl.names, s)) >= 0; };
    auto unit = [&](int index) {
      if (!kUnit[static_cast<std::size_t>(index)]) return false;
      return detail::with_alternative(out, static_cast<std::size_t>(index), [](auto&) { return true; });
    };
    auto body = [&](int index, TextIn& t) {
      return detail::with_alternative(out, static_cast<std::size_t>(index), [&](auto& alt) {
        using A = std::remove_cvref_t<decltype(alt)>;
        if constexpr (std::is_empty_v<A>) {
          return detail::unit_text(t);
        } else {
          return Codec<A>::read(t, alt);
        }
      });
    };
    return detail::variant_text(in, decl.names, m, body, unit);
  }
  template <TreeIn S>
  static bool read(S& in, U& out) {
    auto m = [](std::string_view s, int& index) { return (index = detail::find_name(decl.names, s)) >= 0; };
    auto unit = [&](int index) {
      if (!kUnit[static_cast<std::size_t>(index)]) return false;
      return detail::with_alternative(out, static_cast<std::size_t>(index), [](auto&) { return true; });
    };
    auto body = [&](int index, S& v) {
      return detail::with_alternative(out, static_cast<std::size_t>(index), [&](auto& alt) {
        using A = std::remove_cvref_t<decltype(alt)>;
        if constexpr (std::is_empty_v<A>) {
          return detail::unit_tree(v);
        } else {
          return Codec<A>::read(v, alt);
        }
      });
    };
    return detail::variant_tree(in, decl.names, m, body, unit);
  }
  static void write(const U& v, Value& out) {
    const auto& var = detail::as_variant(v);
    std::visit(
        [&](const auto& alt) {
          using A = std::remove_cvref_t<decltype(alt)>;
          std::string name(decl.names[var.index()]);
          if constexpr (std::is_empty_v<A>) {
            out = Value(name);
          } else {
            Object o;
            Codec<A>::write(alt, o[name]);
            out = Value(std::move(o));
          }
        },
        var);
  }
};

// --- Entry points ---------------------------------------------------------------

// Decodes one whole text: the value, then nothing but whitespace.
template <class T>
std::expected<T, Error> decode_text(std::string_view text, Family family = Family::Class) {
  Reader r(text);
  TextIn in{r, Ctx{family}};
  T out{};
  if (!Codec<T>::read(in, out) || !r.finish()) return std::unexpected(r.take_error());
  return out;
}

// Decodes one value at the reader (the caller checks what follows).
template <class T>
bool read_at(Reader& r, T& out, Family family = Family::Class) {
  TextIn in{r, Ctx{family}};
  return Codec<T>::read(in, out);
}

// Decodes a parsed value; failures carry no position.
template <class T>
std::expected<T, Error> decode_value(const Value& value, Family family = Family::Core) {
  Error e;
  ValIn in{&value, Ctx{family}, &e};
  T out{};
  if (!Codec<T>::read(in, out)) return std::unexpected(std::move(e));
  return out;
}

// Decodes a buffered value (as inside an internally tagged union's body).
template <class T>
std::expected<T, Error> decode_buffer(const Buffer& buffer, std::uint32_t index = Buffer::root(),
                                      Family family = Family::Core) {
  Error e;
  BufIn in{&buffer, index, Ctx{family, true, true}, &e};
  T out{};
  if (!Codec<T>::read(in, out)) return std::unexpected(std::move(e));
  return out;
}

template <class T>
Value encode(const T& v) {
  Value out;
  Codec<T>::write(v, out);
  return out;
}

}  // namespace drova::json
