/*
 * Gives the rerank records their JSON entry points, each a thin call into a shared template whose
 * field rules come from the record descriptions in the header. The argument type picks the road: a
 * json::Reader goes through read_class, a json::Value through read_core. Encoding has one road for
 * both records, json::encode.
 */
#include "core/model/rerank.h"

#include "core/model/service_decoding.h"

namespace drova::model {

std::expected<RerankRequest, json::Error> deserialize_rerank_request(json::Reader& reader) {
  return detail::read_class<RerankRequest>(reader);
}
std::expected<RerankDocument, json::Error> deserialize_rerank_document(json::Reader& reader) {
  return detail::read_class<RerankDocument>(reader);
}
std::expected<RerankResponse, json::Error> deserialize_rerank_response(json::Reader& reader) {
  return detail::read_class<RerankResponse>(reader);
}
std::expected<RerankResult, json::Error> deserialize_rerank_result(json::Reader& reader) {
  return detail::read_class<RerankResult>(reader);
}
std::expected<RerankResultDocument, json::Error> deserialize_rerank_result_document(json::Reader& reader) {
  return detail::read_class<RerankResultDocument>(reader);
}

// The value is taken by copy or move, so a caller that still needs its tree passes a copy.
std::expected<RerankResponse, json::Error> deserialize_rerank_response(json::Value answer) {
  return detail::read_core<RerankResponse>(answer);
}
std::expected<RerankResult, json::Error> deserialize_rerank_result(json::Value value) {
  return detail::read_core<RerankResult>(value);
}
std::expected<RerankResultDocument, json::Error> deserialize_rerank_result_document(json::Value value) {
  return detail::read_core<RerankResultDocument>(value);
}

// These return a plain Value rather than an expected, so callers have no error to handle.
json::Value serialize_rerank_document(const RerankDocument& document) { return json::encode(document); }
json::Value serialize_rerank_request(const RerankRequest& request) { return json::encode(request); }

}  // namespace drova::model
