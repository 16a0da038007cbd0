// Embedding records: the request the client sends to "/embeddings" and the
// vectors it gets back.
//
// Plain values (copyable, no shared state). The class copy of each decoder
// reads JSON text at a reader (the Python classes' `from_json`); the core copy
// reads a provider answer already parsed into a json::Value. Both follow the
// record declarations below; the core family lets an array form stop after
// the last required field. All functions are stateless and thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/record.h"
#include "core/model/chat_response.h"

namespace drova::model {

enum class EmbeddingFormat : std::uint8_t { Float, Base64 };
constexpr auto json_enum(const EmbeddingFormat*) {
  return json::enumeration<EmbeddingFormat>({{EmbeddingFormat::Float, "float"}, {EmbeddingFormat::Base64, "base64"}});
}

// Untagged: alternative 0 is `Single` (one JSON string), 1 is `Multiple` (an
// array of strings, possibly empty).
struct EmbeddingInput : std::variant<std::string, std::vector<std::string>> {
  using variant::variant;
};
constexpr auto json_union(const EmbeddingInput*) { return json::untagged<EmbeddingInput>("EmbeddingInput"); }

struct EmbeddingRequest {
  std::string model;
  EmbeddingInput input;
  std::optional<EmbeddingFormat> encoding_format;
  std::optional<std::uint32_t> dimensions;
  std::optional<std::string> user;
  bool operator==(const EmbeddingRequest&) const = default;
};
constexpr auto json_record(const EmbeddingRequest*) {
  return json::record<EmbeddingRequest>(
      "EmbeddingRequest", json::field(&EmbeddingRequest::model, "model"),
      json::field(&EmbeddingRequest::input, "input"),
      json::field(&EmbeddingRequest::encoding_format, "encoding_format").core_default(),
      json::field(&EmbeddingRequest::dimensions, "dimensions").core_default(),
      json::field(&EmbeddingRequest::user, "user").core_default());
}

namespace detail {
// Decodes standard base64 (padding optional) holding little-endian float32
// values into `out`. False when the text is not base64 or its bytes are not a
// whole number of floats.
bool decode_f32_base64(std::string_view text, std::vector<double>& out);
std::string f32_base64_failure(std::string_view text);

// The vector of an embedding: a JSON array of numbers, or (the answer to
// encoding format "base64") a base64 string of little-endian float32 values,
// which decodes to the same numbers. Encoded as the array.
struct EmbeddingVectorCodec {
  using List = json::ListCodec<double>;
  static bool read(json::TextIn& in, std::vector<double>& out) {
    if (in.r.peek() != '"') return List::read(in, out);
    in.r.bump();
    std::string_view s;
    if (!in.r.string(s)) return false;
    if (decode_f32_base64(s, out)) return true;
    return in.r.fail_here(f32_base64_failure(s));
  }
  template <json::TreeIn S>
  static bool read(S& in, std::vector<double>& out) {
    if (in.kind() != json::Kind::String) return List::read(in, out);
    if (decode_f32_base64(in.str(), out)) return true;
    return in.fail(f32_base64_failure(in.str()));
  }
  static void write(const std::vector<double>& v, json::Value& out) { List::write(v, out); }
};
}  // namespace detail

struct EmbeddingObject {
  std::string object;
  std::vector<double> embedding;
  std::uint32_t index = 0;
  bool operator==(const EmbeddingObject&) const = default;
};
constexpr auto json_record(const EmbeddingObject*) {
  return json::record<EmbeddingObject>(
      "EmbeddingObject", json::field(&EmbeddingObject::object, "object"),
      json::field(&EmbeddingObject::embedding, "embedding").codec<detail::EmbeddingVectorCodec>(),
      json::field(&EmbeddingObject::index, "index"));
}

struct EmbeddingResponse {
  std::string object;  // not checked ("list" as providers send it)
  std::vector<EmbeddingObject> data;
  std::string model;
  std::optional<Usage> usage;
  bool operator==(const EmbeddingResponse&) const = default;
};
constexpr auto json_record(const EmbeddingResponse*) {
  using R = EmbeddingResponse;
  return json::record<R>("EmbeddingResponse", json::field(&R::object, "object"), json::field(&R::data, "data"),
                         json::field(&R::model, "model"), json::field(&R::usage, "usage").core_default());
}

// --- Class decoders (one value at the reader) ---------------------------------
std::expected<EmbeddingRequest, json::Error> deserialize_embedding_request(json::Reader& reader);
std::expected<EmbeddingInput, json::Error> deserialize_embedding_input(json::Reader& reader);
std::expected<EmbeddingFormat, json::Error> deserialize_embedding_format(json::Reader& reader);
std::expected<EmbeddingResponse, json::Error> deserialize_embedding_response(json::Reader& reader);
std::expected<EmbeddingObject, json::Error> deserialize_embedding_object(json::Reader& reader);

// --- Core decoders (parsed value, consumed) ------------------------------------
std::expected<EmbeddingResponse, json::Error> deserialize_embedding_response(json::Value answer);
// The whole "data" list of an embeddings answer.
std::expected<std::vector<EmbeddingObject>, json::Error> deserialize_embedding_object(json::Value data);

// --- Encoders ------------------------------------------------------------------
// "model" and "input" always; "encoding_format", "dimensions", "user" when set.
json::Value serialize_embedding_request(const EmbeddingRequest& request);
json::Value serialize_embedding_input(const EmbeddingInput& input);

}  // namespace drova::model
