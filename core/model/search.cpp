/*
 * Binds the search records to the shared JSON machinery. The Reader overloads decode one value
 * under the class rules, and the json::Value overloads decode an already parsed answer under the
 * core rules; the field lists live beside the structs.
 */
#include "core/model/search.h"

#include "core/model/service_decoding.h"

namespace drova::model {

std::expected<SearchRequest, json::Error> deserialize_search_request(json::Reader& reader) {
  return detail::read_class<SearchRequest>(reader);
}
std::expected<SearchResponse, json::Error> deserialize_search_response(json::Reader& reader) {
  return detail::read_class<SearchResponse>(reader);
}
std::expected<SearchResult, json::Error> deserialize_search_result(json::Reader& reader) {
  return detail::read_class<SearchResult>(reader);
}

std::expected<SearchResponse, json::Error> deserialize_search_response(json::Value answer) {
  return detail::read_core<SearchResponse>(answer);
}
// Only the core rules honour `core_default()`, so ["t", "u", "s"] decodes with `date` empty.
std::expected<SearchResult, json::Error> deserialize_search_result(json::Value value) {
  return detail::read_core<SearchResult>(value);
}

json::Value serialize_search_request(const SearchRequest& request) { return json::encode(request); }

}  // namespace drova::model
