// The Python classes of the moderation endpoint: ModerationInput,
// ModerationRequest, ModerationCategories, ModerationCategoryScores,
// ModerationResult and ModerationResponse.
//
// Each class holds the value of the same name in drova::model; objects are
// immutable and may be read from any Python thread. Everything here needs the
// interpreter lock.
#pragma once

#include <string_view>
#include <tuple>

#include "bindings/pyapi/classes.h"
#include "core/model/moderation.h"

namespace drova::pyapi {

// Describes a choice between two forms of input instead of a set of fields. Where the record
// classes below supply `fields` and `from_json`, a union supplies `decode`, `encode` and
// `getters`. The three must agree on the alternatives: a form added in the core type also needs
// both JSON directions and a getter here.
template <>
struct PyClass<model::ModerationInput> : Union<model::ModerationInput> {
  static constexpr const char* name = "ModerationInput";
  // The view does not own its characters, so the caller's buffer has to outlive the call. The
  // target type is spelled out because this class has no `R` alias.
  static constexpr auto decode = [](std::string_view text) { return json::decode_text<model::ModerationInput>(text); };
  // `auto` deduces a plain function pointer here, which compiles as long as the name stands for
  // one function; an overload of it would make the deduction ambiguous.
  static constexpr auto encode = &model::serialize_moderation_input;
  // The template number selects the alternative and the string names it for Python. A list such as
  // ["a", "b"] belongs to number 1, `multiple`. Reordering the alternatives in the core type
  // without changing these numbers would put the wrong name on each form.
  static constexpr auto getters = std::tuple{untagged<0>("single"), untagged<1>("multiple")};
};

template <>
struct PyClass<model::ModerationRequest> : Record<model::ModerationRequest> {
  using R = model::ModerationRequest;
  static constexpr const char* name = "ModerationRequest";
  // Neither field is marked `required()`. For `model` that matches its meaning, since an unset
  // value leaves the choice to the API.
  static constexpr auto fields = std::tuple{
      field(&R::input, "input", "Text or texts to check."),
      field(&R::model, "model", "Model ID (e.g., `\"text-moderation-latest\"`). Optional; API uses default if unset."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

// Yes-or-no half of a result. Its eleven fields match those of ModerationCategoryScores in name
// and order, so a category added to one belongs in the other too.
template <>
struct PyClass<model::ModerationCategories> : Record<model::ModerationCategories> {
  using R = model::ModerationCategories;
  static constexpr const char* name = "ModerationCategories";
  static constexpr auto fields = std::tuple{
      field(&R::sexual, "sexual", "Sexual content."),
      field(&R::hate, "hate", "Hate speech."),
      field(&R::harassment, "harassment", "Harassment."),
      field(&R::self_harm, "self_harm", "Self-harm content."),
      field(&R::sexual_minors, "sexual_minors", "Sexual content involving minors."),
      field(&R::hate_threatening, "hate_threatening", "Hate speech that threatens violence."),
      field(&R::violence_graphic, "violence_graphic", "Graphic violence."),
      field(&R::self_harm_intent, "self_harm_intent", "Intent to self-harm."),
      field(&R::self_harm_instructions, "self_harm_instructions", "Instructions for self-harm."),
      field(&R::harassment_threatening, "harassment_threatening", "Harassment that threatens violence."),
      field(&R::violence, "violence", "Non-graphic violence."),
  };
  // Passes on just the text and the target type, not the names listed above; the spelling of the
  // JSON keys is therefore settled by the decoder for `R`, not by this lambda.
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::ModerationCategoryScores> : Record<model::ModerationCategoryScores> {
  using R = model::ModerationCategoryScores;
  static constexpr const char* name = "ModerationCategoryScores";
  // Same categories as the flags, so one field name reads both: `violence` here is the score
  // behind the `violence` flag. No threshold is applied in this class, and a score does not set
  // its flag.
  static constexpr auto fields = std::tuple{
      field(&R::sexual, "sexual", "Sexual content score."),
      field(&R::hate, "hate", "Hate speech score."),
      field(&R::harassment, "harassment", "Harassment score."),
      field(&R::self_harm, "self_harm", "Self-harm content score."),
      field(&R::sexual_minors, "sexual_minors", "Sexual content involving minors score."),
      field(&R::hate_threatening, "hate_threatening", "Hate speech that threatens violence score."),
      field(&R::violence_graphic, "violence_graphic", "Graphic violence score."),
      field(&R::self_harm_intent, "self_harm_intent", "Intent to self-harm score."),
      field(&R::self_harm_instructions, "self_harm_instructions", "Instructions for self-harm score."),
      field(&R::harassment_threatening, "harassment_threatening", "Harassment that threatens violence score."),
      field(&R::violence, "violence", "Non-graphic violence score."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::ModerationResult> : Record<model::ModerationResult> {
  using R = model::ModerationResult;
  static constexpr const char* name = "ModerationResult";
  // Unlike the individual categories, these three are marked `required()`: a result carries the
  // summary flag, the flags and the scores together. `flagged` is a stored field of its own, not
  // computed here from `categories`.
  static constexpr auto fields = std::tuple{
      field(&R::flagged, "flagged", "True if any category was flagged.").required(),
      field(&R::categories, "categories", "Boolean flags for each moderation category.").required(),
      field(&R::category_scores, "category_scores", "Confidence scores for each category.").required(),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::ModerationResponse> : Record<model::ModerationResponse> {
  using R = model::ModerationResponse;
  static constexpr const char* name = "ModerationResponse";
  // With the `multiple` form of input, `results` has an entry for each string, so three texts go
  // with three results.
  static constexpr auto fields = std::tuple{
      field(&R::id, "id", "Unique identifier for this moderation request.").required(),
      field(&R::model, "model", "Model used for classification.").required(),
      field(&R::results, "results", "Results for each input string.").required(),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

}  // namespace drova::pyapi
