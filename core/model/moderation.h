// Moderation records: the request sent to "/moderations" and the verdicts
// that come back.
//
// Plain values (copyable, no shared state). Class decoders read JSON text at a
// reader; core decoders read a parsed provider answer. The two category records
// differ by family: the class decoders need all eleven keys, the core decoders
// give an absent key false / 0.0 (a null is still refused). Stateless and
// thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/record.h"

namespace drova::model {

// Untagged: alternative 0 is `Single` (one JSON string), 1 is `Multiple` (an
// array of strings, possibly empty).
struct ModerationInput : std::variant<std::string, std::vector<std::string>> {
  using variant::variant;
};
constexpr auto json_union(const ModerationInput*) { return json::untagged<ModerationInput>("ModerationInput"); }

struct ModerationRequest {
  ModerationInput input;
  std::optional<std::string> model;
  bool operator==(const ModerationRequest&) const = default;
};
constexpr auto json_record(const ModerationRequest*) {
  return json::record<ModerationRequest>("ModerationRequest", json::field(&ModerationRequest::input, "input"),
                                         json::field(&ModerationRequest::model, "model").core_default());
}

struct ModerationCategories {
  bool sexual = false;
  bool hate = false;
  bool harassment = false;
  bool self_harm = false;
  bool sexual_minors = false;
  bool hate_threatening = false;
  bool violence_graphic = false;
  bool self_harm_intent = false;
  bool self_harm_instructions = false;
  bool harassment_threatening = false;
  bool violence = false;
  bool operator==(const ModerationCategories&) const = default;
};

struct ModerationCategoryScores {
  double sexual = 0;
  double hate = 0;
  double harassment = 0;
  double self_harm = 0;
  double sexual_minors = 0;
  double hate_threatening = 0;
  double violence_graphic = 0;
  double self_harm_intent = 0;
  double self_harm_instructions = 0;
  double harassment_threatening = 0;
  double violence = 0;
  bool operator==(const ModerationCategoryScores&) const = default;
};

namespace detail {
// The one key list of both category records; the wire keys use '-' and '/'.
template <class R>
constexpr auto moderation_category_fields(std::string_view name) {
  return json::record<R>(name, json::field(&R::sexual, "sexual").core_default(),
                         json::field(&R::hate, "hate").core_default(),
                         json::field(&R::harassment, "harassment").core_default(),
                         json::field(&R::self_harm, "self-harm").core_default(),
                         json::field(&R::sexual_minors, "sexual/minors").core_default(),
                         json::field(&R::hate_threatening, "hate/threatening").core_default(),
                         json::field(&R::violence_graphic, "violence/graphic").core_default(),
                         json::field(&R::self_harm_intent, "self-harm/intent").core_default(),
                         json::field(&R::self_harm_instructions, "self-harm/instructions").core_default(),
                         json::field(&R::harassment_threatening, "harassment/threatening").core_default(),
                         json::field(&R::violence, "violence").core_default());
}
}  // namespace detail

constexpr auto json_record(const ModerationCategories*) {
  return detail::moderation_category_fields<ModerationCategories>("ModerationCategories");
}
constexpr auto json_record(const ModerationCategoryScores*) {
  return detail::moderation_category_fields<ModerationCategoryScores>("ModerationCategoryScores");
}

struct ModerationResult {
  bool flagged = false;
  ModerationCategories categories;
  ModerationCategoryScores category_scores;
  bool operator==(const ModerationResult&) const = default;
};
constexpr auto json_record(const ModerationResult*) {
  using R = ModerationResult;
  return json::record<R>("ModerationResult", json::field(&R::flagged, "flagged"),
                         json::field(&R::categories, "categories"),
                         json::field(&R::category_scores, "category_scores"));
}

struct ModerationResponse {
  std::string id;
  std::string model;
  std::vector<ModerationResult> results;
  bool operator==(const ModerationResponse&) const = default;
};
constexpr auto json_record(const ModerationResponse*) {
  using R = ModerationResponse;
  return json::record<R>("ModerationResponse", json::field(&R::id, "id"), json::field(&R::model, "model"),
                         json::field(&R::results, "results"));
}

// --- Class decoders (one value at the reader) ---------------------------------
std::expected<ModerationRequest, json::Error> deserialize_moderation_request(json::Reader& reader);
std::expected<ModerationInput, json::Error> deserialize_moderation_input(json::Reader& reader);
std::expected<ModerationResponse, json::Error> deserialize_moderation_response(json::Reader& reader);
std::expected<ModerationResult, json::Error> deserialize_moderation_result(json::Reader& reader);
std::expected<ModerationCategories, json::Error> deserialize_moderation_categories(json::Reader& reader);
std::expected<ModerationCategoryScores, json::Error> deserialize_moderation_category_scores(json::Reader& reader);

// --- Core decoders (parsed value, consumed) ------------------------------------
std::expected<ModerationResponse, json::Error> deserialize_moderation_response(json::Value answer);
// The whole "results" list of a moderation answer.
std::expected<std::vector<ModerationResult>, json::Error> deserialize_moderation_result(json::Value results);
std::expected<ModerationCategories, json::Error> deserialize_moderation_categories(json::Value value);
std::expected<ModerationCategoryScores, json::Error> deserialize_moderation_category_scores(json::Value value);

// --- Encoders ------------------------------------------------------------------
// "input" always; "model" when set.
json::Value serialize_moderation_request(const ModerationRequest& request);
json::Value serialize_moderation_input(const ModerationInput& input);

}  // namespace drova::model
