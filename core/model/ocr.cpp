/*
 * Connects the OCR request, document and page records to the shared class and core decoders, and
 * encodes the request side. Nearly all functions only choose a record type and a rule set; reading
 * a document's tag alone is the exception and drives the codec directly.
 */
#include "core/model/ocr.h"

#include "core/model/service_decoding.h"

namespace drova::model {

std::expected<OcrRequest, json::Error> deserialize_ocr_request(json::Reader& reader) {
  return detail::read_class<OcrRequest>(reader);
}
std::expected<OcrDocument, json::Error> deserialize_ocr_document(json::Reader& reader) {
  return detail::read_class<OcrDocument>(reader);
}
// Reads just the tag through the union's codec under class rules, without building an OcrDocument.
// "base64" gives 1.
std::expected<std::size_t, json::Error> match_ocr_document_type(json::Reader& reader) {
  json::TextIn in{reader, json::Ctx{json::Family::Class}};
  int tag = -1;
  // On failure the error is moved out of the reader and tag is not used; casting its initial -1 to
  // size_t would give a huge index.
  if (!json::Codec<OcrDocument>::tag_text(in, tag)) return std::unexpected(reader.take_error());
  return static_cast<std::size_t>(tag);
}
std::expected<OcrResponse, json::Error> deserialize_ocr_response(json::Reader& reader) {
  return detail::read_class<OcrResponse>(reader);
}
std::expected<OcrPage, json::Error> deserialize_ocr_page(json::Reader& reader) {
  return detail::read_class<OcrPage>(reader);
}
std::expected<OcrImage, json::Error> deserialize_ocr_image(json::Reader& reader) {
  return detail::read_class<OcrImage>(reader);
}
std::expected<PageDimensions, json::Error> deserialize_page_dimensions(json::Reader& reader) {
  return detail::read_class<PageDimensions>(reader);
}

std::expected<OcrResponse, json::Error> deserialize_ocr_response(json::Value answer) {
  return detail::read_core<OcrResponse>(answer);
}
std::expected<OcrPage, json::Error> deserialize_ocr_page(json::Value value) {
  return detail::read_core<OcrPage>(value);
}
// Keeps three outcomes apart: an error, an empty optional for null, and a list, which may be empty
// for []. Callers must check both the expected and the optional.
std::expected<std::optional<std::vector<OcrImage>>, json::Error> deserialize_ocr_image(json::Value images) {
  return detail::read_core<std::optional<std::vector<OcrImage>>>(images);
}
std::expected<PageDimensions, json::Error> deserialize_page_dimensions(json::Value value) {
  return detail::read_core<PageDimensions>(value);
}

json::Value serialize_ocr_document(const OcrDocument& document) { return json::encode(document); }
json::Value serialize_ocr_request(const OcrRequest& request) { return json::encode(request); }

}  // namespace drova::model
