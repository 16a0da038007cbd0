/*
 * Gives the content records of user messages their named entry points: each decoder picks the type
 * that json::decode_text builds from the text, and each encoder passes its argument to
 * json::encode. The JSON shape itself comes from the json_record, json_union and json_enum
 * declarations in the header, so keys and tags change there.
 */
#include "core/model/content.h"

namespace drova::model {

std::expected<UserContent, json::Error> deserialize_user_content(std::string_view text) {
  return json::decode_text<UserContent>(text);
}
std::expected<ContentPart, json::Error> deserialize_content_part(std::string_view text) {
  return json::decode_text<ContentPart>(text);
}
std::expected<ImageUrl, json::Error> deserialize_image_url(std::string_view text) {
  return json::decode_text<ImageUrl>(text);
}
std::expected<DocumentContent, json::Error> deserialize_document_content(std::string_view text) {
  return json::decode_text<DocumentContent>(text);
}
std::expected<AudioContent, json::Error> deserialize_audio_content(std::string_view text) {
  return json::decode_text<AudioContent>(text);
}
std::expected<ImageDetail, json::Error> deserialize_image_detail(std::string_view text) {
  return json::decode_text<ImageDetail>(text);
}

json::Value serialize_content_part(const ContentPart& part) { return json::encode(part); }
json::Value serialize_user_content(const UserContent& content) { return json::encode(content); }

}  // namespace drova::model
