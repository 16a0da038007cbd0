// OCR records: the request sent to "/ocr" (a document by URL or inline
// base64) and the pages of text that come back.
//
// Plain values (copyable, no shared state). Class decoders read JSON text at a
// reader; core decoders read a parsed provider answer and let an array form
// leave off the trailing optional fields (`images`, `dimensions`,
// `image_base64`, `usage`). Stateless and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/record.h"
#include "core/model/chat_response.h"

namespace drova::model {

struct OcrDocumentUrl {
  std::string url;
  bool operator==(const OcrDocumentUrl&) const = default;
};
constexpr auto json_record(const OcrDocumentUrl*) {
  return json::record<OcrDocumentUrl>("OcrDocument::Url", json::field(&OcrDocumentUrl::url, "url")).variant();
}

struct OcrDocumentBase64 {
  std::string data;
  std::string media_type;
  bool operator==(const OcrDocumentBase64&) const = default;
};
constexpr auto json_record(const OcrDocumentBase64*) {
  return json::record<OcrDocumentBase64>("OcrDocument::Base64", json::field(&OcrDocumentBase64::data, "data"),
                                         json::field(&OcrDocumentBase64::media_type, "media_type"))
      .variant();
}

// Tagged on "type": alternative 0 is `Url` ("document_url"), 1 is `Base64`.
struct OcrDocument : std::variant<OcrDocumentUrl, OcrDocumentBase64> {
  using variant::variant;
};
constexpr auto json_union(const OcrDocument*) {
  return json::tagged<OcrDocument>("OcrDocument", "type", {"document_url", "base64"});
}

struct OcrRequest {
  std::string model;
  OcrDocument document;
  std::optional<std::vector<std::uint32_t>> pages;
  std::optional<bool> include_image_base64;
  bool operator==(const OcrRequest&) const = default;
};
constexpr auto json_record(const OcrRequest*) {
  using R = OcrRequest;
  return json::record<R>("OcrRequest", json::field(&R::model, "model"), json::field(&R::document, "document"),
                         json::field(&R::pages, "pages"),
                         json::field(&R::include_image_base64, "include_image_base64"));
}

struct OcrImage {
  std::string id;
  std::optional<std::string> image_base64;
  bool operator==(const OcrImage&) const = default;
};
constexpr auto json_record(const OcrImage*) {
  return json::record<OcrImage>("OcrImage", json::field(&OcrImage::id, "id"),
                                json::field(&OcrImage::image_base64, "image_base64").core_default());
}

struct PageDimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PageDimensions&) const = default;
};
constexpr auto json_record(const PageDimensions*) {
  return json::record<PageDimensions>("PageDimensions", json::field(&PageDimensions::width, "width"),
                                      json::field(&PageDimensions::height, "height"));
}

struct OcrPage {
  std::uint32_t index = 0;
  std::string markdown;
  std::optional<std::vector<OcrImage>> images;
  std::optional<PageDimensions> dimensions;
  bool operator==(const OcrPage&) const = default;
};
constexpr auto json_record(const OcrPage*) {
  using R = OcrPage;
  return json::record<R>("OcrPage", json::field(&R::index, "index"), json::field(&R::markdown, "markdown"),
                         json::field(&R::images, "images").core_default(),
                         json::field(&R::dimensions, "dimensions").core_default());
}

struct OcrResponse {
  std::vector<OcrPage> pages;
  std::string model;
  std::optional<Usage> usage;
  bool operator==(const OcrResponse&) const = default;
};
constexpr auto json_record(const OcrResponse*) {
  using R = OcrResponse;
  return json::record<R>("OcrResponse", json::field(&R::pages, "pages"), json::field(&R::model, "model"),
                         json::field(&R::usage, "usage").core_default());
}

// --- Class decoders (one value at the reader) ---------------------------------
std::expected<OcrRequest, json::Error> deserialize_ocr_request(json::Reader& reader);
std::expected<OcrDocument, json::Error> deserialize_ocr_document(json::Reader& reader);
// The tag of an OcrDocument: the index of the variant it names (0 `Url`, 1 `Base64`).
std::expected<std::size_t, json::Error> match_ocr_document_type(json::Reader& reader);
std::expected<OcrResponse, json::Error> deserialize_ocr_response(json::Reader& reader);
std::expected<OcrPage, json::Error> deserialize_ocr_page(json::Reader& reader);
std::expected<OcrImage, json::Error> deserialize_ocr_image(json::Reader& reader);
std::expected<PageDimensions, json::Error> deserialize_page_dimensions(json::Reader& reader);

// --- Core decoders (parsed value, consumed) ------------------------------------
std::expected<OcrResponse, json::Error> deserialize_ocr_response(json::Value answer);
// One element of the answer's "pages".
std::expected<OcrPage, json::Error> deserialize_ocr_page(json::Value value);
// A page's whole "images" value: null gives no list.
std::expected<std::optional<std::vector<OcrImage>>, json::Error> deserialize_ocr_image(json::Value images);
std::expected<PageDimensions, json::Error> deserialize_page_dimensions(json::Value value);

// --- Encoders ------------------------------------------------------------------
// {"type":"document_url","url":...} or {"data":...,"media_type":...,"type":"base64"}.
json::Value serialize_ocr_document(const OcrDocument& document);
// "model", "document" always; "pages", "include_image_base64" when set.
json::Value serialize_ocr_request(const OcrRequest& request);

}  // namespace drova::model
