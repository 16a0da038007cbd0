#include "core/provider/detect.h"

#include <array>

#include "core/provider/anthropic.h"
#include "core/provider/azure.h"
#include "core/provider/bedrock.h"
#include "core/provider/cohere.h"
#include "core/provider/copilot.h"
#include "core/provider/custom.h"
#include "core/provider/custom_registry.h"
#include "core/provider/google_ai.h"
#include "core/provider/mistral.h"
#include "core/provider/openai.h"
#include "core/provider/registry.h"
#include "core/provider/registry_provider.h"
#include "core/provider/vertex.h"

namespace drova::provider {

namespace {

ProviderPtr make_azure() { return std::make_shared<const AzureProvider>(azure_provider_from_env()); }
ProviderPtr make_bedrock() { return std::make_shared<const BedrockProvider>(bedrock_provider_from_env()); }
ProviderPtr make_copilot() { return std::make_shared<const GithubCopilotProvider>(github_copilot_provider_from_env()); }
// Built anew on every detection, so a change of the project or location
// variables counts from the next request on.
ProviderPtr make_vertex() { return std::make_shared<const VertexAiProvider>(vertex_base_url_from_env()); }

// The built-in routing prefixes. No model starts with two of them, so the
// order does not matter. A kind not in this library yet has no builder: its
// prefixes are still claimed, and detection answers nothing for them.
struct BuiltinRoute {
  std::array<std::string_view, 4> prefixes;  // unused slots are empty
  ProviderPtr (*make)();
};

constexpr BuiltinRoute kBuiltinRoutes[] = {
    {{"claude-", "anthropic/"}, &anthropic_provider},
    {{"azure/"}, &make_azure},
    {{"gemini/", "google_ai/"}, &google_ai_provider},
    {{"vertex_ai/"}, &make_vertex},
    {{"cohere/", "command-"}, &cohere_provider},
    {{"bedrock/"}, &make_bedrock},
    {{"mistral-", "codestral-", "pixtral-", "mistral/"}, &mistral_provider},
    {{"github_copilot/"}, &make_copilot},
};

const BuiltinRoute* builtin_route(std::string_view model) {
  for (const BuiltinRoute& route : kBuiltinRoutes)
    for (std::string_view p : route.prefixes)
      if (!p.empty() && model.starts_with(p)) return &route;
  return nullptr;
}

}  // namespace

ProviderPtr detect_in_registry(const ProviderRegistry& registry, std::string_view model) {
  if (!registry.ok()) return nullptr;
  // By name: the text before the first '/' names an entry. Only the first
  // entry of that name is considered; a complex one or one without a base URL
  // leaves the choice to the prefixes.
  if (std::size_t slash = model.find('/'); slash != std::string_view::npos) {
    std::string_view head = model.substr(0, slash);
    for (const model::ProviderConfig& entry : registry.providers()) {
      if (entry.name != head) continue;
      if (entry.base_url && !registry.is_complex(entry.name))
        return std::make_shared<const ConfigDrivenProvider>(entry);
      break;
    }
  }
  // By prefix; a prefix ending in '/' is a routing prefix, never a family.
  for (const model::ProviderConfig& entry : registry.providers()) {
    if (registry.is_complex(entry.name) || !entry.model_prefixes) continue;
    for (const std::string& prefix : *entry.model_prefixes) {
      if (!prefix.empty() && prefix.back() == '/') continue;
      if (!model.starts_with(prefix)) continue;
      if (entry.base_url) return std::make_shared<const ConfigDrivenProvider>(entry);
      break;
    }
  }
  return nullptr;
}

ProviderPtr detect_provider(std::string_view model) {
  if (auto custom = CustomProviderRegistry::global().find_for_model(model))
    return std::make_shared<const CustomProvider>(std::move(*custom));
  if (openai_matches_model(model)) return openai_provider();
  if (const BuiltinRoute* route = builtin_route(model)) return route->make ? route->make() : nullptr;
  return detect_in_registry(ProviderRegistry::embedded(), model);
}

bool is_complex_provider(std::string_view name) {
  const ProviderRegistry* registry = ProviderRegistry::embedded_if_loaded();
  return registry != nullptr && registry->is_complex(name);
}

}  // namespace drova::provider
