// The Python classes of the OCR endpoint: OcrDocument, OcrRequest, OcrImage,
// PageDimensions, OcrPage and OcrResponse.
//
// Each class holds the value of the same name in drova::model; objects are
// immutable and may be read from any Python thread. Everything here needs the
// interpreter lock.
#pragma once

#include <string_view>
#include <tuple>

#include "bindings/pyapi/classes.h"
#include "bindings/classes/chat_response.h"
#include "core/model/ocr.h"

namespace drova::pyapi {

// Two-way choice of document source, told apart by a `type` tag inside the JSON, unlike
// ModerationInput, whose getters go by position.
template <>
struct PyClass<model::OcrDocument> : Union<model::OcrDocument> {
  static constexpr const char* name = "OcrDocument";
  static constexpr auto decode = [](std::string_view text) { return json::decode_text<model::OcrDocument>(text); };
  static constexpr auto encode = &model::serialize_ocr_document;
  // The two getters name three things: the Python attribute, the tag key and the tag value that
  // selects it. They are written in full because attribute and tag value can differ: a document
  // with "type": "document_url" is read through `url`, while for `base64` both words are the same.
  static constexpr auto getters = std::tuple{tag("type"), JsonTaggedGetter{"url", "type", "document_url"},
                                             JsonTaggedGetter{"base64", "type", "base64"}};
};

template <>
struct PyClass<model::OcrRequest> : Record<model::OcrRequest> {
  using R = model::OcrRequest;
  static constexpr const char* name = "OcrRequest";
  // `pages` counts from 1, whereas OcrPage `index` counts from 0. Asking for page 3 therefore
  // corresponds to a returned page with index 2; code that matches requests to results has to
  // subtract one.
  static constexpr auto fields = std::tuple{
      field(&R::model, "model", "The model/provider to use (e.g. `\"mistral/mistral-ocr-latest\"`)."),
      field(&R::document, "document", "The document to process (URL or base64)."),
      field(&R::pages, "pages", "Specific pages to process (1-indexed). `None` means all pages."),
      field(&R::include_image_base64, "include_image_base64", "Whether to include base64-encoded images of each processed page."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::OcrImage> : Record<model::OcrImage> {
  using R = model::OcrImage;
  static constexpr const char* name = "OcrImage";
  // `image_base64` stays optional because the image data depends on a flag in the request; the
  // `id` is required either way.
  static constexpr auto fields = std::tuple{
      field(&R::id, "id", "Unique image identifier within the document.").required(),
      field(&R::image_base64, "image_base64", "Base64-encoded image data (if `include_image_base64` was true)."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::PageDimensions> : Record<model::PageDimensions> {
  using R = model::PageDimensions;
  static constexpr const char* name = "PageDimensions";
  // Both sides are required here, while OcrPage leaves the whole `dimensions` value optional. A
  // page thus has a full size or none, not a width without a height.
  static constexpr auto fields = std::tuple{
      field(&R::width, "width", "Width in pixels.").required(),
      field(&R::height, "height", "Height in pixels.").required(),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::OcrPage> : Record<model::OcrPage> {
  using R = model::OcrPage;
  static constexpr const char* name = "OcrPage";
  // The required fields come first and the optional ones after them, an order the other classes in
  // this header keep as well. `images` is optional for the same reason as the data inside
  // OcrImage.
  static constexpr auto fields = std::tuple{
      field(&R::index, "index", "Page index (0-based).").required(),
      field(&R::markdown, "markdown", "Extracted page content as Markdown.").required(),
      field(&R::images, "images", "Embedded images extracted from the page (if `include_image_base64` was true)."),
      field(&R::dimensions, "dimensions", "Page dimensions in pixels, if available."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::OcrResponse> : Record<model::OcrResponse> {
  using R = model::OcrResponse;
  static constexpr const char* name = "OcrResponse";
  // `pages` holds OcrPage values, whose binding stands above this one. Token usage is not a class
  // of this header, and it is optional since a provider may not report it.
  static constexpr auto fields = std::tuple{
      field(&R::pages, "pages", "Extracted pages in order.").required(),
      field(&R::model, "model", "Model/provider used for OCR.").required(),
      field(&R::usage, "usage", "Token usage, if reported by the provider."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

}  // namespace drova::pyapi
