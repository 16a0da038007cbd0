// BedrockProvider built from the environment: region and endpoint, model ids
// and URLs, and which signing headers a request gets.
#include "core/provider/bedrock.h"

#include <gtest/gtest.h>

#include "tests/core/support/scoped_env.h"

namespace drova::provider {
namespace {

// Builds BedrockProvider from environment variables and checks what follows from them: endpoint,
// model ids in URLs, validation and signing headers. The tests build a new provider after changing
// a region or endpoint variable. Credentials are looked up later, by validate() and
// sign_request(), so one provider sees them change. The fixture clears the variables first, so a
// test sees only what it sets itself.
class Bedrock : public ::testing::Test {
 protected:
  void SetUp() override { env.clear_provider_vars().unset("AWS_SECRET_ACCESS_KEY").unset("AWS_SESSION_TOKEN"); }
  drova::testing::ScopedEnv env;
};

TEST_F(Bedrock, RegionAndRuntimeEndpointFromTheEnvironment) {
  EXPECT_EQ(bedrock_provider_from_env().region(), "us-east-1");
  EXPECT_EQ(bedrock_provider_from_env().base_url(), "https://bedrock-runtime.us-east-1.amazonaws.com");
  // AWS_REGION counts only while AWS_DEFAULT_REGION is unset; it keeps this value through the rest
  // of the test and is overruled each time.
  env.set("AWS_REGION", "eu-west-1");
  EXPECT_EQ(bedrock_provider_from_env().base_url(), "https://bedrock-runtime.eu-west-1.amazonaws.com");
  env.set("AWS_DEFAULT_REGION", "");  // set but empty: wins, no fallback
  EXPECT_EQ(bedrock_provider_from_env().region(), "");
  EXPECT_EQ(bedrock_provider_from_env().base_url(), "https://bedrock-runtime..amazonaws.com");

  struct Case {
    const char* region;
    const char* url;
  };
  // The domain follows from a prefix including its hyphen: cn- gives amazonaws.com.cn and eusc-
  // gives amazonaws.eu, while a bare cn or eusc stays with amazonaws.com.
  for (const Case& c : {Case{"cn-north-1", "https://bedrock-runtime.cn-north-1.amazonaws.com.cn"},
                        Case{"cn-northwest-1", "https://bedrock-runtime.cn-northwest-1.amazonaws.com.cn"},
                        Case{"eusc-de-east-1", "https://bedrock-runtime.eusc-de-east-1.amazonaws.eu"},
                        Case{"cn", "https://bedrock-runtime.cn.amazonaws.com"},
                        Case{"eusc", "https://bedrock-runtime.eusc.amazonaws.com"}}) {
    env.set("AWS_DEFAULT_REGION", c.region);
    EXPECT_EQ(bedrock_provider_from_env().base_url(), c.url) << c.region;
  }
}

TEST_F(Bedrock, BaseUrlOverrideAndCrossRegionPrefix) {
  env.set("BEDROCK_CROSS_REGION", "us");
  BedrockProvider regional = bedrock_provider_from_env();
  // The dot is added to the configured us, so the prefix can be put straight before a model id.
  EXPECT_EQ(regional.cross_region_prefix(), std::optional<std::string>("us."));
  std::string base = "https://bedrock-runtime.us-east-1.amazonaws.com";
  EXPECT_EQ(regional.build_url("/chat/completions", "maker.chat-model:0"),
            base + "/model/us.maker.chat-model%3A0/converse");
  EXPECT_EQ(regional.build_stream_url("/chat/completions", "maker.chat-model:0"),
            base + "/model/us.maker.chat-model%3A0/converse-stream");
  // An id that already has the prefix is left alone. Another region's eu. is not recognised and
  // gets us. in front.
  EXPECT_EQ(regional.model_id("us.m1"), "us.m1");
  EXPECT_EQ(regional.model_id("eu.m1"), "us.eu.m1");

  // Both trailing slashes are cut. With an explicit base URL the cross-region prefix is dropped,
  // though its variable is still set.
  env.set("BEDROCK_BASE_URL", "http://gw.example//");
  BedrockProvider routed = bedrock_provider_from_env();
  EXPECT_EQ(routed.base_url(), "http://gw.example");
  EXPECT_EQ(routed.cross_region_prefix(), std::nullopt);
  env.set("BEDROCK_BASE_URL", "///");
  BedrockProvider empty = bedrock_provider_from_env();
  EXPECT_EQ(empty.base_url(), "");
  EXPECT_EQ(empty.build_url("/chat/completions", "m"), "/model/m/converse");
  env.set("AWS_ACCESS_KEY_ID", "AK").set("AWS_SECRET_ACCESS_KEY", "SK");
  // Credentials are present now, but the URL has no host to sign, so no headers come back.
  EXPECT_TRUE(empty.sign_request("POST", "/model/m/converse", "{}").empty());
}

TEST_F(Bedrock, ModelNamesAndUrls) {
  env.set("BEDROCK_BASE_URL", "https://b");
  BedrockProvider p = bedrock_provider_from_env();
  EXPECT_TRUE(p.matches_model("bedrock/m"));
  EXPECT_FALSE(p.matches_model("bedrock"));
  EXPECT_FALSE(p.matches_model("Bedrock/m1"));
  EXPECT_EQ(p.strip_model_prefix("bedrock/bedrock/m1"), "bedrock/m1");
  EXPECT_EQ(p.strip_model_prefix("Bedrock/m1"), "Bedrock/m1");

  struct Case {
    const char* path;
    const char* model;
    const char* url;
    const char* stream_url;
  };
  // build_url does not strip bedrock/ but escapes it as part of the id, so a caller has to strip
  // it first. Escaping works on UTF-8 bytes, which makes the two bytes C3 A9 into %C3%A9.
  // Embeddings use invoke for both URLs, and the other paths are appended to the base with the
  // model ignored.
  const Case cases[] = {
      {"/chat/completions", "bedrock/m1", "https://b/model/bedrock%2Fm1/converse",
       "https://b/model/bedrock%2Fm1/converse-stream"},
      {"/chat/completions", "a/b c\xc3\xa9", "https://b/model/a%2Fb%20c%C3%A9/converse",
       "https://b/model/a%2Fb%20c%C3%A9/converse-stream"},
      {"/embeddings", "m", "https://b/model/m/invoke", "https://b/model/m/invoke"},
      {"/models", "m", "https://b/models", "https://b/models"},
      {"/files", "", "https://b/files", "https://b/files"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(p.build_url(c.path, c.model), c.url) << c.model;
    EXPECT_EQ(p.build_stream_url(c.path, c.model), c.stream_url) << c.model;
  }
  // A dot segment would be resolved away and reach another endpoint.
  for (const char* model : {".", ".."}) {
    // Escaping leaves dots as they are, so it could not protect these two ids; build_url returns
    // an error instead of a URL.
    auto url = p.build_url("/chat/completions", model);
    ASSERT_FALSE(url) << model;
    EXPECT_EQ(llm_error_to_string(url.error()), "bad request: model id must not be \".\" or \"..\"");
  }
}

TEST_F(Bedrock, ValidationAndSigningHeadersFollowTheCredentials) {
  BedrockProvider p = bedrock_provider_from_env();
  EXPECT_FALSE(p.auth_header("any key"));
  EXPECT_TRUE(p.uses_event_stream());
  auto invalid = p.validate();
  ASSERT_FALSE(invalid);
  ASSERT_NE(invalid.error().get<error::BadRequest>(), nullptr);
  EXPECT_EQ(invalid.error().get<error::BadRequest>()->status, 400);

  // Collects names only, since date and signature change between runs. The provider is held by
  // reference and signs anew on each call, so credentials set in between take effect.
  auto names = [&p] {
    std::vector<std::string> out;
    for (const auto& h : p.sign_request("POST", "https://bedrock-runtime.us-east-1.amazonaws.com/model/m/converse", "{}"))
      out.push_back(h.first);
    return out;
  };
  EXPECT_TRUE(names().empty());
  env.set("AWS_ACCESS_KEY_ID", "");  // empty passes validation, but nothing signs without a secret
  EXPECT_TRUE(p.validate());
  EXPECT_TRUE(names().empty());
  env.set("AWS_SECRET_ACCESS_KEY", "secret");
  EXPECT_EQ(names(), (std::vector<std::string>{"x-amz-date", "authorization"}));
  env.set("AWS_SESSION_TOKEN", "token");
  // The token header is added only when a session token is set, after the two that are needed in
  // any case.
  EXPECT_EQ(names(), (std::vector<std::string>{"x-amz-date", "authorization", "x-amz-security-token"}));
  // Even with full credentials, a URL that cannot be parsed gives an empty list and no error.
  EXPECT_TRUE(p.sign_request("POST", "not a url", "{}").empty());
}

}  // namespace
}  // namespace drova::provider
