// Content of a user message: plain text or a list of typed parts (text, an
// image reference, an inline document, inline audio).
//
// Plain value records that own their strings; the decoders and encoders keep
// no state and may run on any number of threads at once. The text decoders
// read one whole JSON text (the Python classes' `from_json` and the union
// constructors); every record also decodes and encodes through the generic
// entry points of core/json/record.h. These records occur only in requests,
// so no core decoder reads them.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/record.h"

namespace drova::model {

namespace json = drova::json;

enum class ImageDetail { Low, High, Auto };
constexpr auto json_enum(const ImageDetail*) {
  return json::enumeration<ImageDetail>(
      {{ImageDetail::Low, "low"}, {ImageDetail::High, "high"}, {ImageDetail::Auto, "auto"}});
}

// Inside a content part (always a buffered union value) unknown keys fail and
// `detail` may be left off the array form; the own decoder ignores unknown
// keys and needs both array elements.
struct ImageUrl {
  std::string url;  // a data URI or an HTTP(S) URL, kept as given
  std::optional<ImageDetail> detail;
  bool operator==(const ImageUrl&) const = default;
};
constexpr auto json_record(const ImageUrl*) {
  return json::record<ImageUrl>("ImageUrl", json::field(&ImageUrl::url, "url"),
                                json::field(&ImageUrl::detail, "detail").core_default())
      .reject_unknown_when_buffered();
}

struct DocumentContent {
  std::string data;        // base64 text or a URL
  std::string media_type;  // MIME type
  bool operator==(const DocumentContent&) const = default;
};
constexpr auto json_record(const DocumentContent*) {
  return json::record<DocumentContent>("DocumentContent", json::field(&DocumentContent::data, "data"),
                                       json::field(&DocumentContent::media_type, "media_type"))
      .reject_unknown_when_buffered();
}

struct AudioContent {
  std::string data;    // base64 text
  std::string format;  // wav, mp3, ...
  bool operator==(const AudioContent&) const = default;
};
constexpr auto json_record(const AudioContent*) {
  return json::record<AudioContent>("AudioContent", json::field(&AudioContent::data, "data"),
                                    json::field(&AudioContent::format, "format"))
      .reject_unknown_when_buffered();
}

// The variants of ContentPart: one field each, keyed like the tag.
struct TextPart {
  std::string text;
  bool operator==(const TextPart&) const = default;
};
constexpr auto json_record(const TextPart*) {
  return json::record<TextPart>("ContentPart::Text", json::field(&TextPart::text, "text")).variant();
}
struct ImageUrlPart {
  ImageUrl image_url;
  bool operator==(const ImageUrlPart&) const = default;
};
constexpr auto json_record(const ImageUrlPart*) {
  return json::record<ImageUrlPart>("ContentPart::ImageUrl", json::field(&ImageUrlPart::image_url, "image_url"))
      .variant();
}
struct DocumentPart {
  DocumentContent document;
  bool operator==(const DocumentPart&) const = default;
};
constexpr auto json_record(const DocumentPart*) {
  return json::record<DocumentPart>("ContentPart::Document", json::field(&DocumentPart::document, "document"))
      .variant();
}
struct InputAudioPart {
  AudioContent input_audio;
  bool operator==(const InputAudioPart&) const = default;
};
constexpr auto json_record(const InputAudioPart*) {
  return json::record<InputAudioPart>("ContentPart::InputAudio",
                                      json::field(&InputAudioPart::input_audio, "input_audio"))
      .variant();
}

// Tagged on "type"; the tag may stand anywhere in the object.
struct ContentPart : std::variant<TextPart, ImageUrlPart, DocumentPart, InputAudioPart> {
  using variant::variant;
  bool operator==(const ContentPart&) const = default;
};
constexpr auto json_union(const ContentPart*) {
  return json::tagged<ContentPart>("ContentPart", "type", {"text", "image_url", "document", "input_audio"});
}

// Untagged: a JSON string, else a JSON array of parts.
struct UserContent : std::variant<std::string, std::vector<ContentPart>> {
  using variant::variant;
  bool operator==(const UserContent&) const = default;
};
constexpr auto json_union(const UserContent*) { return json::untagged<UserContent>("UserContent"); }

// --- Decoders of one whole JSON text (class family) -----------------------------
std::expected<UserContent, json::Error> deserialize_user_content(std::string_view text);
std::expected<ContentPart, json::Error> deserialize_content_part(std::string_view text);
std::expected<ImageUrl, json::Error> deserialize_image_url(std::string_view text);
std::expected<DocumentContent, json::Error> deserialize_document_content(std::string_view text);
std::expected<AudioContent, json::Error> deserialize_audio_content(std::string_view text);
std::expected<ImageDetail, json::Error> deserialize_image_detail(std::string_view text);

// --- Encoders (cannot fail: every field is a string or an ImageDetail) ----------
// {"type": <tag>, <tag>: <body>}, "detail" left out when empty.
json::Value serialize_content_part(const ContentPart& part);
// A JSON string, or an array of serialize_content_part values in list order.
json::Value serialize_user_content(const UserContent& content);

}  // namespace drova::model
