/*
 * Turns a Retry-After header into seconds, and a failed attempt into a wait or a stop. The caller
 * parses the header first and hands the result to retry_delay, which uses it for status 429 alone.
 * Backoff waits are scaled by jitter_factor, computed from the clock value passed in.
 */
#include "core/http/retry.h"

#include <cmath>
#include <string>

#include "core/log/log.h"

namespace drova::http {

namespace {
constexpr std::string_view kTarget = "drova_llm::http::retry";
}

std::optional<RetryAfter> parse_retry_after(const HeaderList& headers) {
  auto raw = find_header(headers, "Retry-After");
  if (!raw) return std::nullopt;
  for (unsigned char c : *raw)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  std::string_view v = *raw;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);

  std::string_view digits = v;
  // Only one plus is dropped: "+" leaves no digits and "++7" stops at the second plus, so both are
  // refused.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  bool ok = !digits.empty();
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently: with n at
    // 1844674407370955161, a next digit of 5 still fits exactly and 6 is refused.
    if (n > (UINT64_MAX - d) / 10) {
      ok = false;
      break;
    }
    n = n * 10 + d;
  }
  if (ok) return RetryAfter(n);
  if (log::enabled(log::Level::Warn, kTarget)) {
    log::event(log::Level::Warn, kTarget,
               "Retry-After header uses HTTP-date format which is not yet supported; falling back to "
               "exponential backoff",
               {{"retry_after", v}});
  }
  return std::nullopt;
}

double jitter_factor(std::chrono::system_clock::time_point now) {
  auto since = now.time_since_epoch();
  if (since < std::chrono::system_clock::duration::zero()) return 0.5;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1'000'000'000;
  // A remainder of 250 gives 0.625 and the largest, 999, gives 0.9995, so jitter only ever
  // shortens a wait.
  return 0.5 + static_cast<double>(ns % 1000) / 2000.0;
}

std::optional<std::chrono::nanoseconds> retry_delay(std::uint16_t status, std::uint32_t attempt,
                                                    std::uint32_t max_retries, std::optional<RetryAfter> retry_after,
                                                    std::chrono::system_clock::time_point now) {
  if (attempt >= max_retries) return std::nullopt;
  auto backoff = [&] {
    // The base runs 1, 2, 4, 8, 16 and then 30 s; testing for 5 first also keeps the shift below
    // the 64-bit width.
    double base = attempt >= 5 ? 30.0 : static_cast<double>(std::uint64_t{1} << attempt);
    double seconds = base * jitter_factor(now);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
  };
  switch (status) {
    case 500: case 502: case 503: case 504:
      return backoff();
    case 429:
      if (retry_after) {
        // Capping before the conversion keeps a huge value from overflowing the signed nanosecond
        // count. Shorter waits are used as sent, without jitter.
        if (*retry_after >= RetryAfter(60)) return std::chrono::nanoseconds(kRetryAfterCap);
        return std::chrono::nanoseconds(std::chrono::seconds(static_cast<std::int64_t>(retry_after->count())));
      }
      return backoff();
    default:
      return std::nullopt;
  }
}

std::optional<std::chrono::nanoseconds> retry_delay(std::uint16_t status, std::uint32_t attempt,
                                                    std::uint32_t max_retries, std::optional<RetryAfter> retry_after) {
  return retry_delay(status, attempt, max_retries, retry_after, std::chrono::system_clock::now());
}

}  // namespace drova::http
