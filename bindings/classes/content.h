// The Python classes of user content: ImageDetail, the payload classes
// ImageUrl, DocumentContent and AudioContent, and the unions ContentPart and
// UserContent.
//
// Each class holds the record of the same name in drova::model; objects are
// immutable and may be read from any Python thread. Everything here needs the
// interpreter lock.
#pragma once

#include <string_view>
#include <tuple>

#include "bindings/pyapi/classes.h"
#include "core/model/content.h"

namespace drova::pyapi {

template <>
struct PyClass<model::ImageDetail> : Enum<model::ImageDetail> {
  static constexpr const char* name = "ImageDetail";
  static constexpr EnumVariant variants[] = {{"LOW", "low"}, {"HIGH", "high"}, {"AUTO", "auto"}};
};

template <>
struct PyClass<model::ImageUrl> : Record<model::ImageUrl> {
  using R = model::ImageUrl;
  static constexpr const char* name = "ImageUrl";
  static constexpr auto fields = std::tuple{
      field(&R::url, "url", "URL of the image (data URI or HTTP/HTTPS URL)."),
      field(&R::detail, "detail", "Detail level: low (512x512), high (2x2 tiles), or auto (model-selected)."),
  };
  static constexpr auto from_json = &model::deserialize_image_url;
};

template <>
struct PyClass<model::DocumentContent> : Record<model::DocumentContent> {
  using R = model::DocumentContent;
  static constexpr const char* name = "DocumentContent";
  static constexpr auto fields = std::tuple{
      field(&R::data, "data", "Base64-encoded document data or URL."),
      field(&R::media_type, "media_type", "MIME type (e.g., \"application/pdf\", \"text/csv\")."),
  };
  static constexpr auto from_json = &model::deserialize_document_content;
};

template <>
struct PyClass<model::AudioContent> : Record<model::AudioContent> {
  using R = model::AudioContent;
  static constexpr const char* name = "AudioContent";
  static constexpr auto fields = std::tuple{
      field(&R::data, "data", "Base64-encoded audio data."),
      field(&R::format, "format", "Audio format (e.g., \"wav\", \"mp3\", \"ogg\")."),
  };
  static constexpr auto from_json = &model::deserialize_audio_content;
};

// The parts are handed out as plain dicts (the part's JSON object), never as
// payload objects.
template <>
struct PyClass<model::ContentPart> : Union<model::ContentPart> {
  static constexpr const char* name = "ContentPart";
  static constexpr auto decode = &model::deserialize_content_part;
  static constexpr auto encode = &model::serialize_content_part;
  static constexpr auto getters = std::tuple{json_tagged("text"), json_tagged("image_url"), json_tagged("document"),
                                             json_tagged("input_audio"), tag("type")};
};

template <>
struct PyClass<model::UserContent> : Union<model::UserContent> {
  static constexpr const char* name = "UserContent";
  static constexpr auto decode = &model::deserialize_user_content;
  static constexpr auto encode = &model::serialize_user_content;
  static constexpr auto getters = std::tuple{untagged<0>("text"), untagged<1>("parts")};
};

}  // namespace drova::pyapi
