/*
 * Checks how a failed HTTP answer becomes an LlmError from its status, its body and an optional
 * Retry-After. The status decides first; for some client errors the code and text in the body then
 * choose a more exact kind. The message comes from the body's error object, or from the whole body
 * when there is none. The second test covers 429 alone, since that is where the server's delay is
 * kept.
 */
#include "core/http/error_response.h"

#include <gtest/gtest.h>

namespace drova::http {
namespace {

using namespace std::chrono_literals;

TEST(ErrorFromResponse, StatusAndBodyPickTheKind) {
  struct Case {
    std::uint16_t status;
    std::string body;
    ErrorKind kind;
    std::string text;
    // What `status()` must return afterwards; empty for the kinds that do not store one, even
    // though a status came in.
    std::optional<std::uint16_t> kept_status;
  };
  // The null code must count as no code, so the status alone picks the kind in the rows that use
  // this body.
  const std::string json_err = R"({"error": {"message": "it broke", "type": "x", "code": null}})";
  // For 400 and 422 a known code decides even when the message is just "m"; otherwise the message
  // is searched for known phrases. The search minds case, so "Context Window" stays a bad request.
  // A numeric code is ignored, and an `error` that is a string leaves the whole body as the
  // message. Statuses outside the 4xx range without a kind of their own, such as 501 and 302, end
  // as server errors.
  const Case cases[] = {
      {401, json_err, ErrorKind::Authentication, "authentication failed: it broke", 401},
      {403, "plain text", ErrorKind::Authentication, "authentication failed: plain text", 403},
      {404, json_err, ErrorKind::NotFound, "not found: it broke", std::nullopt},
      {408, json_err, ErrorKind::Timeout, "request timeout", std::nullopt},
      {500, json_err, ErrorKind::ServerError, "server error: it broke", 500},
      {502, json_err, ErrorKind::ServiceUnavailable, "service unavailable: it broke", 502},
      {503, "", ErrorKind::ServiceUnavailable, "service unavailable: ", 503},
      {504, json_err, ErrorKind::ServiceUnavailable, "service unavailable: it broke", 504},
      {400, R"({"error": {"message": "m", "code": "context_length_exceeded"}})", ErrorKind::ContextWindowExceeded,
       "context window exceeded: m", std::nullopt},
      {422, R"({"error": {"message": "m", "code": "content_filter"}})", ErrorKind::ContentPolicy,
       "content policy violation: m", std::nullopt},
      {400, R"({"error": {"message": "m", "code": "content_policy_violation"}})", ErrorKind::ContentPolicy,
       "content policy violation: m", std::nullopt},
      {400, R"({"error": {"message": "This model's maximum context length is 8192"}})",
       ErrorKind::ContextWindowExceeded, "context window exceeded: This model's maximum context length is 8192",
       std::nullopt},
      {400, R"({"error": {"message": "exceeds the context window"}})", ErrorKind::ContextWindowExceeded,
       "context window exceeded: exceeds the context window", std::nullopt},
      {400, R"({"error": {"message": "Context Window"}})", ErrorKind::BadRequest, "bad request: Context Window", 400},
      {400, R"({"error": {"message": "blocked by content_policy"}})", ErrorKind::ContentPolicy,
       "content policy violation: blocked by content_policy", std::nullopt},
      // The body text itself is searched when it has no error object.
      {422, "context_length_exceeded!", ErrorKind::ContextWindowExceeded,
       "context window exceeded: context_length_exceeded!", std::nullopt},
      {400, R"({"error": {"message": "m", "code": "other"}})", ErrorKind::BadRequest, "bad request: m", 400},
      {400, R"({"error": {"message": "m", "code": 400}})", ErrorKind::BadRequest, "bad request: m", 400},
      {400, R"({"error": "flat"})", ErrorKind::BadRequest, R"(bad request: {"error": "flat"})", 400},
      {418, json_err, ErrorKind::BadRequest, "bad request: it broke", 418},
      {501, json_err, ErrorKind::ServerError, "server error: it broke", 501},
      {302, "moved", ErrorKind::ServerError, "server error: moved", 302},
  };
  for (const auto& c : cases) {
    // No row has status 429, so there is no delay to pass.
    LlmError e = error_from_response(c.status, c.body, std::nullopt);
    EXPECT_EQ(e.kind(), c.kind) << c.status << " " << c.body;
    EXPECT_EQ(llm_error_to_string(e), c.text) << c.status << " " << c.body;
    EXPECT_EQ(e.status(), c.kept_status) << c.status << " " << c.body;
  }
}

TEST(ErrorFromResponse, RateLimitedCarriesTheServersRetryAfter) {
  LlmError e = error_from_response(429, R"({"error": {"message": "slow down"}})", RetryAfter(120));
  ASSERT_EQ(e.kind(), ErrorKind::RateLimited);
  EXPECT_EQ(llm_error_to_string(e), "rate limited: slow down");
  // The header value counts seconds and the error stores nanoseconds, so 120 must come back as 120
  // s and not as 120 ns.
  EXPECT_EQ(e.get<error::RateLimited>()->retry_after, std::chrono::nanoseconds(120s));
  // Without the header the delay stays empty, which callers can tell apart from a delay of zero.
  EXPECT_FALSE(error_from_response(429, "", std::nullopt).get<error::RateLimited>()->retry_after);
  // Beyond what the error can hold it saturates rather than wrapping.
  auto huge = error_from_response(429, "", RetryAfter(UINT64_MAX)).get<error::RateLimited>()->retry_after;
  // The optional was copied out of a temporary error, so it is still valid here. It must hold a
  // value, because a huge delay is capped, not dropped.
  ASSERT_TRUE(huge);
  // A signed 64-bit count of nanoseconds reaches about 292 years, so a capped value lies well
  // above this bound of 100 years. A wrapped one could come out negative or small.
  EXPECT_GT(*huge, std::chrono::nanoseconds(std::chrono::hours(24 * 365 * 100)));
}

}  // namespace
}  // namespace drova::http
