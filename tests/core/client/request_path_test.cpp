// The shared request path against the fake server: URL, body, headers,
// re-routing, retries and the error kinds of failed answers.
#include <gtest/gtest.h>

#include "core/client/model_request.h"
#include "core/provider/openai.h"
#include "tests/core/client/client_test_support.h"
#include "tests/core/support/scoped_env.h"

namespace drova::client {
namespace {

using namespace testing;

// The part of a chat answer these tests read.
struct Probe {
  std::string id;
  std::string model;
};
// The parameter is an unnamed pointer that is never read; it only selects the overload for Probe.
// An answer without `id` fails to decode, and the serialization test below relies on that.
constexpr auto json_record(const Probe*) {
  return json::record<Probe>("Probe", json::field(&Probe::id, "id"), json::field(&Probe::model, "model"));
}

// The text has no "model" member, so a model seen in a logged body was put there by the request
// path. The parse result is dereferenced unchecked, which holds because the literal is valid JSON.
json::Value chat_body() { return *json::parse(R"({"messages":[{"role":"user","content":"hi"}],"temperature":0.5})"); }

class RequestPath : public ::testing::Test {
 protected:
  // The fake server is shared between tests, so its log and scripts are dropped here. Without the
  // reset, checks such as `log.size() == 1` would also count the requests of earlier tests.
  void SetUp() override {
    env.clear_provider_vars().offline();
    fake().reset();
  }
  static FakeServer& fake() { return shared_fake(); }
  // `retries` counts the attempts allowed after the first one. The transport gets the fixture's
  // sleeper, so a test can read from it how long the client waited between attempts.
  ClientHandle openai_client(std::uint32_t retries = 3, HeaderList extra = {}) {
    ClientConfig config = config_with_key("sk-test", retries);
    config.extra_headers = std::move(extra);
    return must(LlmClient::with_provider(std::move(config),
                                         std::make_shared<const provider::OpenAiProvider>(fake().url("/v1")),
                                         test_transport(sleeper)));
  }
  // Runs the request to its end and returns the decoded answer. The member pointer `chat_path`
  // selects the endpoint on whichever provider ends up serving the model. The default body is
  // built anew for each call, so moving it away is harmless.
  static Result<Probe> chat(ClientHandle c, std::string model, json::Value body = chat_body()) {
    return run(detail::post_model_json<Probe>(std::move(c), std::move(model), std::move(body),
                                              &provider::Provider::chat_path));
  }

  drova::testing::ScopedEnv env;
  // gtest builds a new fixture object for each test, so the recorded delays start empty, while
  // clients made within one test share the same recorder.
  std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
};

TEST_F(RequestPath, SendsTheStrippedModelWithItsHeadersInOrder) {
  // The second default header is spelled in lower case on purpose: it must be recognised as the
  // request's own Authorization whatever its case.
  ClientHandle c = openai_client(3, {{"X-Team", "blue"}, {"authorization", "Bearer from-defaults"}});
  Result<Probe> r = chat(c, "openai/gpt-4o");
  ASSERT_TRUE(r.has_value()) << llm_error_to_string(r.error());
  EXPECT_EQ(r->model, "gpt-4o");

  json::Array log = fake().requests_to("/v1/chat/completions");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(field(log[0], "method"), "POST");
  EXPECT_EQ(logged_body(log[0]),
            *json::parse(R"({"messages":[{"content":"hi","role":"user"}],"model":"gpt-4o","temperature":0.5})"));
  // The body goes out compact, members in key order.
  EXPECT_EQ(logged_bytes(log[0]),
            R"({"messages":[{"content":"hi","role":"user"}],"model":"gpt-4o","temperature":0.5})");
  EXPECT_EQ(logged_header(log[0], "Authorization"), std::optional<std::string>("Bearer sk-test"));
  EXPECT_EQ(logged_header(log[0], "X-Team"), std::optional<std::string>("blue"));
  EXPECT_EQ(logged_header(log[0], "Content-Type"), std::optional<std::string>("application/json"));
  // Content-Type precedes the authorization; the default header named like
  // the request's own is not sent.
  std::vector<std::string> names = logged_header_names(log[0]);
  // Gives the position of a header, or -1 when it is absent. A missing Content-Type would
  // therefore pass the order check below, which is why its presence is checked above first.
  auto at = [&](std::string_view n) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (http::header_name_equals(names[i], n)) return static_cast<int>(i);
    return -1;
  };
  EXPECT_LT(at("Content-Type"), at("Authorization"));
  int authorizations = 0;
  // Each comparison adds 0 or 1, so a duplicate in any letter case raises the count to 2.
  for (const auto& n : names) authorizations += http::header_name_equals(n, "Authorization");
  EXPECT_EQ(authorizations, 1);
}

TEST_F(RequestPath, AReRoutedRequestReachesAzureWithItsOwnKeyHeader) {
  // The endpoint ends in a slash, yet the expected path has a single one at its start, so the join
  // must not double it.
  env.set("AZURE_OPENAI_ENDPOINT", fake().url() + "/");
  env.set("AZURE_API_VERSION", "2024-10-21");
  // The client is built on the OpenAI provider; it is the "azure/" prefix of the model that moves
  // the request to Azure. The key still comes from this client's config and only changes its
  // header, from Authorization to api-key.
  ClientHandle c = openai_client();
  Result<Probe> r = chat(c, "azure/prod-gpt");
  ASSERT_TRUE(r.has_value()) << llm_error_to_string(r.error());
  EXPECT_EQ(r->model, "prod-gpt");

  json::Array log = fake().requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(field(log[0], "raw_path"), "/openai/deployments/prod-gpt/chat/completions?api-version=2024-10-21");
  EXPECT_EQ(logged_header(log[0], "api-key"), std::optional<std::string>("sk-test"));
  EXPECT_FALSE(logged_header(log[0], "Authorization"));
  // The deployment is already named in the path, so the body carries no model.
  EXPECT_FALSE(logged_body(log[0]).find("model"));

  // A deployment name cannot reach another path or the query.
  (void)chat(c, "azure/a/../b?api-version=x");
  // `log` is a copy taken earlier, so it has to be fetched again to see the second request.
  log = fake().requests();
  ASSERT_EQ(log.size(), 2u);
  // Slash, question mark and equals sign become %2F, %3F and %3D, which keeps the whole name
  // inside one path segment. The dots pass through unchanged, and the real api-version remains the
  // only query.
  EXPECT_EQ(field(log[1], "raw_path"),
            "/openai/deployments/a%2F..%2Fb%3Fapi-version%3Dx/chat/completions?api-version=2024-10-21");
  // A name that is just ".." has nothing to escape and would stay a parent segment in the URL, so
  // it is refused instead of encoded.
  Result<Probe> dots = chat(c, "azure/..");
  ASSERT_FALSE(dots.has_value());
  EXPECT_EQ(dots.error().kind(), ErrorKind::BadRequest);
  EXPECT_EQ(fake().requests().size(), 2u);  // refused before anything was sent
}

TEST_F(RequestPath, AnEmptyModelIsRefusedBeforeSending) {
  Result<Probe> r = chat(openai_client(), "");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(llm_error_to_string(r.error()), "bad request: model must not be empty");
  // The client sets this 400 itself; the empty log below shows that no server gave it.
  EXPECT_EQ(r.error().status(), 400);
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(RequestPath, RetriesTransientStatusesThenSucceeds) {
  // Two steps are scripted without `repeat_last`, so the third attempt gets the fake's normal
  // answer: 503, 429, success. That makes three requests with two waits between them.
  fake().script(R"({"path": "/v1/chat/completions", "steps": [{"status": 503, "json": {"error": {"message": "busy"}}},
                   {"status": 429, "headers": {"Retry-After": "2"}}]})");
  Result<Probe> r = chat(openai_client(), "gpt-4o");
  ASSERT_TRUE(r.has_value()) << llm_error_to_string(r.error());
  EXPECT_EQ(fake().requests_to("/v1/chat/completions").size(), 3u);
  std::vector<std::chrono::nanoseconds> waits = sleeper->delays();
  ASSERT_EQ(waits.size(), 2u);
  // The second wait follows the 429 and must equal its Retry-After of 2 seconds. The 503 named no
  // delay, so the first wait is only counted.
  EXPECT_EQ(waits[1], std::chrono::seconds(2));
}

TEST_F(RequestPath, FinalStatusesBecomeTheirErrorKinds) {
  // One failing answer and what must come of it. `requests` includes the first attempt, so a
  // retried status with `retries` 1 gives 2.
  struct Case {
    const char* step;
    std::uint32_t retries;
    ErrorKind kind;
    const char* text;
    std::size_t requests;
  };
  // The rows for 400, 401, 404 and 408 allow three retries and still expect one request, which
  // shows that these statuses are final at once. The 503 row uses up its single retry before the
  // error is returned.
  const Case cases[] = {
      {R"({"status": 429, "json": {"error": {"message": "slow down"}}})", 0, ErrorKind::RateLimited,
       "rate limited: slow down", 1},
      {R"({"status": 503, "body": "unavailable"})", 1, ErrorKind::ServiceUnavailable,
       "service unavailable: unavailable", 2},
      {R"({"status": 400, "json": {"error": {"message": "too long", "code": "context_length_exceeded"}}})", 3,
       ErrorKind::ContextWindowExceeded, "context window exceeded: too long", 1},
      {R"({"status": 401, "json": {"error": {"message": "bad key"}}})", 3, ErrorKind::Authentication,
       "authentication failed: bad key", 1},
      {R"({"status": 404, "json": {"error": {"message": "no model"}}})", 3, ErrorKind::NotFound, "not found: no model",
       1},
      {R"({"status": 408})", 3, ErrorKind::Timeout, "request timeout", 1},
  };
  for (const Case& c : cases) {
    // Each case counts its requests from zero and must not meet the script of the case before it.
    fake().reset();
    // `repeat_last` keeps the fake failing on later attempts; otherwise the 503 row would succeed
    // on its retry.
    fake().script(std::string(R"({"path": "/v1/chat/completions", "repeat_last": true, "steps": [)") + c.step + "]}");
    Result<Probe> r = chat(openai_client(c.retries), "gpt-4o");
    ASSERT_FALSE(r.has_value()) << c.step;
    EXPECT_EQ(r.error().kind(), c.kind) << c.step;
    EXPECT_EQ(llm_error_to_string(r.error()), c.text) << c.step;
    EXPECT_EQ(fake().requests().size(), c.requests) << c.step;
  }
}

TEST_F(RequestPath, AnAnswerThatDoesNotDecodeIsASerializationError) {
  // This body is valid JSON that lacks a required member, so the failure lies in decoding the
  // record.
  fake().script(R"({"path": "/v1/chat/completions", "steps": [{"json": {"object": "chat.completion"}}]})");
  Result<Probe> r = chat(openai_client(), "gpt-4o");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(llm_error_to_string(r.error()), "serialization error: missing field `id`");

  // Here the text after the object makes the body invalid JSON. That is reported as a Network
  // error, unlike the missing field above.
  fake().script(R"({"path": "/v1/chat/completions", "steps": [{"body": "{\"id\": 1} trailing"}]})");
  Result<Probe> broken = chat(openai_client(), "gpt-4o");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind(), ErrorKind::Network);
}

TEST_F(RequestPath, ATransportFailureIsNotRetried) {
  // Port 1 on the loopback address normally has no listener, so the connection itself fails and no
  // status ever arrives.
  ClientHandle c = must(LlmClient::with_provider(
      config_with_key("k", 3), std::make_shared<const provider::OpenAiProvider>("http://127.0.0.1:1/v1"),
      test_transport(sleeper)));
  Result<Probe> r = chat(c, "gpt-4o");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::Network);
  // Three retries were allowed, so the empty list shows that the kind of failure, not a used-up
  // budget, ended the request.
  EXPECT_TRUE(sleeper->delays().empty());
}

}  // namespace
}  // namespace drova::client
