// The OpenAI-format provider kinds: model claims, prefix stripping, URLs,
// headers and body rewrites.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/provider/azure.h"
#include "core/provider/compatible.h"
#include "core/provider/copilot.h"
#include "core/provider/mistral.h"
#include "core/provider/openai.h"
#include "tests/core/support/scoped_env.h"

namespace drova::provider {
namespace {

// The anonymous namespace gives this helper internal linkage, so it does not clash with the
// function of the same name in gemini_translation_test.cpp when both are linked into one program.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::Value();
}

// A failed build is recorded and then replaced by "<error>", which matches no expected URL. Tests
// that expect a failure call build_url themselves, since this helper would count it against them.
std::string url_of(const Provider& p, std::string_view path, std::string_view model) {
  Result<std::string> url = p.build_url(path, model);
  EXPECT_TRUE(url.has_value()) << model;
  return url ? *url : std::string("<error>");
}

TEST(OpenAiMatchesModel, ClaimsTheOpenAiFamiliesOnly) {
  struct Case {
    const char* model;
    bool claimed;
  };
  // A short name such as "o1" is claimed alone or when a dash follows: "o1-mini" matches, "o1mini"
  // and "o1.5" do not. The other families need their full prefix with its dash, so "gpt-" is
  // enough and "text-embedding" is not. Case matters throughout, and "openai/" claims whatever
  // follows, even nothing.
  const Case cases[] = {
      {"gpt-4o", true},
      {"o1", true},
      {"o1-mini", true},
      {"o3", true},
      {"o4-mini", true},
      {"dall-e-3", true},
      {"tts-1", true},
      {"whisper-1", true},
      {"text-embedding-3-small", true},
      {"chatgpt-4o-latest", true},
      {"openai/anything", true},
      {"openai/", true},
      {"o1mini", false},
      {"o2", false},
      {"o5-mini", false},
      {"GPT-4", false},
      {"gpt4", false},
      {"text-embedding", false},
      {"o1.5", false},
      {"o", false},
      {"", false},
      {"gpt-", true},
      {"Openai/x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(openai_matches_model(c.model), c.claimed) << c.model;
}

// The providers are put side by side so that each can also be shown a name that belongs to
// another, such as "azure/x" given to the OpenAI one.
TEST(StripModelPrefix, EachKindRemovesOnlyItsOwnPrefixOnce) {
  OpenAiProvider openai;
  MistralProvider mistral;
  AzureProvider azure("https://r.openai.azure.com", "v");
  // This kind has no fixed prefix: it removes its own name followed by a slash, here "custom/".
  OpenAiCompatibleProvider custom("custom", "http://h");
  GithubCopilotProvider copilot;
  struct Case {
    // Borrowed from the local variables above, which live longer than the table.
    const Provider* provider;
    const char* model;
    const char* sent;
  };
  // One pass removes one prefix, so "openai/openai/x" gives "openai/x". The slash is part of the
  // match: "customer/x" and "custom-x" begin with the same letters and stay whole. A name that is
  // just the prefix becomes empty.
  const Case cases[] = {
      {&openai, "openai/gpt-4o", "gpt-4o"},
      {&openai, "openai/", ""},
      {&openai, "openai/openai/x", "openai/x"},
      {&openai, "gpt-4o", "gpt-4o"},
      {&openai, "azure/x", "azure/x"},
      {&mistral, "mistral/mistral-small", "mistral-small"},
      {&mistral, "mistral-small", "mistral-small"},
      {&mistral, "mistral/", ""},
      {&azure, "azure/my-deployment", "my-deployment"},
      {&azure, "gpt-4o", "gpt-4o"},
      {&custom, "custom/llama-3", "llama-3"},
      {&custom, "custom/", ""},
      {&custom, "custom", "custom"},
      {&custom, "customer/x", "customer/x"},
      {&custom, "custom-x", "custom-x"},
      {&copilot, "github_copilot/gpt-4o", "gpt-4o"},
      {&copilot, "gpt-4o", "gpt-4o"},
  };
  for (const Case& c : cases) {
    // Held in one view so that the pointer comparison below is made against the very characters
    // that were passed in.
    std::string_view model = c.model;
    std::string_view sent = c.provider->strip_model_prefix(model);
    EXPECT_EQ(sent, c.sent) << c.provider->name() << " " << c.model;
    // A view into the argument, never a copy.
    EXPECT_TRUE(sent.empty() ||
                (sent.data() >= model.data() && sent.data() + sent.size() <= model.data() + model.size()));
  }
}

// Claiming and stripping are separate questions: a provider may be able to strip a prefix without
// claiming the models that carry it.
TEST(MatchesModel, MistralAzureCompatibleAndCopilotClaims) {
  MistralProvider mistral;
  // Several name families count here, and the explicit "mistral/" prefix works as well.
  for (const char* m : {"mistral-large-latest", "codestral-2501", "pixtral-12b", "ministral-8b-latest",
                        "open-mistral-nemo", "mistral/mistral-small"})
    EXPECT_TRUE(mistral.matches_model(m)) << m;
  // The bare words fail because the dash or slash after them is part of the match, and
  // "Mistral-large" fails because case matters.
  for (const char* m : {"mistral", "codestral", "Mistral-large", "mixtral-8x7b", ""})
    EXPECT_FALSE(mistral.matches_model(m)) << m;

  AzureProvider azure("https://r", "v");
  // A model is claimed here by the "azure/" prefix; a plain "gpt-4o" is left to the OpenAI
  // matcher, which does claim it.
  EXPECT_TRUE(azure.matches_model("azure/gpt-4o"));
  EXPECT_FALSE(azure.matches_model("Azure/gpt-4o"));
  EXPECT_FALSE(azure.matches_model("gpt-4o"));

  // As clients build it, a compatible provider claims nothing, so a client
  // with a base URL keeps its provider for every model.
  OpenAiCompatibleProvider custom("custom", "http://h");
  EXPECT_FALSE(custom.matches_model("gpt-4o"));
  // Even its own prefix is not claimed, although strip_model_prefix would remove it.
  EXPECT_FALSE(custom.matches_model("custom/x"));
  // The optional third argument lists the prefixes to claim. The model has to start with one of
  // them and not the other way round: "qwen2" starts with "qwen", but "lla" is shorter than
  // "llama-".
  OpenAiCompatibleProvider prefixed("local", "http://h", {"llama-", "qwen"});
  EXPECT_TRUE(prefixed.matches_model("qwen2"));
  EXPECT_FALSE(prefixed.matches_model("lla"));

  GithubCopilotProvider copilot;
  EXPECT_TRUE(copilot.matches_model("github_copilot/gpt-4o"));
  EXPECT_FALSE(copilot.matches_model("gpt-4o"));
}

// The default URL is the base followed by the path, and the expected values show that neither
// slashes nor missing parts are repaired.
TEST(DefaultBuildUrl, JoinsBaseAndPathWithoutTouchingEither) {
  EXPECT_EQ(url_of(OpenAiProvider(), "/chat/completions", "gpt-4o"), "https://api.openai.com/v1/chat/completions");
  // With an empty base the result is the path alone, and no error is reported.
  EXPECT_EQ(url_of(OpenAiCompatibleProvider("custom", ""), "/embeddings", "m"), "/embeddings");
  // The slash at the end of the base is kept, so two slashes meet in the result.
  EXPECT_EQ(url_of(OpenAiCompatibleProvider("custom", "http://h/v1/"), "/models", ""), "http://h/v1//models");
  OpenAiCompatibleProvider p("custom", "http://h:8/v1");
  // The model has no influence on this URL, even when it contains characters that mean something
  // in a path or query.
  EXPECT_EQ(url_of(p, "/chat/completions", "a"), url_of(p, "/chat/completions", "b/../c?d"));
  EXPECT_EQ(url_of(MistralProvider(), "/chat/completions", ""), "https://api.mistral.ai/v1/chat/completions");
  EXPECT_EQ(url_of(GithubCopilotProvider(), "/chat/completions", ""), "https://api.githubcopilot.com/chat/completions");
  // The stream URL is the same as the ordinary one unless a provider changes it.
  EXPECT_EQ(*p.build_stream_url("/chat/completions", "a"), "http://h:8/v1/chat/completions");
}

// Azure names the deployment in the path and the API version in the query, so this builder must
// place and encode both, which the plain joining above does not do.
TEST(AzureBuildUrl, ThreeFormsWithTheDeploymentAsOneEncodedSegment) {
  struct Case {
    const char* base;
    // Handed straight to the constructor, so this table does not depend on AZURE_API_VERSION; that
    // variable is read by create().
    const char* version;
    const char* path;
    // Becomes the deployment segment, unless the base URL already names a deployment.
    const char* model;
    const char* url;
  };
  // With a base ending in "/openai/deployments/prod" the model "anything" is not used. Otherwise
  // it is encoded as one segment, so the slash in "a/b" becomes %2F. The version is encoded too:
  // "2025 01&x" is sent as 2025%2001%26x. A query member named x-api-version does not count as
  // api-version, so the version is still added after it.
  const Case cases[] = {
      {"https://r.openai.azure.com", "2024-10-21", "/chat/completions", "gpt-4o",
       "https://r.openai.azure.com/openai/deployments/gpt-4o/chat/completions?api-version=2024-10-21"},
      {"https://r.openai.azure.com/openai/deployments/prod", "v1", "/chat/completions", "anything",
       "https://r.openai.azure.com/openai/deployments/prod/chat/completions?api-version=v1"},
      {"", "v1", "/chat/completions", "gpt-4o", "/chat/completions"},
      // An endpoint without a model: the empty deployment leaves two slashes.
      {"https://r", "v1", "/files", "", "https://r/openai/deployments//files?api-version=v1"},
      {"https://r", "", "/embeddings", "e", "https://r/openai/deployments/e/embeddings?api-version="},
      // A model cannot add segments, a query or a fragment to the URL.
      {"https://r", "v1", "/chat/completions", "a/b?api-version=x#f",
       "https://r/openai/deployments/a%2Fb%3Fapi-version%3Dx%23f/chat/completions?api-version=v1"},
      {"https://r", "v1", "/chat/completions", "d\xC3\xA9p loy",
       "https://r/openai/deployments/d%C3%A9p%20loy/chat/completions?api-version=v1"},
      {"https://r", "v1", "/chat/completions", "...",
       "https://r/openai/deployments/.../chat/completions?api-version=v1"},
      // A base URL that already carries a query: the path goes before it, and
      // the version is added only when the query lacks one.
      {"https://r/openai/deployments/prod?api-version=2024-06-01", "v1", "/chat/completions", "",
       "https://r/openai/deployments/prod/chat/completions?api-version=2024-06-01"},
      {"https://r?tenant=a", "v1", "/chat/completions", "gpt",
       "https://r/openai/deployments/gpt/chat/completions?tenant=a&api-version=v1"},
      {"https://r/openai/deployments/prod?x-api-version=1", "v1", "/embeddings", "",
       "https://r/openai/deployments/prod/embeddings?x-api-version=1&api-version=v1"},
      {"https://r", "2025 01&x", "/models", "m", "https://r/openai/deployments/m/models?api-version=2025%2001%26x"},
  };
  // Base and version are fixed when a provider is built, hence a new one for every row.
  for (const Case& c : cases) EXPECT_EQ(url_of(AzureProvider(c.base, c.version), c.path, c.model), c.url) << c.model;

  // Percent-encoding leaves dots as they are, and URL handling resolves such segments:
  // "/openai/deployments/../chat/completions" would turn into "/openai/chat/completions". These
  // two names are therefore refused, while "..." in the table above is an ordinary name.
  for (const char* dots : {".", ".."}) {
    AzureProvider azure("https://r", "v1");
    Result<std::string> url = azure.build_url("/chat/completions", dots);
    ASSERT_FALSE(url.has_value()) << dots;
    // The failure is reported as a bad request with status 400, the same kind and status that
    // validate() gives for a missing base URL.
    EXPECT_EQ(url.error().kind(), ErrorKind::BadRequest);
    EXPECT_EQ(url.error().status(), 400);
    EXPECT_EQ(llm_error_to_string(url.error()), "bad request: Azure deployment name must not be \".\" or \"..\"");
    // Streaming uses the same address; the name "ok" is used because the dotted one would give no
    // URL to compare.
    EXPECT_EQ(*azure.build_stream_url("/chat/completions", "ok"), *azure.build_url("/chat/completions", "ok"));
  }
}

TEST(AzureProviderCreate, TrimsTheEndpointAndReadsTheVersion) {
  testing::ScopedEnv env;
  // Has to run before the first create(), or an AZURE_API_VERSION set on the machine running the
  // tests would break the check of the default version.
  env.clear_provider_vars();
  // All slashes at the end are removed, not just one, so that a path starting with a slash can be
  // appended.
  EXPECT_EQ(AzureProvider::create("https://r///").base_url(), "https://r");
  EXPECT_EQ(AzureProvider::create("https://r").api_version(), kAzureDefaultApiVersion);
  // Set but empty is a value of its own and does not bring back the default; the URL then ends in
  // "api-version=".
  env.set("AZURE_API_VERSION", "");
  EXPECT_EQ(AzureProvider::create("https://r").api_version(), "");
  env.set("AZURE_API_VERSION", "2024-10-21");
  EXPECT_EQ(AzureProvider::create("https://r").api_version(), "2024-10-21");
  env.set("AZURE_API_VERSION", "\xFF");  // not UTF-8: unset
  EXPECT_EQ(AzureProvider::create("https://r").api_version(), kAzureDefaultApiVersion);
}

// An empty base is accepted by the constructor, and build_url then returns the bare path, so
// validate() is the step that reports it.
TEST(AzureValidate, RefusesAnEmptyBaseUrl) {
  EXPECT_TRUE(AzureProvider("https://r", "v").validate().has_value());
  Result<void> r = AzureProvider("", "v").validate();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::BadRequest);
  EXPECT_EQ(r.error().status(), 400);
  // The start, the placeholder and the end are checked separately, which leaves the wording in
  // between free to change.
  std::string text(r.error().message());
  EXPECT_TRUE(text.starts_with("Azure OpenAI requires a base URL. Set AZURE_OPENAI_ENDPOINT=")) << text;
  // The placeholder has to appear in the message literally, braces included.
  EXPECT_NE(text.find("{resource}"), std::string::npos);
  EXPECT_TRUE(text.ends_with(" (or AZURE_ENDPOINT as a fallback).")) << text;
}

TEST(AuthHeaders, FormsPerKind) {
  // The dereference relies on a header being returned. That holds even for an empty key, as the
  // next check shows, so an empty key does not suppress the header.
  EXPECT_EQ(*OpenAiProvider().auth_header("k"), (Header{"Authorization", "Bearer k"}));
  EXPECT_EQ(*OpenAiProvider().auth_header(""), (Header{"Authorization", "Bearer "}));
  // The key is not trimmed: its leading space follows the one after "Bearer", which makes two.
  EXPECT_EQ(*OpenAiCompatibleProvider("custom", "h").auth_header(" k "), (Header{"Authorization", "Bearer  k "}));
  EXPECT_EQ(*MistralProvider().auth_header("k"), (Header{"Authorization", "Bearer k"}));
  // Azure takes the bare key in a header of its own, without the "Bearer" scheme.
  EXPECT_EQ(*AzureProvider("h", "v").auth_header("k"), (Header{"api-key", "k"}));
  EXPECT_EQ(*GithubCopilotProvider().auth_header("t"), (Header{"Authorization", "Bearer t"}));
  // Of the five kinds, the OpenAI one alone names a variable for its key; the checks below expect
  // no name from the others.
  EXPECT_EQ(OpenAiProvider().api_key_env_var(), std::optional<std::string_view>("OPENAI_API_KEY"));
  EXPECT_FALSE(MistralProvider().api_key_env_var());
  EXPECT_FALSE(AzureProvider("h", "v").api_key_env_var());
  EXPECT_FALSE(OpenAiCompatibleProvider("custom", "h").api_key_env_var());
  EXPECT_FALSE(GithubCopilotProvider().api_key_env_var());
}

TEST(ProviderDefaults, FlagsListsAndPaths) {
  // Held through the base class so that one loop can check the defaults shared by all five kinds.
  std::vector<std::unique_ptr<Provider>> kinds;
  kinds.push_back(std::make_unique<OpenAiProvider>());
  kinds.push_back(std::make_unique<OpenAiCompatibleProvider>("custom", "h"));
  kinds.push_back(std::make_unique<AzureProvider>("h", "v"));
  kinds.push_back(std::make_unique<MistralProvider>());
  kinds.push_back(std::make_unique<GithubCopilotProvider>());
  for (const auto& p : kinds) {
    EXPECT_TRUE(p->capability_flag()) << p->name();
    EXPECT_FALSE(p->uses_event_stream()) << p->name();
    // Equal addresses show that both calls return the same stored list and not a new one built
    // each time.
    EXPECT_EQ(&p->static_headers(), &p->static_headers()) << p->name();
    // An empty result means that signing adds no headers for these kinds.
    EXPECT_TRUE(p->sign_request("POST", "http://h", "{}").empty()) << p->name();
  }
  OpenAiProvider openai;
  EXPECT_TRUE(openai.static_headers().empty());
  EXPECT_TRUE(openai.request_headers(parse(R"({"messages":[]})")).empty());
  // The paths start with a slash and are appended directly to the base URL, so changing one
  // changes the address that is called.
  EXPECT_EQ(openai.chat_path(), "/chat/completions");
  EXPECT_EQ(openai.embeddings_path(), "/embeddings");
  EXPECT_EQ(openai.models_path(), "/models");
  EXPECT_EQ(openai.image_generations_path(), "/images/generations");
  EXPECT_EQ(openai.speech_path(), "/audio/speech");
  EXPECT_EQ(openai.transcriptions_path(), "/audio/transcriptions");
  EXPECT_EQ(openai.moderations_path(), "/moderations");
  EXPECT_EQ(openai.rerank_path(), "/rerank");
  EXPECT_EQ(openai.files_path(), "/files");
  EXPECT_EQ(openai.batches_path(), "/batches");
  EXPECT_EQ(openai.responses_path(), "/responses");
  EXPECT_EQ(openai.search_path(), "/search");
  EXPECT_EQ(openai.ocr_path(), "/ocr");
  json::Value body = parse(R"({"model":"gpt-4o","temperature":1})");
  // A copy is needed because both transforms work on the body in place; without it there would be
  // nothing to compare with.
  json::Value before = body;
  // The default transforms succeed without doing anything. The same body goes through both, so one
  // comparison at the end covers the pair.
  ASSERT_TRUE(openai.transform_request(body).has_value());
  ASSERT_TRUE(openai.transform_response(body).has_value());
  EXPECT_EQ(body, before);
}

TEST(DefaultParseStreamEvent, DecodesOneChunkOrReportsAStreamingError) {
  OpenAiProvider openai;
  // The members "extra" and "unknown" are not part of the chunk format and are ignored, and a null
  // finish_reason is accepted.
  auto chunk = openai.parse_stream_event(
      R"({"id":"c","object":"chat.completion.chunk","created":1,"model":"m","extra":{"x":1},
          "choices":[{"index":0,"delta":{"content":"hi","unknown":true},"finish_reason":null}]})");
  ASSERT_TRUE(chunk.has_value());
  ASSERT_TRUE(chunk->has_value());
  EXPECT_EQ((*chunk)->choices.at(0).delta.content, std::optional<std::string>("hi"));
  // Empty data is an error here, unlike in the Gemini parser, where blank data gives no chunk. The
  // end marker "[DONE]" gets no special treatment, and {"id":"c"} is valid JSON but lacks members
  // that a chunk needs.
  for (const char* data : {"", "[DONE]", R"({"id":"c"})"}) {
    auto r = openai.parse_stream_event(data);
    ASSERT_FALSE(r.has_value()) << data;
    EXPECT_EQ(r.error().kind(), ErrorKind::Streaming);
    EXPECT_TRUE(llm_error_to_string(r.error()).starts_with("streaming error: failed to parse SSE data: "))
        << llm_error_to_string(r.error());
  }
  // The event-stream hook reads the payload the same way by default.
  EXPECT_FALSE(openai.parse_event_stream_event("chunk", "[DONE]").has_value());
}

TEST(AzureTransformRequest, DropsWhatReasoningDeploymentsRefuse) {
  // A template holding every member that may be dropped; "M" marks the place where each row puts
  // its model.
  const char* full =
      R"({"model":"M","temperature":0.5,"top_p":1,"stream":true,"stream_options":{"include_usage":true},"messages":[]})";
  struct Case {
    const char* model;  // JSON text of the "model" member
    const char* after;
  };
  // There are two levels. All the reasoning names lose temperature and top_p, and the o1 names
  // also lose stream and stream_options. A name counts when it stands alone or is followed by a
  // dash or a dot, so "o1.2" matches and "o10" and "o1x" do not; openai_matches_model, by
  // contrast, does not accept a dot. The model member itself is removed in every row, even when it
  // is a number.
  const Case cases[] = {
      {R"("o3-mini")", R"({"messages":[],"stream":true,"stream_options":{"include_usage":true}})"},
      {R"("o4")", R"({"messages":[],"stream":true,"stream_options":{"include_usage":true}})"},
      {R"("o3.1")", R"({"messages":[],"stream":true,"stream_options":{"include_usage":true}})"},
      {R"("o1-mini")", R"({"messages":[]})"},
      {R"("o1")", R"({"messages":[]})"},
      {R"("o1.2")", R"({"messages":[]})"},
      {R"("o1x")",
       R"({"messages":[],"stream":true,"stream_options":{"include_usage":true},"temperature":0.5,"top_p":1})"},
      {R"("o10")",
       R"({"messages":[],"stream":true,"stream_options":{"include_usage":true},"temperature":0.5,"top_p":1})"},
      {R"("gpt-4o")",
       R"({"messages":[],"stream":true,"stream_options":{"include_usage":true},"temperature":0.5,"top_p":1})"},
      {"1", R"({"messages":[],"stream":true,"stream_options":{"include_usage":true},"temperature":0.5,"top_p":1})"},
  };
  AzureProvider azure("https://r", "v");
  for (const Case& c : cases) {
    std::string text(full);
    // Replaces three characters, the letter and both its quotes, so that a row can also put in a
    // model that is not a string, such as 1.
    text.replace(text.find("\"M\""), 3, c.model);
    json::Value body = parse(text);
    ASSERT_TRUE(azure.transform_request(body).has_value());
    // Compared as text, which is why the expected rows list their members in sorted order, the
    // order in which the writer puts them out.
    EXPECT_EQ(json::to_string(body), c.after) << c.model;
  }
  // A body that is not an object has no members to drop and passes through without an error.
  json::Value not_object = parse("[1]");
  ASSERT_TRUE(azure.transform_request(not_object).has_value());
  EXPECT_EQ(json::to_string(not_object), "[1]");
}

TEST(AzureTransformResponse, PutsTheRefusalIntoTheFilteredChoice) {
  // Shared by the rows where a message is added. Its members are sorted to match the written text.
  const std::string refusal =
      R"({"content":null,"refusal":"Content filtered by Azure content safety.","role":"assistant"})";
  // A choice that meets all the conditions: it has filter results, its finish reason is
  // content_filter, and it has no message yet.
  const std::string filtered = R"({"content_filter_results":{},"finish_reason":"content_filter","index":0})";
  struct Case {
    std::string before;
    std::string after;
  };
  // Each of the unchanged choices misses exactly one condition, so the rows show that all three
  // are needed together. The added "message" stands last because it sorts after "index". Bodies
  // without a list of choices are left alone and still succeed.
  const Case cases[] = {
      {R"({"choices":[)" + filtered + "]}",
       R"({"choices":[{"content_filter_results":{},"finish_reason":"content_filter","index":0,"message":)" + refusal +
           "}]}"},
      // Already answered, or not filtered: unchanged.
      {R"({"choices":[{"content_filter_results":{},"finish_reason":"content_filter","message":{"role":"assistant"}}]})",
       R"({"choices":[{"content_filter_results":{},"finish_reason":"content_filter","message":{"role":"assistant"}}]})"},
      {R"({"choices":[{"content_filter_results":{},"finish_reason":"stop"}]})",
       R"({"choices":[{"content_filter_results":{},"finish_reason":"stop"}]})"},
      {R"({"choices":[{"finish_reason":"content_filter"}]})", R"({"choices":[{"finish_reason":"content_filter"}]})"},
      // The filtered choice is the second one: it, not the first, gets the message.
      {R"({"choices":[{"finish_reason":"stop","index":0,"message":{"content":"hi","role":"assistant"}},{"content_filter_results":{},"finish_reason":"content_filter","index":1}]})",
       R"({"choices":[{"finish_reason":"stop","index":0,"message":{"content":"hi","role":"assistant"}},{"content_filter_results":{},"finish_reason":"content_filter","index":1,"message":)" +
           refusal + "}]}"},
      // Only the first filtered choice is rewritten.
      {R"({"choices":[)" + filtered + "," + filtered + "]}",
       R"({"choices":[{"content_filter_results":{},"finish_reason":"content_filter","index":0,"message":)" + refusal +
           "}," + filtered + "]}"},
      {R"({"choices":[]})", R"({"choices":[]})"},
      {R"({"choices":{}})", R"({"choices":{}})"},
      {R"({"id":"x"})", R"({"id":"x"})"},
      {R"("text")", R"("text")"},
  };
  AzureProvider azure("https://r", "v");
  for (const Case& c : cases) {
    json::Value body = parse(c.before);
    ASSERT_TRUE(azure.transform_response(body).has_value());
    // The input is printed on a mismatch, since the rows have no names.
    EXPECT_EQ(json::to_string(body), c.after) << c.before;
  }
}

// Two kinds of change happen in one pass: one value is renamed, and the members that are not
// passed on are removed.
TEST(MistralTransformRequest, RenamesRequiredAndDropsUnsupportedMembers) {
  MistralProvider mistral;
  json::Value body = parse(
      R"({"model":"mistral-large","tool_choice":"required","parallel_tool_calls":true,"logit_bias":{"1":2},"presence_penalty":0.1,"frequency_penalty":0.2,"temperature":0.3,"top_p":0.9})");
  ASSERT_TRUE(mistral.transform_request(body).has_value());
  // "required" has become "any", and the penalties, logit_bias and parallel_tool_calls are gone.
  // Temperature, top_p and the model stay, whereas the Azure transform removes the model.
  EXPECT_EQ(json::to_string(body), R"({"model":"mistral-large","temperature":0.3,"tool_choice":"any","top_p":0.9})");
  // The other choices, including null and the object that names a function, must come through
  // untouched; only the string "required" is renamed.
  for (const char* choice : {R"("auto")", R"("none")", "null", R"({"type":"function","function":{"name":"f"}})"}) {
    json::Value b = parse(std::string(R"({"tool_choice":)") + choice + "}");
    json::Value before = b;
    ASSERT_TRUE(mistral.transform_request(b).has_value());
    EXPECT_EQ(b, before) << choice;
  }
}

TEST(GithubCopilot, HeadersAndBaseUrlFromTheEnvironment) {
  testing::ScopedEnv env;
  // Clears any base URL set on the machine first, so that the default is what the next line sees.
  env.clear_provider_vars();
  EXPECT_EQ(github_copilot_provider_from_env().base_url(), kGithubCopilotBaseUrl);
  // An empty value counts as unset here, unlike AZURE_API_VERSION, where an empty string is kept.
  env.set("GITHUB_COPILOT_API_BASE", "");
  EXPECT_EQ(github_copilot_provider_from_env().base_url(), kGithubCopilotBaseUrl);
  env.set("GITHUB_COPILOT_API_BASE", "http://proxy/");
  // The slash at the end is kept, while AzureProvider::create would remove it.
  EXPECT_EQ(github_copilot_provider_from_env().base_url(), "http://proxy/");

  GithubCopilotProvider copilot;
  EXPECT_FALSE(copilot.static_headers().empty());
  // These headers depend on the body, so they are computed per request, apart from the static
  // ones. A conversation with just a user message is marked "user".
  EXPECT_EQ(copilot.request_headers(parse(R"({"messages":[{"role":"user","content":"hi"}]})")),
            (HeaderList{{"X-Initiator", "user"}}));
  // The assistant message turns the initiator into "agent", and the image_url part adds the vision
  // header. Both headers are compared in order.
  EXPECT_EQ(
      copilot.request_headers(parse(
          R"({"messages":[{"role":"user","content":[{"type":"image_url","image_url":{"url":"u"}}]},{"role":"assistant","content":"a"}]})")),
      (HeaderList{{"X-Initiator", "agent"}, {"Copilot-Vision-Request", "true"}}));
  // A body without messages falls back to "user" and does not fail.
  EXPECT_EQ(copilot.request_headers(json::Value()), (HeaderList{{"X-Initiator", "user"}}));
}

}  // namespace
}  // namespace drova::provider
