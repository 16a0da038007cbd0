/*
 * Tests the SigV4 signer in four ways: fixed signatures, the literal canonical request, URLs it
 * must refuse, and a comparison with another signer run under Node. The first three use the same
 * key pair and a fixed time, so their results do not depend on when they run. The comparison
 * writes its cases to a temporary file, reads one JSON line per case from the child process and
 * matches them by position. It is skipped when the Node module is not installed.
 */
#include "core/auth/sigv4.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/json/value.h"

namespace drova::auth {
namespace {

// The credentials, scope and time of AWS's published SigV4 test suite.
const AwsCredentials kExample{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", std::nullopt};
constexpr std::int64_t kSuiteTime = 1440938160;  // 2015-08-30T12:36:00Z

SigV4Scope suite_scope(std::string_view service = "service") {
  return {"us-east-1", service, std::chrono::system_clock::from_time_t(kSuiteTime)};
}

// Gives a readable marker instead of failing, so a mismatch shows whether signing was refused or
// the header was absent. The signature is the last field of the header and is hexadecimal, so the
// last '=' is the one before it; Credential= and SignedHeaders= come earlier.
std::string signature_of(const std::optional<SignedHeaders>& headers) {
  if (!headers) return "<unsigned>";
  for (const auto& [name, value] : *headers)
    if (name == "authorization") return value.substr(value.rfind('=') + 1);
  return "<no authorization>";
}

TEST(SigV4, PublishedTestVectors) {
  struct Case {
    const char* name;
    const char* method;
    const char* url;
    std::vector<std::pair<std::string, std::string>> headers;
    const char* signature;
  };
  // Three cases expect the same signature, because an empty path and "/example/.." both normalize
  // to "/". The query case lists Param2 first to show that parameters are sorted before signing,
  // and the header case has outer and repeated inner spaces.
  const Case cases[] = {
      {"get-vanilla", "GET", "https://example.amazonaws.com/", {},
       "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31"},
      {"post-vanilla", "POST", "https://example.amazonaws.com/", {},
       "5da7c1a2acd57cee7505fc6676e4e544621c30862966e37dddb68e92efbe5d6b"},
      {"get-vanilla-empty-path", "GET", "https://example.amazonaws.com", {},
       "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31"},
      {"get-vanilla-query-order-key-case", "GET", "https://example.amazonaws.com/?Param2=value2&Param1=value1", {},
       "b97d918cfa904a5beff61c982a1b6f458b799221646efd99d3219ec94cdf2500"},
      {"get-header-value-trim", "GET", "https://example.amazonaws.com/",
       {{"My-Header1", " value1"}, {"My-Header2", " \"a   b   c\""}},
       "acc3ed3afb60bb290fc8d2dd0098b9911fcaa05412b367055dee359757a9c736"},
      {"get-relative-normalized", "GET", "https://example.amazonaws.com/example/..", {},
       "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31"},
  };
  for (const Case& c : cases) {
    // The body is empty in all of these cases, and the case's own headers are signed with the
    // rest.
    SigV4Request request{c.method, c.url, "", c.headers};
    EXPECT_EQ(signature_of(sign_v4(kExample, request, suite_scope())), c.signature) << c.name;
  }
}

TEST(SigV4, CanonicalRequestAndReturnedHeaders) {
  auto parts = sign_v4_parts(kExample, {"GET", "https://example.amazonaws.com/", "", {}}, suite_scope());
  ASSERT_TRUE(parts);
  // The empty line after the path is the empty query string, and the last line is the SHA-256 of
  // the empty body.
  EXPECT_EQ(parts->canonical_request,
            "GET\n/\n\nhost:example.amazonaws.com\nx-amz-date:20150830T123600Z\n\nhost;x-amz-date\n"
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The host is signed but not returned: only the date and authorization headers come back.
  ASSERT_EQ(parts->headers.size(), 2u);
  EXPECT_EQ(parts->headers[0], (std::pair<std::string, std::string>{"x-amz-date", "20150830T123600Z"}));
  EXPECT_EQ(parts->headers[1].first, "authorization");
  EXPECT_EQ(parts->headers[1].second,
            "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/service/aws4_request, "
            "SignedHeaders=host;x-amz-date, Signature=5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31");

  // An already encoded path is encoded once more; a port that is not the
  // default stays in the signed host; a session token is signed and returned.
  AwsCredentials with_token = kExample;
  // The token holds '/', '+' and '=' to show that header values go into the canonical request
  // unescaped, unlike the path.
  with_token.session_token = "tok/en+=";
  // The '%' of "%3A" is itself encoded as "%25", which gives "%253A" in the canonical request.
  parts = sign_v4_parts(with_token, {"POST", "http://127.0.0.1:8080/model/us.m%3A0/converse", "{}", {}},
                        suite_scope("bedrock"));
  ASSERT_TRUE(parts);
  EXPECT_TRUE(parts->canonical_request.starts_with("POST\n/model/us.m%253A0/converse\n\nhost:127.0.0.1:8080\n"))
      << parts->canonical_request;
  EXPECT_NE(parts->canonical_request.find("x-amz-security-token:tok/en+=\n\nhost;x-amz-date;x-amz-security-token\n"),
            std::string::npos);
  // The canonical request ends with the payload hash, here of a body that is not empty.
  EXPECT_TRUE(parts->canonical_request.ends_with(sha256_hex("{}")));
  ASSERT_EQ(parts->headers.size(), 3u);
  EXPECT_EQ(parts->headers[2], (std::pair<std::string, std::string>{"x-amz-security-token", "tok/en+="}));
}

// The list covers an empty URL, a path alone, an empty host, a missing scheme, a scheme that
// starts with a digit, a port with a letter in it, and a raw space or non-ASCII bytes in the path.
// Each must give no headers at all.
TEST(SigV4, UrlsWithoutAHostAreNotSigned) {
  for (const char* url : {"", "/model/m/converse", "https:///x", "https://", "://h/x", "1http://h/", "https://h:8x/",
                          "https://h/a b", "https://h/\xc3\xa9"}) {
    EXPECT_FALSE(sign_v4(kExample, {"GET", url, "", {}}, suite_scope())) << url;
  }
}

// The AWS SDK's signer agrees on the headers for a spread of requests.
TEST(SigV4, MatchesTheReferenceSigner) {
  std::string root = DROVA_SOURCE_DIR;
  if (!std::filesystem::exists(root + "/.oracles/node_modules/@smithy/signature-v4"))
    GTEST_SKIP() << "oracle not installed (scripts/setup --oracles)";
  struct Case {
    std::string method, url, body;
    std::optional<std::string> token;
    std::int64_t time;
  };
  // Between them the cases cover encoded slashes and colons, dot segments, a doubled slash, a
  // repeated query key, a key without a value, explicit ports, and requests with and without a
  // session token.
  const std::vector<Case> cases = {
      {"POST", "https://bedrock-runtime.us-east-1.amazonaws.com/model/us.maker.chat-model%3A0/converse",
       R"({"messages":[]})", std::nullopt, 1700000000},
      {"POST", "https://bedrock-runtime.eu-west-1.amazonaws.com/model/a%2Fb/converse-stream", "x", "session-token",
       1735689599},
      {"GET", "http://127.0.0.1:41234/models", "", "tok", 946684800},
      {"POST", "https://h.example.com:8443/a/./b//c/../d/", "body text", std::nullopt, 2000000000},
      {"GET", "https://h.example.com/p?b=2&a=1&a=0&c=%20x&d", "", std::nullopt, 1600000000},
      {"POST", "https://h.example.com/model/%C3%A9~_-.x/invoke", "{}", "t", 1234567890},
  };
  json::Array input;
  for (const Case& c : cases) {
    json::Object o{{"method", c.method}, {"url", c.url}, {"body", c.body},     {"access_key", "AKIDEXAMPLE"},
                   {"secret_key", kExample.secret_access_key}, {"region", "eu-west-1"}, {"service", "bedrock"},
                   {"time", c.time}};
    // The key is left out, not sent as null, when the case has no token.
    if (c.token) o["session_token"] = *c.token;
    input.emplace_back(std::move(o));
  }
  // The process id keeps test processes that run at the same time from overwriting each other's
  // file.
  std::filesystem::path file = std::filesystem::temp_directory_path() / ("sigv4_cases_" + std::to_string(::getpid()) + ".json");
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before the child process opens it.
  std::ofstream(file) << json::to_string(json::Value(input));
  std::string cmd = "NODE_PATH=" + root + "/.oracles/node_modules node " + root + "/tests/core/auth/sigv4_oracle.js " +
                    file.string();
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // pclose waits for the child to exit, so the file is removed only once nothing reads it. The
  // exit status is asserted after the removal, so a failing child leaves no file behind.
  int rc = ::pclose(p);
  std::filesystem::remove(file);
  ASSERT_EQ(rc, 0) << out;

  std::size_t start = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Line i of the output belongs to case i, so the script must keep the input order and print
    // each result on a line of its own.
    std::size_t end = out.find('\n', start);
    ASSERT_NE(end, std::string::npos) << out;
    auto want = json::parse(std::string_view(out).substr(start, end - start));
    start = end + 1;
    ASSERT_TRUE(want);
    const Case& c = cases[i];
    AwsCredentials credentials{"AKIDEXAMPLE", kExample.secret_access_key, c.token};
    auto got = sign_v4(credentials, {c.method, c.url, c.body, {}},
                       {"eu-west-1", "bedrock", std::chrono::system_clock::from_time_t(c.time)});
    ASSERT_TRUE(got) << c.url;
    EXPECT_EQ(got->size(), c.token ? 3u : 2u);
    // Only the headers returned here are looked up in the reference result, so extra ones on that
    // side do not fail the test.
    for (const auto& [name, value] : *got) {
      const json::Value* w = want->find(name);
      ASSERT_NE(w, nullptr) << name << " for " << c.url;
      EXPECT_EQ(value, *w->as_string()) << name << " for " << c.url;
    }
  }
}

}  // namespace
}  // namespace drova::auth
