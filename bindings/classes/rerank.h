// The Python classes of the rerank endpoint: RerankDocument, RerankRequest,
// RerankResultDocument, RerankResult and RerankResponse.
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

// Input side of a document: plain text or an object. What comes back is the separate
// RerankResultDocument, a record with a single text field, so a document taken from a result is
// not of the type a request takes.
template <>
struct PyClass<model::RerankDocument> : Union<model::RerankDocument> {
  static constexpr const char* name = "RerankDocument";
  static constexpr auto decode = [](std::string_view text) { return json::decode_text<model::RerankDocument>(text); };
  static constexpr auto encode = &model::serialize_rerank_document;
  // Position decides which form a getter stands for, with text at 0 and the object at 1. The
  // numbers have to follow the core type if its alternatives are reordered.
  static constexpr auto getters = std::tuple{untagged<0>("text"), untagged<1>("object")};
};

template <>
struct PyClass<model::RerankRequest> : Record<model::RerankRequest> {
  using R = model::RerankRequest;
  static constexpr const char* name = "RerankRequest";
  // `top_n` and `return_documents` shape the reply: the first shortens the result list, the second
  // decides whether RerankResult carries its `document`. With ten documents and a `top_n` of 3,
  // three results are asked for, yet their indexes still refer to the list of ten.
  static constexpr auto fields = std::tuple{
      field(&R::model, "model", "Model ID (e.g., `\"cohere/rerank-english-v3.0\"`)."),
      field(&R::query, "query", "The search query."),
      field(&R::documents, "documents", "Documents to rerank."),
      field(&R::top_n, "top_n", "Return only the top N results. Optional."),
      field(&R::return_documents, "return_documents", "Include the document content in results. Defaults to false."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::RerankResultDocument> : Record<model::RerankResultDocument> {
  using R = model::RerankResultDocument;
  static constexpr const char* name = "RerankResultDocument";
  static constexpr auto fields = std::tuple{
      field(&R::text, "text", "Document text.").required(),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::RerankResult> : Record<model::RerankResult> {
  using R = model::RerankResult;
  static constexpr const char* name = "RerankResult";
  // `index` is the link back to the request. Results are sorted by relevance, so the first one may
  // well point to the last input document; match by `index`, not by place in the list. It is
  // required because `document` may be absent, which leaves no other way to identify the text.
  static constexpr auto fields = std::tuple{
      field(&R::index, "index", "Original document index in the input list.").required(),
      field(&R::relevance_score, "relevance_score", "Relevance score in `[0, 1]`. Higher indicates more relevant.").required(),
      field(&R::document, "document", "Original document content (if `return_documents` was true)."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::RerankResponse> : Record<model::RerankResponse> {
  using R = model::RerankResponse;
  static constexpr const char* name = "RerankResponse";
  // An empty `results` list still differs from a missing one, as the field itself is required. The
  // identifier and the metadata are extras that a provider may leave out.
  static constexpr auto fields = std::tuple{
      field(&R::results, "results", "Reranked documents in order of relevance.").required(),
      field(&R::id, "id", "Unique identifier for this rerank request."),
      field(&R::meta, "meta", "Optional metadata about the reranking operation."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

}  // namespace drova::pyapi
