// drova::json::Buffer: one JSON value read whole into a tree that keeps the
// text's member order and repeated keys (unions decide their variant on it).
//
// Layout: nodes in pre-order in one vector. A container node is followed by
// its children; `end` is the index one past its subtree, so a sibling is found
// without walking the children. An object's children come in pairs: a String
// node for the key, then the value's subtree. Numbers follow the reader's rule
// (u64, i64, f64).
//
// Strings are views: into the text the buffer was read from when they needed
// no unescaping, else into storage the buffer owns. So a buffer must not
// outlive the text (or the Value) it was built from. Not thread-safe while
// being built; const access may be shared.
#pragma once

#include <cstdint>
#include <forward_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/reader.h"
#include "core/json/value.h"

namespace drova::json {

class Buffer {
 public:
  enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };

  struct Node {
    Kind kind = Kind::Null;
    bool boolean = false;
    std::uint32_t size = 0;  // elements, or members of an object
    std::uint32_t end = 0;   // one past the last node of this subtree
    union {
      std::uint64_t u;
      std::int64_t i;
      double f;
      struct {
        const char* data;
        std::size_t size;
      } s;
    };
    Node() : u(0) {}
    std::string_view str() const { return {s.data, s.size}; }
  };

  Buffer() = default;
  Buffer(Buffer&&) noexcept = default;
  Buffer& operator=(Buffer&&) noexcept = default;

  // Reads one whole value at the reader and appends it (the first value read
  // into an empty buffer is the root, node 0). False with the reader's error
  // on malformed text; nesting counts against the reader's depth limit.
  bool read(Reader& r);

  // A buffer over a parsed value; its strings are views into `value`.
  static Buffer from_value(const Value& value);

  // --- Building by hand (unions buffer the members besides their tag) ------
  // Opens an Array or Object node; returns its index for close().
  std::uint32_t open(Kind kind);
  void close(std::uint32_t index, std::uint32_t size);
  // Appends a String node; copies `s` unless it lies inside the reader's text.
  void add_string(std::string_view s, const Reader& source);

  bool empty() const { return nodes_.empty(); }
  std::size_t node_count() const { return nodes_.size(); }
  const Node& node(std::uint32_t index) const { return nodes_[index]; }
  static constexpr std::uint32_t root() { return 0; }

  // The value at `index` as a json::Value (a repeated key keeps its last value).
  Value to_value(std::uint32_t index) const;

  void clear() {
    nodes_.clear();
    owned_.clear();
  }

 private:
  void add_from_value(const Value& value);
  void add_number(const Number& n);

  std::vector<Node> nodes_;
  std::forward_list<std::string> owned_;  // unescaped strings; nodes never move, and none is made until needed
};

}  // namespace drova::json
