// Rerank records: the request sent to "/rerank" (a query and the documents to
// put in order) and the ranked results that come back.
//
// Plain values (copyable, no shared state). Class decoders read JSON text at a
// reader (the Python classes); core decoders read a parsed provider answer and
// let an array form leave off `document` and `meta`. `meta` is free JSON kept
// as text: the class family keeps a JSON string as its contents, the core
// family keeps the compact text of whatever value came (a string with its
// quotes), which is what the Python class shows for a client answer.
// Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/record.h"

namespace drova::model {

// The `Object` variant of a document: only the object form, other keys ignored.
struct RerankDocumentObject {
  std::string text;
  bool operator==(const RerankDocumentObject&) const = default;
};
constexpr auto json_record(const RerankDocumentObject*) {
  return json::record<RerankDocumentObject>("RerankDocument::Object",
                                            json::field(&RerankDocumentObject::text, "text"))
      .variant()
      .object_only();
}

// Untagged: alternative 0 is `Text` (a JSON string), 1 is `Object` ({"text": ...}).
struct RerankDocument : std::variant<std::string, RerankDocumentObject> {
  using variant::variant;
};
constexpr auto json_union(const RerankDocument*) { return json::untagged<RerankDocument>("RerankDocument"); }

struct RerankRequest {
  std::string model;
  std::string query;
  std::vector<RerankDocument> documents;
  std::optional<std::uint32_t> top_n;
  std::optional<bool> return_documents;
  bool operator==(const RerankRequest&) const = default;
};
constexpr auto json_record(const RerankRequest*) {
  using R = RerankRequest;
  return json::record<R>("RerankRequest", json::field(&R::model, "model"), json::field(&R::query, "query"),
                         json::field(&R::documents, "documents"), json::field(&R::top_n, "top_n"),
                         json::field(&R::return_documents, "return_documents"));
}

struct RerankResultDocument {
  std::string text;
  bool operator==(const RerankResultDocument&) const = default;
};
constexpr auto json_record(const RerankResultDocument*) {
  return json::record<RerankResultDocument>("RerankResultDocument", json::field(&RerankResultDocument::text, "text"));
}

struct RerankResult {
  std::uint32_t index = 0;
  double relevance_score = 0;
  std::optional<RerankResultDocument> document;
  bool operator==(const RerankResult&) const = default;
};
constexpr auto json_record(const RerankResult*) {
  using R = RerankResult;
  return json::record<R>("RerankResult", json::field(&R::index, "index"),
                         json::field(&R::relevance_score, "relevance_score"),
                         json::field(&R::document, "document").core_default());
}

namespace detail {
// `meta` by family: see the header comment. Null is empty on every road.
struct RerankMetaCodec {
  using M = std::optional<std::string>;
  static bool read(json::TextIn& in, M& out) {
    if (in.ctx.family == json::Family::Class) return json::deserialize_optional_json_text(in.r, out);
    json::Value v;
    if (!json::read_value(in.r, v)) return false;
    assign(std::move(v), out);
    return true;
  }
  template <json::TreeIn S>
  static bool read(S& in, M& out) {
    if (in.kind() == json::Kind::String && in.ctx.family == json::Family::Class) {
      out.emplace(in.str());
      return true;
    }
    assign(in.to_value(), out);
    return true;
  }
  static void assign(json::Value v, M& out) {
    if (v.is_null()) {
      out.reset();
    } else {
      out = json::to_string(v);
    }
  }
  static void write(const M& v, json::Value& out) {
    if (v) {
      json::JsonTextCodec::write(*v, out);
    } else {
      out = json::Value();
    }
  }
};
}  // namespace detail

struct RerankResponse {
  std::optional<std::string> id;
  std::vector<RerankResult> results;
  std::optional<std::string> meta;
  bool operator==(const RerankResponse&) const = default;
};
constexpr auto json_record(const RerankResponse*) {
  using R = RerankResponse;
  return json::record<R>("RerankResponse", json::field(&R::id, "id"), json::field(&R::results, "results"),
                         json::field(&R::meta, "meta").codec<detail::RerankMetaCodec>().defaulted());
}

// --- Class decoders (one value at the reader) ---------------------------------
std::expected<RerankRequest, json::Error> deserialize_rerank_request(json::Reader& reader);
std::expected<RerankDocument, json::Error> deserialize_rerank_document(json::Reader& reader);
std::expected<RerankResponse, json::Error> deserialize_rerank_response(json::Reader& reader);
std::expected<RerankResult, json::Error> deserialize_rerank_result(json::Reader& reader);
std::expected<RerankResultDocument, json::Error> deserialize_rerank_result_document(json::Reader& reader);

// --- Core decoders (parsed value, consumed) ------------------------------------
std::expected<RerankResponse, json::Error> deserialize_rerank_response(json::Value answer);
// One element of the answer's "results".
std::expected<RerankResult, json::Error> deserialize_rerank_result(json::Value value);
std::expected<RerankResultDocument, json::Error> deserialize_rerank_result_document(json::Value value);

// --- Encoders ------------------------------------------------------------------
// `Text` as the bare string, `Object` as {"text": ...}.
json::Value serialize_rerank_document(const RerankDocument& document);
// "model", "query", "documents" always; "top_n", "return_documents" when set.
json::Value serialize_rerank_request(const RerankRequest& request);

}  // namespace drova::model
