#include "core/provider/detect.h"

#include <array>

#include "core/provider/azure.h"
#include "core/provider/copilot.h"
#include "core/provider/mistral.h"
#include "core/provider/openai.h"

namespace drova::provider {

namespace {

ProviderPtr make_azure() { return std::make_shared<const AzureProvider>(azure_provider_from_env()); }
ProviderPtr make_copilot() { return std::make_shared<const GithubCopilotProvider>(github_copilot_provider_from_env()); }

// The built-in routing prefixes. No model starts with two of them, so the
// order does not matter. A kind not in this library yet has no builder: its
// prefixes are still claimed, and detection answers nothing for them.
struct BuiltinRoute {
  std::array<std::string_view, 4> prefixes;  // unused slots are empty
  ProviderPtr (*make)();
};

constexpr BuiltinRoute kBuiltinRoutes[] = {
    {{"claude-", "anthropic/"}, nullptr},  // Anthropic
    {{"azure/"}, &make_azure},
    {{"gemini/", "google_ai/"}, nullptr},  // Google AI
    {{"vertex_ai/"}, nullptr},             // Vertex AI
    {{"cohere/", "command-"}, nullptr},    // Cohere
    {{"bedrock/"}, nullptr},               // Bedrock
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

ProviderPtr detect_provider(std::string_view model) {
  if (openai_matches_model(model)) return openai_provider();
  if (const BuiltinRoute* route = builtin_route(model)) return route->make ? route->make() : nullptr;
  return nullptr;
}

bool is_complex_provider(std::string_view) { return false; }

}  // namespace drova::provider
