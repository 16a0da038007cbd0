/*
 * Maps a failed HTTP answer to an LlmError. The body is first decoded for a message and code, then
 * the status selects the kind; for 400 and 422 the code, and after it the message text, can select
 * a narrower one. The retry delay is used for 429 alone.
 */
#include "core/http/error_response.h"

#include <chrono>
#include <string>

#include "core/json/value.h"

namespace drova::http {

namespace {

struct Detail {
  std::string message;
  std::optional<std::string> code;
};

// The {"error": {"message", "code"}} form with a string message; a code that
// is not a string (some services send numbers) counts as no code.
std::optional<Detail> decode_detail(std::string_view body) {
  // Each failed step returns nullopt, which makes the caller use the raw body as the message.
  auto parsed = json::parse(body);
  if (!parsed) return std::nullopt;
  const json::Value* error = parsed->find("error");
  if (!error || !error->is_object()) return std::nullopt;
  const json::Value* message = error->find("message");
  if (!message || !message->is_string()) return std::nullopt;
  // The strings are copied because the parsed document is destroyed on return.
  Detail d{*message->as_string(), std::nullopt};
  if (const json::Value* code = error->find("code"); code && code->is_string()) d.code = *code->as_string();
  return d;
}

std::optional<std::chrono::nanoseconds> to_nanoseconds(std::optional<RetryAfter> retry_after) {
  if (!retry_after) return std::nullopt;
  // Saturates: whole seconds beyond what nanoseconds can hold (~292 years).
  constexpr std::uint64_t kMaxSeconds = static_cast<std::uint64_t>(INT64_MAX / 1'000'000'000);
  // Clamping to 9,223,372,036 seconds comes before the conversion, so multiplying by 1,000,000,000
  // cannot overflow 64 bits.
  std::uint64_t s = std::min<std::uint64_t>(retry_after->count(), kMaxSeconds);
  return std::chrono::nanoseconds(std::chrono::seconds(static_cast<std::int64_t>(s)));
}

}  // namespace

LlmError error_from_response(std::uint16_t status, std::string_view body, std::optional<RetryAfter> retry_after) {
  std::optional<Detail> detail = decode_detail(body);
  std::string message = detail ? detail->message : std::string(body);
  switch (status) {
    case 401:
    case 403:
      return LlmError::authentication(std::move(message), status);
    case 404:
      return LlmError::not_found(std::move(message));
    case 408:
      // The message is dropped here, since a Timeout payload has no fields.
      return LlmError::timeout();
    case 429:
      return LlmError::rate_limited(std::move(message), to_nanoseconds(retry_after));
    case 500:
      return LlmError::server_error(std::move(message), 500);
    case 502:
    case 503:
    case 504:
      return LlmError::service_unavailable(std::move(message), status);
    case 400:
    case 422: {
      // Points into detail, which keeps its own strings, so moving message away does not disturb
      // it.
      const std::string* code = detail && detail->code ? &*detail->code : nullptr;
      if (code && *code == "context_length_exceeded") return LlmError::context_window_exceeded(std::move(message));
      if (code && (*code == "content_policy_violation" || *code == "content_filter"))
        return LlmError::content_policy(std::move(message));
      // Reached when the code decided nothing. The search is case-sensitive and, for an
      // undecodable body, covers the whole body: a plain "maximum context length is 4096" gives
      // ContextWindowExceeded. Context phrases win over policy ones.
      std::string_view m = message;
      if (m.find("context_length_exceeded") != m.npos || m.find("context window") != m.npos ||
          m.find("maximum context length") != m.npos)
        return LlmError::context_window_exceeded(std::move(message));
      if (m.find("content_policy") != m.npos || m.find("content_filter") != m.npos)
        return LlmError::content_policy(std::move(message));
      return LlmError::bad_request(std::move(message), status);
    }
    default:
      if (status >= 400 && status <= 499) return LlmError::bad_request(std::move(message), status);
      // Takes what is left, so 409 above stays a BadRequest with its status, while 505 or an
      // unfollowed 302 becomes a ServerError.
      return LlmError::server_error(std::move(message), status);
  }
}

}  // namespace drova::http
