// The Python classes of the image-generation endpoint: CreateImageRequest,
// ImagesResponse and Image.
//
// Each class holds the record of the same name in drova::model; objects are
// immutable and may be read from any Python thread. Everything here needs the
// interpreter lock.
#pragma once

#include <string_view>
#include <tuple>

#include "bindings/pyapi/classes.h"
#include "core/model/images.h"

namespace drova::pyapi {

// No enum class is declared for size, quality, style or response_format; their values are named
// only in the field texts, so keep those texts current.
template <>
struct PyClass<model::CreateImageRequest> : Record<model::CreateImageRequest> {
  using R = model::CreateImageRequest;
  static constexpr const char* name = "CreateImageRequest";
  // `response_format` decides which field of each returned Image is filled: "url" fills `url`,
  // "b64_json" fills `b64_json`. Only `prompt` leads the list because the Python parameters follow
  // this order.
  static constexpr auto fields = std::tuple{
      field(&R::prompt, "prompt", "Text description of the image to generate."),
      field(&R::model, "model", "Model ID (e.g., `\"dall-e-3\"`). Optional; API may use default if unset."),
      field(&R::n, "n", "Number of images to generate. Defaults to 1."),
      field(&R::size, "size", "Image size (e.g., `\"1024x1024\"`, `\"1792x1024\"`)."),
      field(&R::quality, "quality", "Image quality: `\"standard\"` or `\"hd\"`."),
      field(&R::style, "style", "Style: `\"natural\"` or `\"vivid\"` (DALL-E 3 only)."),
      field(&R::response_format, "response_format", "Response format: `\"url\"` or `\"b64_json\"`."),
      field(&R::user, "user", "User identifier for request tracking."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

// Either `url` or `b64_json` carries the picture, depending on the request, so code reading an
// Image should be ready for the other one to be absent.
template <>
struct PyClass<model::Image> : Record<model::Image> {
  using R = model::Image;
  static constexpr const char* name = "Image";
  static constexpr auto fields = std::tuple{
      field(&R::url, "url", "Image URL (if response_format was \"url\")."),
      field(&R::b64_json, "b64_json", "Base64-encoded image data (if response_format was \"b64_json\")."),
      field(&R::revised_prompt, "revised_prompt", "The final prompt used to generate the image (DALL-E 3)."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

// Placed after Image, the record its `data` list holds. With `n` set to 2 in the request, that
// list is where both pictures arrive, each with its own revised_prompt.
template <>
struct PyClass<model::ImagesResponse> : Record<model::ImagesResponse> {
  using R = model::ImagesResponse;
  static constexpr const char* name = "ImagesResponse";
  static constexpr auto fields = std::tuple{
      field(&R::created, "created", "Unix timestamp of image creation."),
      field(&R::data, "data", "List of generated images."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

}  // namespace drova::pyapi
