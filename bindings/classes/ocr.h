// The Python classes of the OCR endpoint: OcrDocument.
//
// Each class holds the value of the same name in drova::model; objects are
// immutable and may be read from any Python thread. Everything here needs the
// interpreter lock.
#pragma once

#include <string_view>
#include <tuple>

#include "bindings/pyapi/classes.h"
#include "core/model/ocr.h"

namespace drova::pyapi {

template <>
struct PyClass<model::OcrDocument> : Union<model::OcrDocument> {
  static constexpr const char* name = "OcrDocument";
  static constexpr auto decode = [](std::string_view text) { return json::decode_text<model::OcrDocument>(text); };
  static constexpr auto encode = &model::serialize_ocr_document;
  static constexpr auto getters = std::tuple{tag("type"), JsonTaggedGetter{"url", "type", "document_url"},
                                             JsonTaggedGetter{"base64", "type", "base64"}};
};

}  // namespace drova::pyapi
