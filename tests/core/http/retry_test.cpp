/*
 * Checks the three pure parts of the retry policy: reading the Retry-After header, the jitter
 * factor taken from the clock, and the delay that combines both with the status and the attempt
 * number. Clock values are passed in as fixed time points, so delays can be compared exactly; one
 * last test uses the real clock and checks bounds instead. The header tests install a recording
 * log subscriber to see whether a warning was given.
 */
#include "core/http/retry.h"

#include <gtest/gtest.h>

#include "core/log/log.h"

namespace drova::http {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using std::chrono::system_clock;

// The cast rounds to the resolution of system_clock. Tests that depend on the last three digits,
// such as 999, need a clock type that counts in nanoseconds.
system_clock::time_point at_nanos(std::int64_t n) {
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(nanoseconds(n)));
}

TEST(ParseRetryAfter, AcceptsWholeSecondsOnlyAndWarnsOnTheRest) {
  struct Case {
    HeaderList headers;
    std::optional<std::uint64_t> seconds;
    bool warns;
  };
  // A leading plus and surrounding blanks are accepted. The largest 64-bit value still parses, and
  // one more overflows and is treated like other unreadable text: no value and a warning.
  const Case cases[] = {
      {{}, std::nullopt, false},
      {{{"Retry-After", "7"}}, 7, false},
      {{{"retry-after", " \t7 \t"}}, 7, false},
      {{{"Retry-After", "+7"}}, 7, false},
      {{{"Retry-After", "0"}}, 0, false},
      {{{"Retry-After", "18446744073709551615"}}, 18446744073709551615ull, false},
      {{{"Retry-After", "18446744073709551616"}}, std::nullopt, true},
      {{{"Retry-After", "-7"}}, std::nullopt, true},
      {{{"Retry-After", "7.5"}}, std::nullopt, true},
      {{{"Retry-After", ""}}, std::nullopt, true},
      {{{"Retry-After", "+"}}, std::nullopt, true},
      {{{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}, std::nullopt, true},
      {{{"Retry-After", "7\xC3\xA9"}}, std::nullopt, false},  // byte above 0x7E: silently none
      // The first header counts, whatever follows.
      {{{"Retry-After", "3"}, {"Retry-After", "x"}}, 3, false},
  };
  for (const auto& c : cases) {
    // A new subscriber for each case, so that the event count below is not carried over from the
    // case before.
    auto sub = std::make_shared<log::RecordingSubscriber>(log::Level::Warn);
    log::set_subscriber(sub);
    auto got = parse_retry_after(c.headers);
    // Removed before the assertions, since a failing ASSERT returns at once and would leave the
    // subscriber installed for later tests.
    log::set_subscriber(nullptr);
    std::string label = c.headers.empty() ? "(none)" : c.headers[0].second;
    if (c.seconds) {
      ASSERT_TRUE(got) << label;
      EXPECT_EQ(got->count(), *c.seconds) << label;
    } else {
      EXPECT_FALSE(got) << label;
    }
    auto events = sub->events_for("drova_llm::http::retry");
    ASSERT_EQ(events.size(), c.warns ? 1u : 0u) << label;
    if (c.warns) {
      EXPECT_EQ(events[0].level, log::Level::Warn);
      EXPECT_EQ(events[0].message,
                "Retry-After header uses HTTP-date format which is not yet supported; falling back to exponential "
                "backoff");
    }
  }
}

TEST(ParseRetryAfter, WarningCarriesTheTrimmedText) {
  auto sub = std::make_shared<log::RecordingSubscriber>(log::Level::Warn);
  log::set_subscriber(sub);
  parse_retry_after({{"Retry-After", "  Wed, 21 Oct 2015 07:28:00 GMT "}});
  log::set_subscriber(nullptr);
  // events() is not filtered by target here, so the count also shows that the call logged nothing
  // else.
  auto events = sub->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].field("retry_after"), "Wed, 21 Oct 2015 07:28:00 GMT");
}

// The factor is 0.5 + (nanoseconds mod 1000) / 2000, which runs from 0.5 to 0.9995. For
// 1'000'000'123 the remainder is 123 and the factor 0.5615.
TEST(JitterFactor, UsesNanosecondsModuloThousand) {
  EXPECT_DOUBLE_EQ(jitter_factor(at_nanos(0)), 0.5);
  EXPECT_DOUBLE_EQ(jitter_factor(at_nanos(999)), 0.5 + 999.0 / 2000.0);
  EXPECT_DOUBLE_EQ(jitter_factor(at_nanos(1'000'000'123)), 0.5 + 123.0 / 2000.0);
  // A microsecond-resolution clock always gives exactly 0.5.
  EXPECT_DOUBLE_EQ(jitter_factor(at_nanos(1'700'000'000'123'000)), 0.5);
  EXPECT_DOUBLE_EQ(jitter_factor(at_nanos(-5)), 0.5);  // before the epoch
}

TEST(RetryDelay, FollowsThePolicy) {
  // 500 mod 1000 is 500, and 0.5 + 500 / 2000 = 0.75.
  const auto now = at_nanos(500);  // factor 0.75
  struct Case {
    std::uint16_t status;
    std::uint32_t attempt, max_retries;
    std::optional<RetryAfter> retry_after;
    std::optional<nanoseconds> delay;
  };
  // The base is 2^attempt seconds, at most 30, times 0.75: attempt 4 gives 16 * 0.75 = 12 s,
  // attempt 5 is cut from 32 to 30 and gives 22.5 s. Attempt 4'000'000'000 must hit the same cap
  // rather than overflow a shift. No delay means no retry, either because the attempts are used up
  // or because the status is not retried. A Retry-After on a 429 replaces the backoff, without
  // jitter, up to 60 s.
  const Case cases[] = {
      {503, 0, 0, std::nullopt, std::nullopt},
      {429, 0, 0, RetryAfter(1), std::nullopt},
      {503, 3, 3, std::nullopt, std::nullopt},
      {503, 0, 3, std::nullopt, 750ms},
      {500, 1, 3, std::nullopt, 1500ms},
      {502, 2, 3, std::nullopt, 3s},
      {504, 4, 9, std::nullopt, 12s},
      {500, 5, 9, std::nullopt, 22500ms},
      {500, 10, 20, std::nullopt, 22500ms},
      {500, 4'000'000'000u, 4'000'000'001u, std::nullopt, 22500ms},
      {503, 0, 3, RetryAfter(5), 750ms},  // Retry-After only counts for 429
      {429, 0, 3, std::nullopt, 750ms},
      {429, 0, 3, RetryAfter(0), 0s},
      {429, 0, 3, RetryAfter(59), 59s},
      {429, 0, 3, RetryAfter(60), 60s},
      {429, 0, 3, RetryAfter(61), 60s},
      {429, 0, 3, RetryAfter(18446744073709551615ull), 60s},
      {408, 0, 3, std::nullopt, std::nullopt},
      {501, 0, 3, std::nullopt, std::nullopt},
      {400, 0, 3, std::nullopt, std::nullopt},
      {404, 0, 3, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = retry_delay(c.status, c.attempt, c.max_retries, c.retry_after, now);
    EXPECT_EQ(got, c.delay) << c.status << " attempt " << c.attempt << "/" << c.max_retries;
  }
}

TEST(RetryDelay, BackoffStaysWithinItsBoundsOnTheRealClock) {
  for (std::uint32_t attempt : {0u, 2u, 10u}) {
    // With the time argument left out, the real clock decides the jitter.
    auto d = retry_delay(503, attempt, 100, std::nullopt);
    ASSERT_TRUE(d);
    // The shift is used only for attempts below 5, where 2^attempt is still under the 30 s cap.
    double base = attempt >= 5 ? 30.0 : double(1u << attempt);
    EXPECT_GE(*d, std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(base * 0.5)));
    // 0.9995 is the largest factor: 0.5 + 999 / 2000.
    EXPECT_LE(*d, std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(base * 0.9995)));
  }
}

}  // namespace
}  // namespace drova::http
