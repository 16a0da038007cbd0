/*
 * Puts together the wording of decode failures and holds the parts of the three roads that need no
 * template. The text road consumes input as it works out what it found and leaves its failure in
 * the Reader, so the order of peek, bump and read matters there. The tree roads only look at a
 * node or value and return the found text, which the codecs join to what they expected. Both word
 * their findings through the same helpers, so one mismatch reads alike on each road, apart from
 * the position.
 */
#include "core/json/decode.h"

#include <charconv>

#include "core/error/llm_error.h"

namespace drova::json {

namespace msg {

// Needs at least one name: an empty list would end as a bare "one of ", so unknown_field and
// unknown_variant test for that before calling.
std::string one_of(std::span<const std::string_view> names) {
  std::string out;
  auto quoted = [&out](std::string_view n) {
    out += '`';
    out += n;
    out += '`';
  };
  if (names.size() == 1) {
    quoted(names[0]);
  } else if (names.size() == 2) {
    quoted(names[0]);
    out += " or ";
    quoted(names[1]);
  } else {
    out += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) out += ", ";
      quoted(names[i]);
    }
  }
  return out;
}

std::string invalid_type(std::string_view found, std::string_view expecting) {
  std::string out = "invalid type: ";
  out += found;
  out += ", expected ";
  out += expecting;
  return out;
}

std::string invalid_value(std::string_view found, std::string_view expecting) {
  std::string out = "invalid value: ";
  out += found;
  out += ", expected ";
  out += expecting;
  return out;
}

std::string invalid_length(std::size_t length, std::string_view expecting) {
  std::string out = "invalid length ";
  out += std::to_string(length);
  out += ", expected ";
  out += expecting;
  return out;
}

std::string missing_field(std::string_view key) {
  std::string out = "missing field `";
  out += key;
  out += '`';
  return out;
}

std::string duplicate_field(std::string_view key) {
  std::string out = "duplicate field `";
  out += key;
  out += '`';
  return out;
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> keys) {
  std::string out = "unknown field `";
  out += key;
  // Both endings begin with the backtick that closes the key. Key x with keys a and b gives
  // "unknown field `x`, expected `a` or `b`".
  out += keys.empty() ? "`, there are no fields" : "`, expected ";
  if (!keys.empty()) out += one_of(keys);
  return out;
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string out = "unknown variant `";
  out += name;
  out += names.empty() ? "`, there are no variants" : "`, expected ";
  if (!names.empty()) out += one_of(names);
  return out;
}

std::string expecting_struct(std::string_view name, bool variant) {
  std::string out = variant ? "struct variant " : "struct ";
  out += name;
  return out;
}

std::string expecting_struct_len(std::string_view name, bool variant, std::size_t n) {
  std::string out = expecting_struct(name, variant);
  out += " with ";
  out += std::to_string(n);
  out += n == 1 ? " element" : " elements";
  return out;
}

std::string elements_in_sequence(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence");
}

std::string found_number(const Number& n) {
  std::string out;
  // Each case opens the backtick and the line after the switch closes it.
  switch (n.kind) {
    case Number::Kind::U64: out = "integer `" + std::to_string(n.u); break;
    case Number::Kind::I64: out = "integer `" + std::to_string(n.i); break;
    case Number::Kind::F64:
      out = "floating point `";
      append_f64(out, n.f);
      break;
  }
  out += '`';
  return out;
}

std::string found_string(std::string_view s) {
  std::string out = "string ";
  append_debug_quoted(out, s);
  return out;
}

}  // namespace msg

namespace detail {

// A float is the wrong type for an integer field, while an integer that doesn't fit is a wrong
// value: 300 read as u8 gives "invalid value: integer `300`, expected u8".
std::string int_error(const Number& n, std::string_view type) {
  if (n.kind == Number::Kind::F64) return msg::invalid_type(msg::found_number(n), type);
  return msg::invalid_value(msg::found_number(n), type);
}

}  // namespace detail

// A malformed scalar, such as "nul", returns early with the reader's own error, so the type
// mismatch is reported only for a value that reads correctly.
bool TextIn::invalid_type(std::string_view expecting) {
  std::string found;
  int c = r.peek();
  switch (c) {
    case 'n':
      r.bump();
      if (!r.ident("ull")) return false;
      found = "null";
      break;
    case 't':
      r.bump();
      if (!r.ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      r.bump();
      if (!r.ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      r.bump();
      std::string_view s;
      if (!r.string(s)) return false;
      found = msg::found_string(s);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!r.number(n)) return false;
        found = msg::found_number(n);
        break;
      }
      return r.fail_peek("expected value");
  }
  return r.fail_here(msg::invalid_type(found, expecting));
}

// The pending error is taken out first so the closing step can run, and is put back afterwards.
// Whatever the closing step reports is dropped: the first message stays and gains only a position.
bool TextIn::close_failed(bool map) {
  if (r.error().has_position()) return false;
  Error e = r.take_error();
  if (map) {
    (void)r.end_map();
  } else {
    (void)r.end_seq();
  }
  r.stamp(e);
  r.set_error(std::move(e));
  return false;
}

namespace {

// `b`, `n` and `s` are each looked at only for their own kind, so callers pass defaults for the
// rest.
std::string found_of_kind(Kind kind, bool b, const Number& n, std::string_view s) {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return b ? "boolean `true`" : "boolean `false`";
    case Kind::U64:
    case Kind::I64:
    case Kind::F64: return msg::found_number(n);
    case Kind::String: return msg::found_string(s);
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return {};
}

}  // namespace

// The kind decides which union member may be read. For other kinds `out` is left untouched, and
// false tells the codecs to report a type mismatch.
bool BufIn::number(Number& out) const {
  const Buffer::Node& n = node();
  switch (n.kind) {
    case Kind::U64: out = Number::of_u64(n.u); return true;
    case Kind::I64: out = Number::of_i64(n.i); return true;
    case Kind::F64: out = Number::of_f64(n.f); return true;
    default: return false;
  }
}

std::string BufIn::found() const {
  Number n;
  // The result is ignored because `n` is used only when the node is a number.
  number(n);
  const Buffer::Node& nd = node();
  return found_of_kind(nd.kind, nd.boolean, n, nd.kind == Kind::String ? nd.str() : std::string_view{});
}

bool ValIn::number(Number& out) const {
  switch (v->type()) {
    case Value::Type::U64: out = Number::of_u64(*v->as_u64()); return true;
    case Value::Type::I64: out = Number::of_i64(*v->as_i64()); return true;
    case Value::Type::F64: out = Number::of_f64(*v->as_f64()); return true;
    default: return false;
  }
}

std::string ValIn::found() const {
  Number n;
  number(n);
  // The accessors are dereferenced only after the type test, since a value of another type has no
  // bool or string to give.
  return found_of_kind(kind(), v->is_bool() && *v->as_bool(), n,
                       v->is_string() ? std::string_view(*v->as_string()) : std::string_view{});
}

// `out` changes only once the value has been read whole, so a failure keeps its former contents.
bool deserialize_json_text(Reader& r, std::string& out) {
  if (r.peek() == '"') {
    r.bump();
    std::string_view s;
    if (!r.string(s)) return false;
    out.assign(s);
    return true;
  }
  Value v;
  if (!read_value(r, v)) return false;
  out.clear();
  write(v, out);
  return true;
}

bool deserialize_optional_json_text(Reader& r, std::optional<std::string>& out) {
  if (r.peek() == 'n') {
    r.bump();
    out.reset();
    return r.ident("ull");
  }
  // emplace discards the old text first, so a failed read leaves an empty string here, not an
  // empty optional.
  return deserialize_json_text(r, out.emplace());
}

// Text 12 is written as the number 12, even if it was read from the string "12"; text that doesn't
// parse, such as hello, becomes a string.
void JsonTextCodec::write(const std::string& v, Value& out) {
  if (auto parsed = parse(v)) {
    out = std::move(*parsed);
  } else {
    out = Value(v);
  }
}

}  // namespace drova::json
