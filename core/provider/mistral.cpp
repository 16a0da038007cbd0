/*
 * Recognises Mistral model names and adjusts an OpenAI-format chat body in place before it is
 * sent. A body that is not an object, or has none of the members concerned, passes through
 * unchanged and without an error.
 */
#include "core/provider/mistral.h"

#include <array>

#include "core/provider/model_match.h"

namespace drova::provider {

bool MistralProvider::matches_model(std::string_view model) const {
  static constexpr std::array<std::string_view, 6> kPrefixes = {"mistral-",   "codestral-",    "pixtral-",
                                                                "ministral-", "open-mistral-", "mistral/"};
  for (std::string_view p : kPrefixes)
    if (model.starts_with(p)) return true;
  return false;
}

std::string_view MistralProvider::strip_model_prefix(std::string_view model) const {
  return strip_fixed_prefix(model, "mistral/");
}

Result<void> MistralProvider::transform_request(json::Value& body) const {
  json::Object* object = body.as_object();
  if (object == nullptr) return {};
  if (auto it = object->find("tool_choice"); it != object->end()) {
    // Only the exact string is rewritten; "auto", "none" or an object naming a function stays as
    // it is.
    if (const std::string* s = it->second.as_string(); s != nullptr && *s == "required") it->second = "any";
  }
  for (std::string_view key : {"parallel_tool_calls", "logit_bias", "presence_penalty", "frequency_penalty"}) {
    // Looking the key up first makes an absent member a no-op.
    if (auto it = object->find(key); it != object->end()) object->erase(it);
  }
  return {};
}

ProviderPtr mistral_provider() {
  static const ProviderPtr kShared = std::make_shared<const MistralProvider>();
  return kShared;
}

}  // namespace drova::provider
