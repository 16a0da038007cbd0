// The Python classes of the web-search endpoint: SearchRequest, SearchResponse
// and SearchResult.
//
// Each class holds the record of the same name in drova::model; objects are
// immutable and may be read from any Python thread. Everything here needs the
// interpreter lock.
#pragma once

#include <string_view>
#include <tuple>

#include "bindings/pyapi/classes.h"
#include "core/model/search.h"

namespace drova::pyapi {

// Query side of the search endpoint. `model` names the search provider here, and SearchResponse
// reports it back under the same field name.
template <>
struct PyClass<model::SearchRequest> : Record<model::SearchRequest> {
  using R = model::SearchRequest;
  static constexpr const char* name = "SearchRequest";
  // The last three fields narrow the search: a cap on the number of results, a list of domains and
  // a country. The country is a two-letter code, so "FR" fits and "France" does not. No field is
  // marked `required()`, unlike the main fields of the two reply classes.
  static constexpr auto fields = std::tuple{
      field(&R::model, "model", "The model/provider to use (e.g. `\"brave/web-search\"`, `\"tavily/search\"`)."),
      field(&R::query, "query", "The search query string."),
      field(&R::max_results, "max_results", "Maximum number of results to return."),
      field(&R::search_domain_filter, "search_domain_filter", "Domain filter — restrict results to specific domains."),
      field(&R::country, "country", "Country code for localized results (ISO 3166-1 alpha-2, e.g., `\"US\"`, `\"FR\"`)."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::SearchResult> : Record<model::SearchResult> {
  using R = model::SearchResult;
  static constexpr const char* name = "SearchResult";
  // `date` is the one optional field, as not every page has a known date; code that sorts by it
  // has to handle results without one. Title, address and snippet are required, so a hit lacking
  // one of them is incomplete.
  static constexpr auto fields = std::tuple{
      field(&R::title, "title", "Result title.").required(),
      field(&R::url, "url", "Result URL.").required(),
      field(&R::snippet, "snippet", "Text snippet or excerpt from the page.").required(),
      field(&R::date, "date", "Publication or last-updated date, if available."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::SearchResponse> : Record<model::SearchResponse> {
  using R = model::SearchResponse;
  static constexpr const char* name = "SearchResponse";
  // `results` holds SearchResult values, bound above. Being required, the list has to be present
  // even when nothing was found, in which case it is empty.
  static constexpr auto fields = std::tuple{
      field(&R::results, "results", "List of search results.").required(),
      field(&R::model, "model", "Model/provider that performed the search.").required(),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

}  // namespace drova::pyapi
