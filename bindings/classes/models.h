// The Python classes of the model listing: ModelsListResponse and ModelObject.
//
// Each class holds the record of the same name in drova::model; objects are
// immutable and may be read from any Python thread. Everything here needs the
// interpreter lock.
#pragma once

#include <string_view>
#include <tuple>

#include "bindings/pyapi/classes.h"
#include "core/model/models.h"

namespace drova::pyapi {

template <>
struct PyClass<model::ModelObject> : Record<model::ModelObject> {
  using R = model::ModelObject;
  static constexpr const char* name = "ModelObject";
  static constexpr auto fields = std::tuple{
      field(&R::id, "id", "Model ID (e.g., `\"gpt-4o\"`, `\"claude-3-5-sonnet\"`)."),
      field(&R::object, "object", "Always `\"model\"` from OpenAI-compatible APIs.  Stored as a plain\n`String` so non-standard provider values do not break deserialization."),
      field(&R::created, "created", "Unix timestamp of model creation (or release date)."),
      field(&R::owned_by, "owned_by", "Organization or entity that owns the model."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::ModelsListResponse> : Record<model::ModelsListResponse> {
  using R = model::ModelsListResponse;
  static constexpr const char* name = "ModelsListResponse";
  static constexpr auto fields = std::tuple{
      field(&R::object, "object", "Always `\"list\"` from OpenAI-compatible APIs.  Stored as a plain\n`String` so non-standard provider values do not break deserialization."),
      field(&R::data, "data", "List of available models."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

}  // namespace drova::pyapi
