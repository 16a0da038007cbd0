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
//
// Thread-safety: pure functions of their arguments.
#pragma once

#include <string>
#include <string_view>

namespace drova::pyapi {

template <typename Tree>
struct JsonTree;

}  // namespace drova::pyapi
