// What the union frame needs of the JSON tree its encoders produce.
//
// A specialisation of `JsonTree<Tree>` provides:
//   static const std::string* as_string(const Tree&);
//       the text when the tree is a JSON string, else null
//   static const std::string* member_string(const Tree&, std::string_view key);
//       the member `key` of an object when it is a JSON string, else null
//   static std::string compact(const Tree&);
//       compact JSON text: no whitespace, object members in ascending byte
//       order of their keys
// The library's own `json::Value` is the tree of every encoder so far.
//
// Thread-safety: pure functions of their arguments.
#pragma once

#include <string>
#include <string_view>

#include "core/json/value.h"

namespace drova::pyapi {

template <typename Tree>
struct JsonTree;

template <>
struct JsonTree<json::Value> {
  static const std::string* as_string(const json::Value& tree) { return tree.as_string(); }
  static const std::string* member_string(const json::Value& tree, std::string_view key) {
    const json::Value* member = tree.find(key);
    return member != nullptr ? member->as_string() : nullptr;
  }
  static std::string compact(const json::Value& tree) { return json::to_string(tree); }
};

}  // namespace drova::pyapi
