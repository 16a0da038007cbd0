// The Python classes of the rerank endpoint: RerankDocument.
//
// Each class holds the value of the same name in drova::model; objects are
// immutable and may be read from any Python thread. Everything here needs the
// interpreter lock.
#pragma once

#include <string_view>
#include <tuple>

#include "bindings/pyapi/classes.h"
#include "core/model/rerank.h"

namespace drova::pyapi {

template <>
struct PyClass<model::RerankDocument> : Union<model::RerankDocument> {
  static constexpr const char* name = "RerankDocument";
  static constexpr auto decode = [](std::string_view text) { return json::decode_text<model::RerankDocument>(text); };
  static constexpr auto encode = &model::serialize_rerank_document;
  static constexpr auto getters = std::tuple{untagged<0>("text"), untagged<1>("object")};
};

}  // namespace drova::pyapi
