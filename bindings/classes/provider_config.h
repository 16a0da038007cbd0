// The Python classes of the provider registry and the client configuration:
// AuthType, AuthHeaderFormat, Enforcement and CacheBackend.
//
// Each class holds the value of the same name in drova::model; objects are
// immutable (the enumerations have one shared object per variant) and may be
// read from any Python thread. Everything here needs the interpreter lock.
#pragma once

#include <string_view>
#include <tuple>

#include "bindings/pyapi/classes.h"
#include "core/model/provider_config.h"

namespace drova::pyapi {

template <>
struct PyClass<model::AuthType> : Enum<model::AuthType> {
  static constexpr const char* name = "AuthType";
  static constexpr EnumVariant variants[] = {
      {"BEARER", "bearer"}, {"API_KEY", "api-key"}, {"NONE", "none"}, {"UNKNOWN", "unknown"}};
};

template <>
struct PyClass<model::Enforcement> : Enum<model::Enforcement> {
  static constexpr const char* name = "Enforcement";
  static constexpr EnumVariant variants[] = {{"HARD", "Hard"}, {"SOFT", "Soft"}};
};

template <>
struct PyClass<model::AuthHeaderFormat> : Union<model::AuthHeaderFormat> {
  static constexpr const char* name = "AuthHeaderFormat";
  static constexpr auto decode = [](std::string_view text) {
    return json::decode_text<model::AuthHeaderFormat>(text);
  };
  static constexpr auto encode = &model::serialize_auth_header_format;
  static constexpr auto getters = std::tuple{untagged<0>("bearer"), untagged<1>("api_key"), untagged<2>("none")};
};

template <>
struct PyClass<model::CacheBackend> : Union<model::CacheBackend> {
  static constexpr const char* name = "CacheBackend";
  static constexpr auto decode = [](std::string_view text) { return json::decode_text<model::CacheBackend>(text); };
  static constexpr auto encode = &model::serialize_cache_backend;
  static constexpr auto getters = std::tuple{tag("type"), json_tagged("memory"), json_tagged("open_dal")};
};

}  // namespace drova::pyapi
