/*
 * Recognises OpenAI model names, removes the "openai/" routing prefix and hands out one shared
 * provider.
 */
#include "core/provider/openai.h"

#include <array>

#include "core/provider/model_match.h"

namespace drova::provider {

bool openai_matches_model(std::string_view model) {
  static constexpr std::array<std::string_view, 10> kPrefixes = {
      "gpt-", "o1-", "o3-", "o4-", "dall-e-", "tts-", "whisper-", "text-embedding-", "chatgpt-", "openai/"};
  // The bare names need their own test because the prefixes end in '-': "o1-mini" matches below,
  // while "o10" matches neither.
  if (model == "o1" || model == "o3" || model == "o4") return true;
  for (std::string_view p : kPrefixes)
    if (model.starts_with(p)) return true;
  return false;
}

std::string_view OpenAiProvider::strip_model_prefix(std::string_view model) const {
  return strip_fixed_prefix(model, "openai/");
}

ProviderPtr openai_provider() {
  static const ProviderPtr kShared = std::make_shared<const OpenAiProvider>();
  return kShared;
}

}  // namespace drova::provider
