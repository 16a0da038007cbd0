// Model-list records: the answer of "/models" (its request has no body).
//
// Plain values (copyable, no shared state). Class decoders read JSON text at a
// reader; core decoders read a parsed provider answer. Stateless and
// thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/json/record.h"

namespace drova::model {

struct ModelObject {
  std::string id;
  std::string object;
  std::uint64_t created = 0;
  std::string owned_by;
  bool operator==(const ModelObject&) const = default;
};
constexpr auto json_record(const ModelObject*) {
  using R = ModelObject;
  return json::record<R>("ModelObject", json::field(&R::id, "id"), json::field(&R::object, "object"),
                         json::field(&R::created, "created"), json::field(&R::owned_by, "owned_by"));
}

struct ModelsListResponse {
  std::string object;
  std::vector<ModelObject> data;
  bool operator==(const ModelsListResponse&) const = default;
};
constexpr auto json_record(const ModelsListResponse*) {
  return json::record<ModelsListResponse>("ModelsListResponse", json::field(&ModelsListResponse::object, "object"),
                                          json::field(&ModelsListResponse::data, "data"));
}

// --- Class decoders (one value at the reader) ---------------------------------
std::expected<ModelsListResponse, json::Error> deserialize_models_list_response(json::Reader& reader);
std::expected<ModelObject, json::Error> deserialize_model_object(json::Reader& reader);

// --- Core decoders (parsed value, consumed) ------------------------------------
std::expected<ModelsListResponse, json::Error> deserialize_models_list_response(json::Value answer);
// One element of the answer's "data".
std::expected<ModelObject, json::Error> deserialize_model_object(json::Value value);

}  // namespace drova::model
