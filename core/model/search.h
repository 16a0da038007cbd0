// Web-search records: the request sent to "/search" and the results that come
// back.
//
// Plain values (copyable, no shared state). Class decoders read JSON text at a
// reader; core decoders read a parsed provider answer and let a result's array
// form leave off `date`. Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.h"

namespace drova::model {

struct SearchRequest {
  std::string model;
  std::string query;
  std::optional<std::uint32_t> max_results;
  std::optional<std::vector<std::string>> search_domain_filter;
  std::optional<std::string> country;
  bool operator==(const SearchRequest&) const = default;
};
constexpr auto json_record(const SearchRequest*) {
  using R = SearchRequest;
  return json::record<R>("SearchRequest", json::field(&R::model, "model"), json::field(&R::query, "query"),
                         json::field(&R::max_results, "max_results"),
                         json::field(&R::search_domain_filter, "search_domain_filter"),
                         json::field(&R::country, "country"));
}

struct SearchResult {
  std::string title;
  std::string url;
  std::string snippet;
  std::optional<std::string> date;
  bool operator==(const SearchResult&) const = default;
};
constexpr auto json_record(const SearchResult*) {
  using R = SearchResult;
  return json::record<R>("SearchResult", json::field(&R::title, "title"), json::field(&R::url, "url"),
                         json::field(&R::snippet, "snippet"), json::field(&R::date, "date").core_default());
}

struct SearchResponse {
  std::vector<SearchResult> results;
  std::string model;
  bool operator==(const SearchResponse&) const = default;
};
constexpr auto json_record(const SearchResponse*) {
  return json::record<SearchResponse>("SearchResponse", json::field(&SearchResponse::results, "results"),
                                      json::field(&SearchResponse::model, "model"));
}

// --- Class decoders (one value at the reader) ---------------------------------
std::expected<SearchRequest, json::Error> deserialize_search_request(json::Reader& reader);
std::expected<SearchResponse, json::Error> deserialize_search_response(json::Reader& reader);
std::expected<SearchResult, json::Error> deserialize_search_result(json::Reader& reader);

// --- Core decoders (parsed value, consumed) ------------------------------------
std::expected<SearchResponse, json::Error> deserialize_search_response(json::Value answer);
// One element of the answer's "results".
std::expected<SearchResult, json::Error> deserialize_search_result(json::Value value);

// --- Encoders ------------------------------------------------------------------
// "model", "query" always; "max_results", "search_domain_filter", "country" when set.
json::Value serialize_search_request(const SearchRequest& request);

}  // namespace drova::model
