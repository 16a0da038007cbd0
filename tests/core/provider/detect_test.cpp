// Provider detection: model name to provider, built-in rules and their
// environment.
#include "core/provider/detect.h"

#include <gtest/gtest.h>

#include "core/provider/azure.h"
#include "tests/core/support/scoped_env.h"

namespace drova::provider {
namespace {

// Clears the provider variables before each test, so settings of the machine running the tests
// cannot change which provider or URL comes out.
class Detection : public ::testing::Test {
 protected:
  void SetUp() override { env.clear_provider_vars(); }
  // Maps a null result to "-", so a table row can state "no provider" as plainly as a name.
  static std::string detected(std::string_view model) {
    ProviderPtr p = detect_provider(model);
    return p ? std::string(p->name()) : std::string("-");
  }
  // The downcast rests on the name check above it. The returned reference borrows from p, so
  // callers read it within the expression that holds the temporary pointer.
  static const AzureProvider& azure(const ProviderPtr& p) {
    EXPECT_TRUE(p && p->name() == "azure");
    return static_cast<const AzureProvider&>(*p);
  }
  testing::ScopedEnv env;
};

TEST_F(Detection, BuiltInRules) {
  struct Case {
    const char* model;
    const char* provider;  // "-": nothing
  };
  // Near misses sit beside the matches: "o1" is claimed but "o1x" is not, a bare "bedrock" or
  // "vertex_ai" without its slash is nothing, "cohere/" matches with no model after it, and case
  // matters.
  const Case cases[] = {
      {"gpt-4o", "openai"},
      {"o1", "openai"},
      {"o3-mini", "openai"},
      {"openai/gpt-4o", "openai"},
      {"text-embedding-3-small", "openai"},
      {"o1x", "-"},
      {"azure/gpt-4o", "azure"},
      {"mistral-large", "mistral"},
      {"codestral-latest", "mistral"},
      {"pixtral-12b", "mistral"},
      {"mistral/anything", "mistral"},
      {"github_copilot/gpt-4o", "github_copilot"},
      {"cohere/", "cohere"},
      {"command-r-plus", "cohere"},
      {"Command-r", "-"},
      {"claude-3-5-sonnet", "anthropic"},
      {"anthropic/claude-3", "anthropic"},
      {"bedrock/anthropic.claude", "bedrock"},
      {"bedrock", "-"},
      {"gemini/gemini-2.0-flash", "google_ai"},
      {"google_ai/gemini-pro", "google_ai"},
      {"vertex_ai/gemini-pro", "vertex_ai"},
      {"vertex_ai", "-"},
      {"gemini-1.5-pro", "-"},
      {"Claude-3", "-"},
      {"Azure/gpt-4o", "-"},
      {"", "-"},
      {"no-such-family", "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(detected(c.model), c.provider) << c.model;
}

TEST_F(Detection, AzureEndpointAndVersionFromTheEnvironment) {
  // With nothing set, the endpoint stays empty while the version has a default.
  EXPECT_EQ(azure(detect_provider("azure/d")).base_url(), "");
  EXPECT_EQ(azure(detect_provider("azure/d")).api_version(), kAzureDefaultApiVersion);
  env.set("AZURE_ENDPOINT", "https://fallback.openai.azure.com");
  EXPECT_EQ(azure(detect_provider("azure/d")).base_url(), "https://fallback.openai.azure.com");
  // AZURE_ENDPOINT is still set here, so this shows which variable wins; both trailing slashes are
  // dropped.
  env.set("AZURE_OPENAI_ENDPOINT", "https://main.openai.azure.com//");
  EXPECT_EQ(azure(detect_provider("azure/d")).base_url(), "https://main.openai.azure.com");
  // Set but empty still wins over the fallback.
  env.set("AZURE_OPENAI_ENDPOINT", "");
  EXPECT_EQ(azure(detect_provider("azure/d")).base_url(), "");
  // An empty version is kept too and does not bring back the default.
  env.set("AZURE_API_VERSION", "");
  EXPECT_EQ(azure(detect_provider("azure/d")).api_version(), "");
  // Each call reads the environment anew.
  env.set("AZURE_API_VERSION", "2024-10-21");
  EXPECT_EQ(azure(detect_provider("azure/d")).api_version(), "2024-10-21");
}

TEST_F(Detection, CopilotBaseUrlFromTheEnvironment) {
  // Unlike the Azure endpoint, an empty value here falls back to the default URL.
  env.set("GITHUB_COPILOT_API_BASE", "");
  EXPECT_EQ(detect_provider("github_copilot/gpt-4o")->base_url(), "https://api.githubcopilot.com");
  // The trailing slash survives, where the Azure endpoint loses its own.
  env.set("GITHUB_COPILOT_API_BASE", "http://127.0.0.1:9/");
  EXPECT_EQ(detect_provider("github_copilot/gpt-4o")->base_url(), "http://127.0.0.1:9/");
}

}  // namespace
}  // namespace drova::provider
