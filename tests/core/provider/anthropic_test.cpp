// The Anthropic kind's small operations and its beta header.
#include "core/provider/anthropic.h"

#include <gtest/gtest.h>

#include "core/provider/detect.h"
#include "tests/core/provider/anthropic_test_support.h"

namespace drova::provider {
namespace {

using testing::J;

// Pins the Anthropic provider's fixed answers and the beta header it derives from a request body.
// Name, paths and authentication need no body, and model ids are claimed and stripped by prefix.
// request_headers looks through the JSON body for features that need a beta flag and returns
// either no header or a single one holding all the flags.
TEST(AnthropicProvider, IdentityPathsAndFixedHeaders) {
  const AnthropicProvider& p = static_cast<const AnthropicProvider&>(*anthropic_provider());
  EXPECT_EQ(p.name(), "anthropic");
  EXPECT_EQ(p.base_url(), "https://api.anthropic.com/v1");
  EXPECT_EQ(p.chat_path(), "/messages");
  EXPECT_EQ(p.embeddings_path(), "/embeddings");
  EXPECT_FALSE(p.api_key_env_var());
  EXPECT_FALSE(p.uses_event_stream());
  EXPECT_EQ(*p.build_stream_url(p.chat_path(), "claude-3"), "https://api.anthropic.com/v1/messages");
  ASSERT_EQ(p.static_headers().size(), 1u);
  EXPECT_EQ(p.static_headers()[0], (Header{"anthropic-version", "2023-06-01"}));
  EXPECT_EQ(p.auth_header(" k "), (Header{"x-api-key", " k "}));
  EXPECT_EQ(p.auth_header(""), (Header{"x-api-key", ""}));
  EXPECT_TRUE(p.sign_request("POST", "u", "b").empty());
}

TEST(AnthropicProvider, ClaimsAndStripsModels) {
  const Provider& p = *anthropic_provider();
  // A claim needs a whole prefix, claude- or anthropic/, in lower case. Nothing has to follow it,
  // as claude- alone shows.
  for (std::string_view m : {"claude-3-5-sonnet", "anthropic/claude-3", "claude-"})
    EXPECT_TRUE(p.matches_model(m)) << m;
  for (std::string_view m : {"claude", "anthropic", "anthropic-claude", "Claude-3", "ANTHROPIC/claude"})
    EXPECT_FALSE(p.matches_model(m)) << m;
  EXPECT_EQ(p.strip_model_prefix("anthropic/claude-3"), "claude-3");
  // One prefix is removed per call, so a name that repeats it keeps the second.
  EXPECT_EQ(p.strip_model_prefix("anthropic/anthropic/x"), "anthropic/x");
  EXPECT_EQ(p.strip_model_prefix("claude-3"), "claude-3");
  ASSERT_TRUE(detect_provider("anthropic/claude-3"));
  EXPECT_EQ(detect_provider("claude-3-haiku")->name(), "anthropic");
}

TEST(AnthropicProvider, BetaHeaderFromTheBody) {
  struct Case {
    const char* body;
    const char* beta;  // "" : no header
  };
  // Flags come as thinking, then tools in list order, then prompt caching, then PDFs. Repeats are
  // dropped: computer_20241022 and computer_use_20250124 share a flag, so three tools give two.
  // Presence of the key is enough, so thinking or cache_control set to null still counts.
  // cache_control is also found deep inside a tool, even as the name of a schema property, but not
  // as a plain string in an array.
  const Case cases[] = {
      {R"({"model":"m","messages":[{"role":"user","content":[{"type":"text","text":"hi"}]}],
           "tools":[{"name":"f","input_schema":{"type":"object"}}]})",
       ""},
      {R"({"thinking":null})", "thinking-2025-04-14"},
      {R"({"tools":[{"type":"computer_20241022"},{"type":"computer_use_20250124"},
           {"type":"code_execution_20250522"}]})",
       "computer-use-2025-01-24,code-execution-2025-05-22"},
      {R"({"thinking":{},"tools":[{"type":"web_search_20250305"},{"type":"computer_20241022"},
           {"type":"web_search_20250305"},{"name":"f","cache_control":{"type":"ephemeral"}}],
           "messages":[{"role":"user","content":[{"type":"document"},{"type":"document"}]}]})",
       "thinking-2025-04-14,web-search-2025-03-05,computer-use-2025-01-24,prompt-caching-2024-07-31,pdfs-2024-09-25"},
      {R"({"tools":[{"name":"f","cache_control":null}]})", "prompt-caching-2024-07-31"},
      {R"({"tools":[{"name":"f","input_schema":{"properties":{"cache_control":{"type":"string"}}}}]})",
       "prompt-caching-2024-07-31"},
      // A document outside a message's content, and shapes that are not looked at.
      {R"({"system":[{"type":"document"}],"messages":[{"role":"user","content":"document"},"x"],
           "tools":{"type":"web_search_20250305"}})",
       ""},
      {R"({"tools":[1,{"type":7},{"type":"function"}]})", ""},
      {R"(["cache_control"])", ""},
      {R"([{"cache_control":1}])", "prompt-caching-2024-07-31"},
  };
  const Provider& p = *anthropic_provider();
  for (const Case& c : cases) {
    HeaderList headers = p.request_headers(J(c.body));
    if (std::string_view(c.beta).empty()) {
      EXPECT_TRUE(headers.empty()) << c.body;
    } else {
      // The flags are joined with commas into one header; a header for each flag would fail here.
      ASSERT_EQ(headers.size(), 1u) << c.body;
      EXPECT_EQ(headers[0], (Header{"anthropic-beta", c.beta})) << c.body;
    }
  }
}

}  // namespace
}  // namespace drova::provider
