// Image-generation records: the request sent to "/images/generations" and the
// images that come back.
//
// Plain values (copyable, no shared state). Class decoders read JSON text at a
// reader; core decoders read a parsed provider answer, where an array form may
// stop after the last required field. Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.h"

namespace drova::model {

// `size`, `quality`, `style` and `response_format` pass to the provider as given.
struct CreateImageRequest {
  std::string prompt;
  std::optional<std::string> model;
  std::optional<std::uint32_t> n;
  std::optional<std::string> size;
  std::optional<std::string> quality;
  std::optional<std::string> style;
  std::optional<std::string> response_format;
  std::optional<std::string> user;
  bool operator==(const CreateImageRequest&) const = default;
};
constexpr auto json_record(const CreateImageRequest*) {
  using R = CreateImageRequest;
  return json::record<R>("CreateImageRequest", json::field(&R::prompt, "prompt"),
                         json::field(&R::model, "model").core_default(), json::field(&R::n, "n").core_default(),
                         json::field(&R::size, "size").core_default(),
                         json::field(&R::quality, "quality").core_default(),
                         json::field(&R::style, "style").core_default(),
                         json::field(&R::response_format, "response_format").core_default(),
                         json::field(&R::user, "user").core_default());
}

// Every field optional: an empty object is an image.
struct Image {
  std::optional<std::string> url;
  std::optional<std::string> b64_json;
  std::optional<std::string> revised_prompt;
  bool operator==(const Image&) const = default;
};
constexpr auto json_record(const Image*) {
  return json::record<Image>("Image", json::field(&Image::url, "url").core_default(),
                             json::field(&Image::b64_json, "b64_json").core_default(),
                             json::field(&Image::revised_prompt, "revised_prompt").core_default());
}

struct ImagesResponse {
  std::uint64_t created = 0;
  std::vector<Image> data;
  bool operator==(const ImagesResponse&) const = default;
};
constexpr auto json_record(const ImagesResponse*) {
  return json::record<ImagesResponse>("ImagesResponse", json::field(&ImagesResponse::created, "created"),
                                      json::field(&ImagesResponse::data, "data"));
}

// --- Class decoders (one value at the reader) ---------------------------------
std::expected<CreateImageRequest, json::Error> deserialize_create_image_request(json::Reader& reader);
std::expected<ImagesResponse, json::Error> deserialize_images_response(json::Reader& reader);
std::expected<Image, json::Error> deserialize_image(json::Reader& reader);

// --- Core decoders (parsed value, consumed) ------------------------------------
std::expected<ImagesResponse, json::Error> deserialize_images_response(json::Value answer);
// The whole "data" list of an image answer.
std::expected<std::vector<Image>, json::Error> deserialize_image(json::Value data);

// --- Encoders ------------------------------------------------------------------
// "prompt" always; the other fields when set.
json::Value serialize_create_image_request(const CreateImageRequest& request);

}  // namespace drova::model
