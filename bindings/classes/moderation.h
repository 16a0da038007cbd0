// The Python classes of the moderation endpoint: ModerationInput.
//
// Each class holds the value of the same name in drova::model; objects are
// immutable and may be read from any Python thread. Everything here needs the
// interpreter lock.
#pragma once

#include <string_view>
#include <tuple>

#include "bindings/pyapi/classes.h"
#include "core/model/moderation.h"

namespace drova::pyapi {

template <>
struct PyClass<model::ModerationInput> : Union<model::ModerationInput> {
  static constexpr const char* name = "ModerationInput";
  static constexpr auto decode = [](std::string_view text) { return json::decode_text<model::ModerationInput>(text); };
  static constexpr auto encode = &model::serialize_moderation_input;
  static constexpr auto getters = std::tuple{untagged<0>("single"), untagged<1>("multiple")};
};

}  // namespace drova::pyapi
