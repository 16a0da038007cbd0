// drova::json::Value: the dynamic JSON tree of the library.
//
// A value is null, a boolean, a number (u64 for non-negative integers, i64 for
// negative ones, f64 for numbers with a fraction or exponent), a string, an
// array or an object. Objects keep their members sorted by key bytes; parsed
// text that repeats a key keeps the last occurrence. A value owns everything
// it holds. Plain value type: const methods may be called from several threads
// at once; mutation needs external synchronisation.
//
// parse() reads a whole text (127 levels of nesting at most) and reports the
// reader's failure texts with positions; write()/to_string() produce compact
// text with sorted keys and shortest round-trip floats.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/error.h"

namespace drova::json {

class Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

class Value {
 public:
  enum class Type : std::uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };

  Value() noexcept = default;
  Value(std::nullptr_t) noexcept {}  // NOLINT: implicit by design
  Value(bool b) noexcept : data_(b) {}  // NOLINT
  // Unsigned integers are u64; signed ones are u64 when >= 0 (as parsed text
  // would give) and i64 when negative. from_i64 keeps the i64 kind.
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  Value(I v) noexcept {  // NOLINT
    if constexpr (std::is_signed_v<I>) {
      if (v < 0) {
        data_ = static_cast<std::int64_t>(v);
        return;
      }
    }
    data_ = static_cast<std::uint64_t>(v);
  }
  Value(double d) noexcept : data_(d) {}  // NOLINT
  Value(std::string s) noexcept : data_(std::move(s)) {}  // NOLINT
  Value(std::string_view s) : data_(std::string(s)) {}  // NOLINT
  Value(const char* s) : data_(std::string(s)) {}  // NOLINT
  Value(Array a) noexcept : data_(std::move(a)) {}  // NOLINT
  Value(Object o) noexcept : data_(std::move(o)) {}  // NOLINT

  static Value from_i64(std::int64_t v) {
    Value out;
    out.data_ = v;
    return out;
  }

  Type type() const { return static_cast<Type>(data_.index()); }
  bool is_null() const { return type() == Type::Null; }
  bool is_bool() const { return type() == Type::Bool; }
  bool is_number() const { return type() == Type::U64 || type() == Type::I64 || type() == Type::F64; }
  bool is_integer() const { return type() == Type::U64 || type() == Type::I64; }
  bool is_u64() const { return type() == Type::U64; }
  bool is_i64() const { return type() == Type::I64; }
  bool is_f64() const { return type() == Type::F64; }
  bool is_string() const { return type() == Type::String; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }

  // Accessors never throw: a value of another kind gives null / empty.
  const std::string* as_string() const { return std::get_if<std::string>(&data_); }
  std::string* as_string() { return std::get_if<std::string>(&data_); }
  std::optional<bool> as_bool() const;
  // The integer when it fits the type (an i64 >= 0 is also a u64, a u64 up to
  // INT64_MAX also an i64); floats give empty.
  std::optional<std::uint64_t> as_u64() const;
  std::optional<std::int64_t> as_i64() const;
  // Any number, converted to double.
  std::optional<double> as_f64() const;
  const Array* as_array() const { return std::get_if<Array>(&data_); }
  Array* as_array() { return std::get_if<Array>(&data_); }
  const Object* as_object() const { return std::get_if<Object>(&data_); }
  Object* as_object() { return std::get_if<Object>(&data_); }

  // The member `key` of an object; null when absent or not an object.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Member access that creates: null becomes an empty object (as does a value
  // of any other kind), and an absent key is inserted as null.
  Value& operator[](std::string_view key);

  // RFC 6901 lookup: "" is the whole value, "/a/0" member a, element 0.
  // Returns null when the pointer is malformed or leads nowhere.
  const Value* pointer(std::string_view json_pointer) const;
  Value* pointer(std::string_view json_pointer);

  // Equal kinds and contents; a u64 and an i64 of the same integer are equal,
  // an integer never equals a float.
  bool operator==(const Value& other) const;

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> data_;
};

// Parses one whole JSON text (only whitespace may follow the value).
std::expected<Value, Error> parse(std::string_view text);

// Compact text: no whitespace, members in key order, floats in shortest
// round-trip form with a fraction or exponent. Non-finite floats (which no
// parse produces) are written as null.
void write(const Value& value, std::string& out);
std::string to_string(const Value& value);

// Appends the float layout the writer uses ("1.0", "1e16", "1e-7", "-0.0").
void append_f64(std::string& out, double value);
// Appends `text` as a JSON string literal with the writer's escapes.
void append_quoted(std::string& out, std::string_view text);

}  // namespace drova::json
