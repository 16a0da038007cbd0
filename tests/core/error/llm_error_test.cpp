/*
 * Fixes the text, name and status that each kind of error shows to callers. Errors are made
 * through the factory functions of LlmError and read back through its accessors and
 * `llm_error_to_string`. The last test covers the quoting of header names on its own, which the
 * invalid header message also uses.
 */
#include "core/error/llm_error.h"

#include <gtest/gtest.h>

namespace drova {
namespace {

TEST(LlmErrorText, EveryKindRendersItsMessage) {
  using namespace std::chrono_literals;
  struct Case {
    LlmError error;
    std::string_view text;
  };
  // A few rows fix special forms. Network errors have no prefix of their own, and a status without
  // a known reason phrase, such as 599, shows only its number. A serialization position of 0, 0 is
  // left out, while 3, 7 is written. The second argument of `budget_exceeded` must not appear in
  // the text, and an empty message still keeps its prefix.
  const Case cases[] = {
      {LlmError::authentication("bad key", 401), "authentication failed: bad key"},
      {LlmError::rate_limited("slow down", 5s), "rate limited: slow down"},
      {LlmError::bad_request("", 400), "bad request: "},
      {LlmError::context_window_exceeded("too long"), "context window exceeded: too long"},
      {LlmError::content_policy("no"), "content policy violation: no"},
      {LlmError::not_found("gone"), "not found: gone"},
      {LlmError::server_error("boom", 503), "server error: boom"},
      {LlmError::service_unavailable("later", 502), "service unavailable: later"},
      {LlmError::timeout(), "request timeout"},
      {LlmError::network({TransportError::Kind::Request, 0, "http://127.0.0.1:1/x"}),
       "error sending request for url (http://127.0.0.1:1/x)"},
      {LlmError::network({TransportError::Kind::Status, 404, ""}), "HTTP status client error (404 Not Found)"},
      {LlmError::network({TransportError::Kind::Status, 599, ""}), "HTTP status server error (599)"},
      {LlmError::network({TransportError::Kind::Builder, 0, ""}), "builder error"},
      {LlmError::streaming("cut"), "streaming error: cut"},
      {LlmError::endpoint_not_supported("anthropic", "embeddings"), "provider anthropic does not support embeddings"},
      {LlmError::invalid_header("x\"y\\z\t\x01", "bad"), "invalid header \"x\\\"y\\\\z\\t\\u{1}\": bad"},
      {LlmError::serialization({"expected value", 0, 0}), "serialization error: expected value"},
      {LlmError::serialization({"expected value", 3, 7}), "serialization error: expected value at line 3 column 7"},
      {LlmError::budget_exceeded("over", "hidden"), "budget exceeded: over"},
      {LlmError::hook_rejected("nope"), "hook rejected: nope"},
      {LlmError::internal("bug"), "internal error: bug"},
  };
  for (const auto& c : cases) EXPECT_EQ(llm_error_to_string(c.error), c.text);
}

TEST(LlmErrorKinds, NamesAreInTagOrder) {
  const std::string_view names[] = {
      "Authentication", "RateLimited",    "BadRequest",   "ContextWindowExceeded", "ContentPolicy",
      "NotFound",       "ServerError",    "ServiceUnavailable", "Timeout",         "Network",
      "Streaming",      "EndpointNotSupported", "InvalidHeader", "Serialization", "BudgetExceeded",
      "HookRejected",   "InternalError"};
  // The enum value is the index into `names`, so the list must follow the enum's order. The loop
  // runs to `kErrorKindCount`, so a new kind also needs its name here, or the index runs past the
  // array.
  for (int i = 0; i < kErrorKindCount; ++i) EXPECT_EQ(error_kind_name(static_cast<ErrorKind>(i)), names[i]);
  EXPECT_EQ(LlmError::timeout().kind(), ErrorKind::Timeout);
  EXPECT_EQ(LlmError::internal("x").name(), "InternalError");
}

// The factories for authentication, bad request, server error and service unavailable take a
// status. Those for not found and rate limited take none, so reading it gives an empty optional
// even though HTTP has a number for both.
TEST(LlmErrorKinds, OnlyFourKindsKeepAStatus) {
  EXPECT_EQ(LlmError::server_error("x", 503).status(), 503);
  EXPECT_EQ(LlmError::authentication("x", 403).status(), 403);
  EXPECT_EQ(LlmError::not_found("x").status(), std::nullopt);
  EXPECT_EQ(LlmError::rate_limited("x").status(), std::nullopt);
}

TEST(QuotedHeaderName, EscapesNonPrintableCodePoints) {
  EXPECT_EQ(quote_header_name("plain"), "\"plain\"");
  // The explicit length 5 keeps the zero byte inside the string; built from the literal alone, it
  // would end after "a".
  EXPECT_EQ(quote_header_name(std::string("a\0b\r\n", 5)), "\"a\\0b\\r\\n\"");
  // Escapes name the decoded code point, not its bytes: C2 A0 is U+00A0, and CC 81 below is
  // U+0301. The combining accent is escaped although the letter before it is printable.
  EXPECT_EQ(quote_header_name("\xc2\xa0"), "\"\\u{a0}\"");        // no-break space
  EXPECT_EQ(quote_header_name("e\xcc\x81"), "\"e\\u{301}\"");      // combining acute
  EXPECT_EQ(quote_header_name("\xc3\xa9'/"), "\"\xc3\xa9'/\"");   // printable stays raw
}

}  // namespace
}  // namespace drova
