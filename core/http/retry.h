// drova::http retry policy: how long a server asked us to wait, and whether
// and when a failed attempt is repeated.
//
// Pure functions apart from one wall-clock read (the jitter) and one warning
// event; reentrant and thread-safe. The clock can be passed in so tests are
// deterministic.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "core/http/headers.h"

namespace drova::http {

// Whole seconds as a server sends them: the full unsigned 64-bit range.
using RetryAfter = std::chrono::duration<std::uint64_t>;

inline constexpr std::chrono::seconds kRetryAfterCap{60};
inline constexpr std::chrono::seconds kBackoffCap{30};

// The first Retry-After header as whole seconds ("7", " +7 "). None without
// one, for a value with a byte outside tab and 0x20..0x7E (silently), and for
// anything else (an HTTP-date, a fraction, a sign, an overflow), which also
// emits a WARN under drova_llm::http::retry.
std::optional<RetryAfter> parse_retry_after(const HeaderList& headers);

// 0.5 + (n mod 1000) / 2000 for n the nanoseconds part of `now` since the
// epoch; 0.5 before the epoch.
double jitter_factor(std::chrono::system_clock::time_point now);

// The wait before retry number `attempt` (0-based), or none when the attempt
// is not repeated: 500/502/503/504 back off min(2^attempt, 30) s times the
// jitter; 429 waits its Retry-After capped at 60 s, or backs off without one.
std::optional<std::chrono::nanoseconds> retry_delay(std::uint16_t status, std::uint32_t attempt,
                                                    std::uint32_t max_retries, std::optional<RetryAfter> retry_after,
                                                    std::chrono::system_clock::time_point now);
std::optional<std::chrono::nanoseconds> retry_delay(std::uint16_t status, std::uint32_t attempt,
                                                    std::uint32_t max_retries, std::optional<RetryAfter> retry_after);

}  // namespace drova::http
