// The Vertex AI and Google AI kinds: identity, model claims, keys, URLs, the
// Vertex base URL from the environment and its embeddings body.
#include <gtest/gtest.h>

#include <string>

#include "core/provider/google_ai.h"
#include "core/provider/vertex.h"
#include "tests/core/support/scoped_env.h"

namespace drova::provider {
namespace {

// Reports bad JSON as a failure and returns a default value, so the test goes on without
// dereferencing an empty result.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::Value();
}

// The placeholder matches no expected URL, so a refused one also fails the comparison at the call
// site.
std::string must(Result<std::string> url) {
  EXPECT_TRUE(url.has_value());
  return url ? *url : std::string("<error>");
}

// What project "p1" gives with no location set, which makes us-central1 the default. The location
// appears twice, in the host and in the path.
constexpr std::string_view kBase = "https://us-central1-aiplatform.googleapis.com/v1/projects/p1/locations/us-central1";

// The steps build on each other: each changes one variable and keeps the rest. A project that is
// unset or empty gives an empty base URL, and validate() and the URL builders treat that as "no
// project".
TEST(VertexBaseUrl, ProjectAndLocationFromTheEnvironment) {
  testing::ScopedEnv env;
  env.clear_provider_vars();
  EXPECT_EQ(vertex_base_url_from_env(), "");
  env.set("VERTEXAI_PROJECT", "");
  EXPECT_EQ(vertex_base_url_from_env(), "");
  env.set("VERTEXAI_PROJECT", "p1");
  EXPECT_EQ(vertex_base_url_from_env(), kBase);
  env.set("VERTEXAI_LOCATION", "europe-west4");
  EXPECT_EQ(vertex_base_url_from_env(),
            "https://europe-west4-aiplatform.googleapis.com/v1/projects/p1/locations/europe-west4");
  // Set but empty is kept, in the host and in the path.
  env.set("VERTEXAI_LOCATION", "");
  EXPECT_EQ(vertex_base_url_from_env(), "https://-aiplatform.googleapis.com/v1/projects/p1/locations/");
  env.set("VERTEXAI_LOCATION", "\xFF");  // not UTF-8: unset
  EXPECT_EQ(vertex_base_url_from_env(), kBase);
}

// The provider is judged by its base URL alone here: a given one passes, and an empty one yields
// the message that tells the user which variables to set.
TEST(VertexValidate, RefusesAMissingProject) {
  EXPECT_TRUE(VertexAiProvider(std::string(kBase)).validate().has_value());
  Result<void> r = VertexAiProvider("").validate();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::BadRequest);
  EXPECT_EQ(llm_error_to_string(r.error()),
            "bad request: Vertex AI requires a project ID. Set VERTEXAI_PROJECT (and optionally VERTEXAI_LOCATION) in "
            "the environment, or provide an explicit base_url in ClientConfig.");
}

TEST(GeminiKinds, ClaimsPrefixesAndKeys) {
  VertexAiProvider vertex{std::string(kBase)};
  GoogleAiProvider google;
  EXPECT_EQ(vertex.name(), "vertex_ai");
  EXPECT_EQ(google.name(), "google_ai");
  EXPECT_EQ(google.base_url(), "https://generativelanguage.googleapis.com/v1beta");
  // Neither kind names a variable to read a key from.
  EXPECT_FALSE(vertex.api_key_env_var());
  EXPECT_FALSE(google.api_key_env_var());

  struct Case {
    const Provider* p;
    const char* model;
    bool claimed;
    const char* sent;
  };
  // A claimed model loses exactly one prefix, so "gemini/google_ai/m2" is sent as "google_ai/m2".
  // A model that is not claimed comes back unchanged, and Google AI answers to two prefixes.
  const Case cases[] = {
      {&vertex, "vertex_ai/m1", true, "m1"},         {&vertex, "vertex_ai", false, "vertex_ai"},
      {&vertex, "gemini/m1", false, "gemini/m1"},    {&vertex, "Vertex_ai/m1", false, "Vertex_ai/m1"},
      {&google, "gemini/m2", true, "m2"},            {&google, "google_ai/m2", true, "m2"},
      {&google, "gemini/google_ai/m2", true, "google_ai/m2"},
      {&google, "gemini-1.5-pro", false, "gemini-1.5-pro"},
      {&google, "vertex_ai/m", false, "vertex_ai/m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.p->matches_model(c.model), c.claimed) << c.model;
    EXPECT_EQ(c.p->strip_model_prefix(c.model), c.sent) << c.model;
  }

  // The same key travels differently: bare in a header of its own for Google AI, as a bearer token
  // for Vertex.
  EXPECT_EQ(*google.auth_header("k1"), (Header{"x-goog-api-key", "k1"}));
  EXPECT_EQ(*vertex.auth_header("k1"), (Header{"Authorization", "Bearer k1"}));
  EXPECT_TRUE(google.static_headers().empty());
  // No extra headers come from signing; the auth header is all Vertex needs.
  EXPECT_TRUE(vertex.sign_request("POST", "u", "{}").empty());
  EXPECT_FALSE(vertex.uses_event_stream());
}

TEST(GeminiKinds, Urls) {
  VertexAiProvider vertex{std::string(kBase)};
  GoogleAiProvider google;
  const std::string g = "https://generativelanguage.googleapis.com/v1beta";
  const std::string v(kBase);

  // The OpenAI-style path selects the method and does not appear in the result itself. Chat maps
  // to generateContent on both kinds, while embeddings map to predict on Vertex and embedContent
  // on Google AI.
  EXPECT_EQ(must(vertex.build_url("/chat/completions", "m1")), v + "/publishers/google/models/m1:generateContent");
  EXPECT_EQ(must(vertex.build_stream_url("/chat/completions", "m1")),
            v + "/publishers/google/models/m1:generateContent?alt=sse");
  EXPECT_EQ(must(vertex.build_url("/embeddings", "m1")), v + "/publishers/google/models/m1:predict");
  // Listing has no model, so "/models" is appended to the base directly, without publishers/google
  // on Vertex.
  EXPECT_EQ(must(vertex.build_url("/models", "")), v + "/models");
  EXPECT_EQ(must(google.build_url("/chat/completions", "m2")), g + "/models/m2:generateContent");
  EXPECT_EQ(must(google.build_stream_url("/chat/completions", "m2")), g + "/models/m2:generateContent?alt=sse");
  EXPECT_EQ(must(google.build_url("/embeddings", "m2")), g + "/models/m2:embedContent");
  EXPECT_EQ(must(google.build_url("/models", "")), g + "/models");
  // "chat/completions" is tested first, anywhere in the path.
  EXPECT_EQ(must(google.build_url("/x/chat/completions/embeddings", "m")), g + "/models/m:generateContent");

  // Trailing slashes of the base go; a base of slashes only leaves the path.
  EXPECT_EQ(must(vertex_build_url("https://h/v1//", "/chat/completions", "m")),
            "https://h/v1/publishers/google/models/m:generateContent");
  EXPECT_EQ(must(vertex_build_url("//", "/embeddings", "m")), "/publishers/google/models/m:predict");
  // No project: no URL, and no query either.
  EXPECT_EQ(must(vertex_build_url("", "/chat/completions", "m")), "");
  // Appending the query regardless would give "?alt=sse", which is no longer empty and would hide
  // the missing project.
  EXPECT_EQ(must(vertex_build_stream_url("", "/chat/completions", "m")), "");

  // The model stays one path segment: it cannot add a path, a query or a method.
  EXPECT_EQ(must(google.build_url("/chat/completions", "a/b?c#d:e")),
            g + "/models/a%2Fb%3Fc%23d%3Ae:generateContent");
  // Percent-encoding leaves dots as they are, so "." and ".." cannot be made harmless that way and
  // are refused, for plain and stream URLs alike.
  EXPECT_FALSE(vertex.build_url("/chat/completions", "..").has_value());
  EXPECT_FALSE(google.build_stream_url("/embeddings", ".").has_value());
}

// An embeddings body shrinks to one instance holding the first text; the model, dimensions and
// encoding format are dropped.
TEST(VertexTransformRequest, EmbeddingsBecomeOneInstance) {
  struct Case {
    const char* body;
    const char* sent;
  };
  // Input with no text to take, such as token numbers, an empty list or an object, becomes an
  // empty string instead of an error. A body that is not an object is treated as a chat without
  // messages.
  const Case cases[] = {
      {R"({"model":"m1","input":["a","b"],"dimensions":8})", R"({"instances":[{"content":"a"}]})"},
      {R"({"model":"m1","input":"t","encoding_format":"float"})", R"({"instances":[{"content":"t"}]})"},
      {R"({"input":[1,2]})", R"({"instances":[{"content":""}]})"},
      {R"({"input":[]})", R"({"instances":[{"content":""}]})"},
      {R"({"input":{"x":1}})", R"({"instances":[{"content":""}]})"},
      // "messages" beside "input" makes it a chat.
      {R"({"input":"t","messages":[]})", R"({"contents":[]})"},
      {R"([1])", R"({"contents":[]})"},
  };
  VertexAiProvider vertex{std::string(kBase)};
  for (const Case& c : cases) {
    // transform_request rewrites its argument in place, so each row parses a fresh body.
    json::Value body = parse(c.body);
    ASSERT_TRUE(vertex.transform_request(body).has_value());
    // Both sides are parsed values, so spacing in the table does not matter.
    EXPECT_EQ(body, parse(c.sent)) << c.body;
  }
  // Google AI sends embeddings as an embedContent body of the first text.
  json::Value body = parse(R"({"model":"m","input":["a","b"]})");
  ASSERT_TRUE(GoogleAiProvider().transform_request(body).has_value());
  EXPECT_EQ(body, parse(R"({"content":{"parts":[{"text":"a"}]}})"));
}

}  // namespace
}  // namespace drova::provider
