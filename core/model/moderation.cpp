/*
 * Gives each moderation record a named entry point over the shared read_class and read_core
 * helpers, and encodes the outgoing request. The overload taken decides how strict decoding is,
 * which matters most for the two category records. Results come back as a value or an error, with
 * nothing kept here.
 */
#include "core/model/moderation.h"

#include "core/model/service_decoding.h"

namespace drova::model {

std::expected<ModerationRequest, json::Error> deserialize_moderation_request(json::Reader& reader) {
  return detail::read_class<ModerationRequest>(reader);
}
std::expected<ModerationInput, json::Error> deserialize_moderation_input(json::Reader& reader) {
  return detail::read_class<ModerationInput>(reader);
}
std::expected<ModerationResponse, json::Error> deserialize_moderation_response(json::Reader& reader) {
  return detail::read_class<ModerationResponse>(reader);
}
std::expected<ModerationResult, json::Error> deserialize_moderation_result(json::Reader& reader) {
  return detail::read_class<ModerationResult>(reader);
}
std::expected<ModerationCategories, json::Error> deserialize_moderation_categories(json::Reader& reader) {
  return detail::read_class<ModerationCategories>(reader);
}
std::expected<ModerationCategoryScores, json::Error> deserialize_moderation_category_scores(json::Reader& reader) {
  return detail::read_class<ModerationCategoryScores>(reader);
}

std::expected<ModerationResponse, json::Error> deserialize_moderation_response(json::Value answer) {
  return detail::read_core<ModerationResponse>(answer);
}
// The target type is the vector itself, so the caller passes the array, not one element, and gets
// either the whole list or an error.
std::expected<std::vector<ModerationResult>, json::Error> deserialize_moderation_result(json::Value results) {
  return detail::read_core<std::vector<ModerationResult>>(results);
}
// An object holding just "violence": true decodes here with the other ten flags false; the Reader
// overload refuses the same object.
std::expected<ModerationCategories, json::Error> deserialize_moderation_categories(json::Value value) {
  return detail::read_core<ModerationCategories>(value);
}
std::expected<ModerationCategoryScores, json::Error> deserialize_moderation_category_scores(json::Value value) {
  return detail::read_core<ModerationCategoryScores>(value);
}

json::Value serialize_moderation_request(const ModerationRequest& request) { return json::encode(request); }
// The union is untagged, so the held alternative alone shapes the output: one string or an array
// of strings.
json::Value serialize_moderation_input(const ModerationInput& input) { return json::encode(input); }

}  // namespace drova::model
