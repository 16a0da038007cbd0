// Vertex AI application-default credentials: the metadata server, the
// credentials file (service account and authorized user), the cache and its
// renewal, and one refresh at a time.
#include "core/auth/vertex_adc.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "core/log/log.h"
#include "tests/core/client/client_test_support.h"
#include "tests/core/support/scoped_env.h"

namespace drova::auth {
namespace {

using client::testing::field;
using client::testing::logged_bytes;
using client::testing::logged_header;
using drova::testing::FakeServer;
using drova::testing::shared_fake;
using http::testing::run;
using http::testing::start;

constexpr std::string_view kLogTarget = "drova_llm::auth::vertex_adc";

// EVP_DecodeBlock knows only the standard alphabet and needs a length divisible by four, so the
// text is translated and padded first. It also counts the bytes that padding stands for, which are
// cut off at the end: "TQ" becomes "TQ==", decodes to three bytes, and two are dropped to leave
// "M".
std::string decode_base64url(std::string text) {
  for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (text.size() % 4) text.push_back('=');
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  std::size_t pad = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

// A fresh RSA key: its private PEM and the key itself for verifying.
struct TestKey {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_RSA_gen(2048), &EVP_PKEY_free};
  // Writes the key without encryption, as no cipher or passphrase is given. The bytes belong to
  // the BIO, so they are copied into the string before it is freed.
  std::string pem() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
  }
  // RSA with SHA-256 and OpenSSL's default PKCS #1 v1.5 padding is what JWT calls RS256. Either
  // call may return 0 or a negative value on failure, hence the comparison with 1.
  bool verifies(std::string_view signing_input, const std::string& signature) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    return EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size()) == 1;
  }
};

// Created on first use and then shared, because generating an RSA key is slow. The key written to
// the credentials file is therefore the same one that checks the signature.
const TestKey& test_key() {
  static const TestKey key;
  return key;
}

// The form fields of an url-encoded body (values as sent, not decoded).
std::string form_value(std::string_view body, std::string_view name) {
  // Including the '=' stops a name from matching a longer one that begins with it. A name that is
  // not found gives an empty string, just like a field with an empty value.
  std::string key = std::string(name) + "=";
  for (std::size_t at = 0; at < body.size();) {
    std::size_t end = body.find('&', at);
    std::string_view pair = body.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (pair.starts_with(key)) return std::string(pair.substr(key.size()));
    if (end == std::string_view::npos) break;
    // For "a=1&scope=x" and the name "scope", the first pair fails, `at` becomes 4, and the second
    // pair yields "x".
    at = end + 1;
  }
  return {};
}

// Time stands still until a test sets `offset`, in seconds from construction, so expiry can be
// tested to the second without sleeping. The offset is atomic, so the clock callback can read it
// without a lock.
class FakeClock {
 public:
  std::chrono::steady_clock::time_point now() const { return start_ + std::chrono::seconds(offset.load()); }
  std::atomic<std::int64_t> offset{0};

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Gives each test a clean start: an empty credentials folder, a reset fake server, a stopped clock
// and a recorder for log events. Tests build a source with source(), script the server's replies,
// and then check the token, the requests received and the events logged.
class VertexAdc : public ::testing::Test {
 protected:
  void SetUp() override {
    env.offline();
    // Values from the developer's own environment would otherwise change which credentials or
    // scope the tests see.
    env.unset("GOOGLE_APPLICATION_CREDENTIALS").unset("VERTEX_AI_SCOPE").unset("GCE_METADATA_HOST");
    env.set("CLOUDSDK_CONFIG", dir.string());  // an empty folder: no gcloud credentials
    std::filesystem::create_directories(dir);
    fake().reset();
    // The subscriber is global, so TearDown has to clear it, or later tests would go on logging
    // into this test's recorder.
    log::set_subscriber(logs);
  }
  void TearDown() override {
    log::set_subscriber(nullptr);
    std::filesystem::remove_all(dir);
  }
  static FakeServer& fake() { return shared_fake(); }

  std::shared_ptr<const VertexAdcTokenSource> source(std::string metadata_url = "") {
    VertexAdcOptions options;
    options.metadata_url = metadata_url.empty() ? fake().url(kMetadataTokenPath) : metadata_url;
    // The lambda holds its own shared_ptr, so the clock lives as long as the source, while the
    // test moves the same clock through the fixture.
    options.clock = [c = clock] { return c->now(); };
    auto s = VertexAdcTokenSource::create(std::move(options));
    EXPECT_TRUE(s.has_value());
    return *s;
  }
  // Returns a marker on failure, so the caller's comparison fails with a readable value and an
  // error result is never dereferenced.
  std::string token(const std::shared_ptr<const VertexAdcTokenSource>& s) {
    Result<SecretString> t = run(VertexAdcTokenSource::get_token(s));
    EXPECT_TRUE(t.has_value()) << llm_error_to_string(t.error());
    return t ? std::string(t->expose()) : std::string("<error>");
  }
  // Replaces any earlier file of the same test and points the environment at it. The stream closes
  // at the end of its statement, so the JSON is complete before a source reads it.
  void write_credentials(const json::Value& creds) {
    std::filesystem::path path = dir / "creds.json";
    std::ofstream(path) << json::to_string(creds);
    env.set("GOOGLE_APPLICATION_CREDENTIALS", path.string());
  }
  // The token URI leads to the fake server, which keeps the exchange local and lets the test
  // inspect the assertion it received.
  json::Value service_account() const {
    return json::Object{{"type", "service_account"},
                        {"client_email", "svc@p1.iam.gserviceaccount.com"},
                        {"private_key_id", "kid-1"},
                        {"private_key", test_key().pem()},
                        {"token_uri", fake().url("/oauth2/token")}};
  }
  // `step` is pasted into a JSON array, so it may hold several comma-separated objects, which
  // answer successive requests in order.
  void metadata_answers(std::string step) {
    fake().script(R"({"path": ")" + std::string(kMetadataTokenPath) + R"(", "steps": [)" + step + "]}");
  }
  std::vector<log::RecordingSubscriber::Recorded> events() const { return logs->events_for(kLogTarget); }
  std::size_t count(std::string_view path) const { return fake().requests_to(path).size(); }

  drova::testing::ScopedEnv env;
  // Tests in one process share this name, so TearDown must delete the folder to keep credentials
  // from leaking into the next test.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("adc-test-" + std::to_string(::getpid()));
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<log::RecordingSubscriber> logs = std::make_shared<log::RecordingSubscriber>();
};

TEST(AdcTokenValidity, StrictMarginOfThreeHundredSeconds) {
  using std::chrono::seconds;
  // A token is valid while its age plus 300 is less than its lifetime: 3299 + 300 = 3599 passes
  // for 3600, but 3300 + 300 = 3600 does not. A lifetime of 300 or less is therefore never valid,
  // even at age 0.
  EXPECT_TRUE(adc_token_valid(seconds(3299), 3600));
  EXPECT_TRUE(adc_token_valid(std::chrono::milliseconds(3299999), 3600));  // fractions dropped
  EXPECT_FALSE(adc_token_valid(seconds(3300), 3600));
  EXPECT_TRUE(adc_token_valid(seconds(0), 301));
  EXPECT_FALSE(adc_token_valid(seconds(0), 300));
  EXPECT_FALSE(adc_token_valid(seconds(0), 0));
  EXPECT_TRUE(adc_token_valid(seconds(-5), 3600));  // a clock behind counts as 0
  EXPECT_TRUE(adc_token_valid(seconds(5), std::numeric_limits<std::uint64_t>::max()));  // no overflow
}

TEST_F(VertexAdc, MetadataTokenIsCachedUntilTheMargin) {
  auto s = source();
  EXPECT_EQ(token(s), "ya29.fake-1");
  json::Value asked = fake().requests_to(kMetadataTokenPath).at(0);
  EXPECT_EQ(field(asked, "method"), "GET");
  EXPECT_EQ(logged_header(asked, "Metadata-Flavor"), "Google");
  clock->offset = 3298;  // reused: the fake's tokens live 3599 s
  EXPECT_EQ(token(s), "ya29.fake-1");
  EXPECT_EQ(count(kMetadataTokenPath), 1u);
  clock->offset = 3299;  // 3599 - 300: renewed
  EXPECT_EQ(token(s), "ya29.fake-2");
  EXPECT_EQ(count(kMetadataTokenPath), 2u);

  std::vector<std::string> messages;
  for (const auto& e : events()) messages.push_back(e.message);
  // The order shows that the second call was answered from the cache and that only the third went
  // back to the server.
  EXPECT_EQ(messages, (std::vector<std::string>{"obtained access token from metadata server",
                                                "returning cached Vertex AI ADC token",
                                                "obtained access token from metadata server"}));
}

TEST_F(VertexAdc, ShortLivedMetadataTokensAreFetchedEveryTime) {
  // A lifetime of 300 is used up by the margin at once. The token is still handed to the caller
  // that fetched it, but the next call fetches again although the clock has not moved.
  metadata_answers(R"({"json": {"access_token": "short", "expires_in": 300, "token_type": "Bearer"}},
                      {"json": {"access_token": "short2", "expires_in": 300}})");
  auto s = source();
  EXPECT_EQ(token(s), "short");
  EXPECT_EQ(token(s), "short2");
}

TEST_F(VertexAdc, ServiceAccountAfterAMetadataRefusal) {
  write_credentials(service_account());
  metadata_answers(R"({"status": 404, "body": "not here"})");
  auto s = source();
  EXPECT_EQ(token(s), "ya29.exchanged-1");

  std::vector<log::RecordingSubscriber::Recorded> e = events();
  // Stops the test here if events are missing, since the lines below index the first three.
  ASSERT_GE(e.size(), 3u);
  // The server answered with an error status, which is worth a warning; an unreachable server logs
  // none, as the discovery failure test checks.
  EXPECT_EQ(e[0].level, log::Level::Warn);
  EXPECT_EQ(e[0].field("status"), "404");
  EXPECT_EQ(e[1].level, log::Level::Debug);
  EXPECT_EQ(e[2].level, log::Level::Info);

  // The assertion: RS256 over header.claims with the account's key.
  std::string body = logged_bytes(fake().requests_to("/oauth2/token").at(0));
  // form_value does not decode, so the expected text is percent-encoded. The JWT needs no such
  // care, because base64url characters and dots are not escaped in forms.
  EXPECT_EQ(form_value(body, "grant_type"), "urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer");
  std::string jwt = form_value(body, "assertion");
  // A JWT is header.claims.signature, so the first and last dots separate the three parts. If they
  // coincide, or neither is found, the two positions are equal and the test stops.
  std::size_t dot1 = jwt.find('.'), dot2 = jwt.rfind('.');
  ASSERT_NE(dot1, dot2);
  // The signature covers the encoded text up to the last dot, not the decoded JSON.
  EXPECT_TRUE(test_key().verifies(jwt.substr(0, dot2), decode_base64url(jwt.substr(dot2 + 1))));
  json::Value header = *json::parse(decode_base64url(jwt.substr(0, dot1)));
  EXPECT_EQ(header, *json::parse(R"({"alg":"RS256","typ":"JWT","kid":"kid-1"})"));
  json::Value claims = *json::parse(decode_base64url(jwt.substr(dot1 + 1, dot2 - dot1 - 1)));
  EXPECT_EQ(*claims.find("iss"), json::Value("svc@p1.iam.gserviceaccount.com"));
  EXPECT_EQ(*claims.find("aud"), json::Value(fake().url("/oauth2/token")));
  EXPECT_EQ(*claims.find("scope"), json::Value(kDefaultVertexScope));
  EXPECT_EQ(*claims.find("exp")->as_i64() - *claims.find("iat")->as_i64(), 3600);

  // Reused for 3300 s whatever the endpoint said about its expiry (60 s).
  clock->offset = 3299;
  // 3299 + 300 = 3599 is still under an hour, whereas a lifetime of 60 s would fail the margin at
  // once and cause a second exchange.
  EXPECT_EQ(token(s), "ya29.exchanged-1");
  EXPECT_EQ(count("/oauth2/token"), 1u);
}

TEST_F(VertexAdc, BadMetadataBodiesFallBackQuietly) {
  write_credentials(json::Object{{"type", "authorized_user"},
                                 {"client_id", "cid"},
                                 {"client_secret", "cs"},
                                 {"refresh_token", "1//fake-refresh"},
                                 {"token_uri", fake().url("/oauth2/token")}});
  // In order: no lifetime, a negative one, a fractional one, cut-off JSON, a duplicate key, and
  // text after the object. Each makes the whole metadata reply unusable, so the token must come
  // from the credentials file.
  for (const char* bad : {R"({"json": {"access_token": "x"}})", R"({"json": {"access_token": "x", "expires_in": -1}})",
                          R"({"json": {"access_token": "x", "expires_in": 2.5}})", R"({"body": "{\"access_token\""})",
                          R"({"body": "{\"access_token\":\"x\",\"expires_in\":3600,\"expires_in\":3600}"})",
                          R"({"body": "{\"access_token\":\"x\",\"expires_in\":3600} x"})"}) {
    // Clears the previous round's script and request log, so that at(0) below is this round's
    // request and the exchanged token is numbered 1 again.
    fake().reset();
    metadata_answers(bad);
    // A new source is made for each round, because a token cached by an earlier one would hide the
    // bad reply.
    Result<SecretString> t = run(VertexAdcTokenSource::get_token(source()));
    ASSERT_TRUE(t.has_value()) << bad << ": " << llm_error_to_string(t.error());
    EXPECT_EQ(t->expose(), "ya29.exchanged-1") << bad;
    EXPECT_EQ(form_value(logged_bytes(fake().requests_to("/oauth2/token").at(0)), "refresh_token"), "1%2F%2Ffake-refresh");
  }
}

TEST_F(VertexAdc, DiscoveryFailureIsAuthenticationAndLeavesTheCache) {
  // Nothing listens on port 1 of loopback: the metadata fetch fails silently.
  auto s = source("http://127.0.0.1:1" + std::string(kMetadataTokenPath));
  Result<SecretString> t = run(VertexAdcTokenSource::get_token(s));
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error().kind(), ErrorKind::Authentication);
  // No server sent this status: the source reports a failed discovery as a 401 of its own.
  EXPECT_EQ(t.error().status(), std::optional<std::uint16_t>(401));
  EXPECT_TRUE(llm_error_to_string(t.error()).starts_with("authentication failed: application default credentials "
                                                         "discovery failed: no credentials found"))
      << llm_error_to_string(t.error());
  for (const auto& e : events()) EXPECT_NE(e.level, log::Level::Warn);

  // A later request starts again and succeeds once credentials exist.
  write_credentials(service_account());
  // This is the source that just failed, and its metadata address is still unreachable, so the
  // token can only come from the new file.
  EXPECT_EQ(token(s), "ya29.exchanged-1");

  // A broken credentials file names itself.
  write_credentials(json::Object{{"type", "external_account"}});
  // Needs a new source, as `s` now holds a valid token and would return it without reading the
  // changed file.
  Result<SecretString> odd = run(VertexAdcTokenSource::get_token(source("http://127.0.0.1:1/x")));
  ASSERT_FALSE(odd.has_value());
  EXPECT_NE(llm_error_to_string(odd.error()).find("unsupported credential type \"external_account\""),
            std::string::npos);
}

TEST_F(VertexAdc, ConcurrentRequestsShareOneFetch) {
  // The delay keeps the first fetch in flight long enough for the second request to arrive and
  // wait for it.
  metadata_answers(R"({"delay": 0.3, "json": {"access_token": "shared", "expires_in": 3600}})");
  auto s = source();
  auto a = start(VertexAdcTokenSource::get_token(s));
  auto b = start(VertexAdcTokenSource::get_token(s));
  Result<SecretString> ta = a.get(), tb = b.get();
  ASSERT_TRUE(ta && tb);
  EXPECT_EQ(ta->expose(), "shared");
  EXPECT_EQ(tb->expose(), "shared");
  EXPECT_EQ(count(kMetadataTokenPath), 1u);
  bool post_lock = false;
  // The request that waited checks the cache again once it has the lock and finds the token there.
  // This message shows that it took that path and not the ordinary cache hit before the lock.
  for (const auto& e : events()) post_lock |= e.message == "returning cached Vertex AI ADC token (post-lock check)";
  EXPECT_TRUE(post_lock);
}

TEST_F(VertexAdc, ScopeAndMetadataHostFromTheEnvironment) {
  // Set but empty differs from unset: the empty scope is kept as it is, while unsetting the
  // variable below brings back the default.
  env.set("VERTEX_AI_SCOPE", "");
  env.set("GCE_METADATA_HOST", fake().url().substr(std::string_view("http://").size()));
  // Created without options, so the metadata address has to come from the environment.
  auto s = VertexAdcTokenSource::create();
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ((*s)->scope(), "");
  EXPECT_EQ((*s)->metadata_url(), fake().url(kMetadataTokenPath));
  EXPECT_EQ(token(*s), "ya29.fake-1");
  env.unset("VERTEX_AI_SCOPE");
  EXPECT_EQ((*VertexAdcTokenSource::create())->scope(), kDefaultVertexScope);
}

}  // namespace
}  // namespace drova::auth
