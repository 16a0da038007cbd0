/*
 * Holds a JSON document as one flat run of nodes in document order, where a node's end is the
 * index just past its subtree. Parsing with read and converting with add_from_value both append a
 * container's node first, then its children, then fill in its size and end through close. to_value
 * rebuilds a Value by hopping from sibling to sibling along those ends. String nodes point at
 * their characters, so the source text or source Value must outlive the Buffer, except for strings
 * kept in owned_.
 */
#include "core/json/buffer.h"

namespace drova::json {

// Hands back an index, not a reference, because appending children may move the nodes.
std::uint32_t Buffer::open(Kind kind) {
  auto index = static_cast<std::uint32_t>(nodes_.size());
  nodes_.emplace_back().kind = kind;
  return index;
}

// Must run after the last child is appended, as the node count is then the subtree's end. For
// [1,{"a":2}] the array is node 0 with size 2 and end 5, and the object is node 2 with size 1 and
// end 5.
void Buffer::close(std::uint32_t index, std::uint32_t size) {
  nodes_[index].size = size;
  nodes_[index].end = static_cast<std::uint32_t>(nodes_.size());
}

void Buffer::add_string(std::string_view s, const Reader& source) {
  std::string_view text = source.text();
  const bool inside = s.data() >= text.data() && s.data() + s.size() <= text.data() + text.size();
  // Text outside the source is copied into owned_, whose elements must stay put as more are added,
  // since nodes keep pointing at them.
  if (!inside) s = owned_.emplace_front(s);
  Node& n = nodes_.emplace_back();
  n.kind = Kind::String;
  n.s = {s.data(), s.size()};
  n.end = static_cast<std::uint32_t>(nodes_.size());
}

void Buffer::add_number(const Number& num) {
  Node& n = nodes_.emplace_back();
  switch (num.kind) {
    case Number::Kind::U64: n.kind = Kind::U64; n.u = num.u; break;
    case Number::Kind::I64: n.kind = Kind::I64; n.i = num.i; break;
    case Number::Kind::F64: n.kind = Kind::F64; n.f = num.f; break;
  }
  // A leaf's end is its own index plus one, so sibling hops work the same for leaves and
  // containers.
  n.end = static_cast<std::uint32_t>(nodes_.size());
}

// Reads one value, choosing the branch from its first character, and recurses for nested ones. On
// failure the nodes already appended stay, possibly with unclosed containers, so the contents are
// unusable after a false return.
bool Buffer::read(Reader& r) {
  int c = r.peek();
  auto leaf = [this](Kind kind, bool b) {
    Node& n = nodes_.emplace_back();
    n.kind = kind;
    n.boolean = b;
    n.end = static_cast<std::uint32_t>(nodes_.size());
  };
  switch (c) {
    case Reader::kEnd:
      return r.fail_peek("EOF while parsing a value");
    case 'n':
      r.bump();
      if (!r.ident("ull")) return false;
      leaf(Kind::Null, false);
      return true;
    case 't':
      r.bump();
      if (!r.ident("rue")) return false;
      leaf(Kind::Bool, true);
      return true;
    case 'f':
      r.bump();
      if (!r.ident("alse")) return false;
      leaf(Kind::Bool, false);
      return true;
    case '"': {
      r.bump();
      std::string_view s;
      if (!r.string(s)) return false;
      add_string(s, r);
      return true;
    }
    case '[': {
      // Asked before recursing, so the reader can refuse to go deeper; leave pairs with it once
      // the elements are done.
      if (!r.enter()) return false;
      r.bump();
      std::uint32_t index = open(Kind::Array);
      std::uint32_t count = 0;
      bool first = true;
      bool more = false;
      for (;;) {
        // A false return is a parse error, while more == false is the normal end of the array.
        if (!r.seq_next(first, more)) return false;
        if (!more) break;
        if (!read(r)) return false;
        ++count;
      }
      r.leave();
      if (!r.end_seq()) return false;
      close(index, count);
      return true;
    }
    case '{': {
      if (!r.enter()) return false;
      r.bump();
      std::uint32_t index = open(Kind::Object);
      std::uint32_t count = 0;
      bool first = true;
      bool more = false;
      for (;;) {
        if (!r.map_next(first, more)) return false;
        if (!more) break;
        std::string_view key;
        if (!r.key(key)) return false;
        // The key becomes a string node directly before its value. Size counts pairs, so
        // {"a":1,"a":2} has size 2 here.
        add_string(key, r);
        if (!r.colon() || !read(r)) return false;
        ++count;
      }
      r.leave();
      if (!r.end_map()) return false;
      close(index, count);
      return true;
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number num;
        if (!r.number(num)) return false;
        add_number(num);
        return true;
      }
      return r.fail_peek("expected value");
  }
}

void Buffer::add_from_value(const Value& value) {
  switch (value.type()) {
    case Value::Type::Null:
    case Value::Type::Bool: {
      Node& n = nodes_.emplace_back();
      n.kind = value.is_null() ? Kind::Null : Kind::Bool;
      // Null has no bool to give, so it stores false.
      n.boolean = value.as_bool().value_or(false);
      n.end = static_cast<std::uint32_t>(nodes_.size());
      return;
    }
    case Value::Type::U64: add_number(Number::of_u64(*value.as_u64())); return;
    case Value::Type::I64: add_number(Number::of_i64(*value.as_i64())); return;
    case Value::Type::F64: add_number(Number::of_f64(*value.as_f64())); return;
    case Value::Type::String: {
      const std::string& s = *value.as_string();
      Node& n = nodes_.emplace_back();
      n.kind = Kind::String;
      // Borrows the characters from the Value without a copy, as the object keys below do;
      // changing or destroying that Value leaves the node dangling.
      n.s = {s.data(), s.size()};
      n.end = static_cast<std::uint32_t>(nodes_.size());
      return;
    }
    case Value::Type::Array: {
      std::uint32_t index = open(Kind::Array);
      for (const Value& v : *value.as_array()) add_from_value(v);
      close(index, static_cast<std::uint32_t>(value.as_array()->size()));
      return;
    }
    case Value::Type::Object: {
      std::uint32_t index = open(Kind::Object);
      for (const auto& [k, v] : *value.as_object()) {
        Node& key = nodes_.emplace_back();
        key.kind = Kind::String;
        key.s = {k.data(), k.size()};
        key.end = static_cast<std::uint32_t>(nodes_.size());
        add_from_value(v);
      }
      close(index, static_cast<std::uint32_t>(value.as_object()->size()));
      return;
    }
  }
}

Buffer Buffer::from_value(const Value& value) {
  Buffer out;
  out.add_from_value(value);
  return out;
}

Value Buffer::to_value(std::uint32_t index) const {
  const Node& n = nodes_[index];
  switch (n.kind) {
    case Kind::Null: return Value();
    case Kind::Bool: return Value(n.boolean);
    case Kind::U64: return Value(n.u);
    case Kind::I64: return Value::from_i64(n.i);
    case Kind::F64: return Value(n.f);
    case Kind::String: return Value(std::string(n.str()));
    case Kind::Array: {
      Array items;
      items.reserve(n.size);
      for (std::uint32_t c = index + 1; c < n.end; c = nodes_[c].end) items.push_back(to_value(c));
      return Value(std::move(items));
    }
    case Kind::Object: {
      Object members;
      // A key takes exactly one node, so its value sits at k + 1 and the value's end is the next
      // key.
      for (std::uint32_t k = index + 1; k < n.end;) {
        std::uint32_t v = k + 1;
        // A repeated key keeps its last value, so the result can have fewer members than the
        // node's size.
        members.insert_or_assign(std::string(nodes_[k].str()), to_value(v));
        k = nodes_[v].end;
      }
      return Value(std::move(members));
    }
  }
  return Value();
}

}  // namespace drova::json
