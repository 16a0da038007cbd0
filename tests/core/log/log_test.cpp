/*
 * Checks that logging does nothing without a subscriber, and that a recording subscriber keeps the
 * events that pass its level together with their fields and enclosing span. The subscriber is
 * shared state, so each test sets it first.
 */
#include "core/log/log.h"

#include <gtest/gtest.h>

namespace drova::log {
namespace {

TEST(LogFacade, NothingIsEnabledWithoutSubscriber) {
  set_subscriber(nullptr);
  EXPECT_FALSE(enabled(Level::Error, "drova_llm::x"));
  event(Level::Error, "drova_llm::x", "dropped");  // must be a no-op
}

TEST(LogFacade, RecordingSubscriberSeesEventsSpansAndFields) {
  auto sub = std::make_shared<RecordingSubscriber>(Level::Debug);
  set_subscriber(sub);
  event(Level::Trace, "drova_llm::t", "below level");
  {
    // The inner block ends the span before the subscriber is taken away.
    Span span(Level::Info, "drova_llm::http", "request", {{"method", "POST"}});
    span.record({"status", 200u});
    event(Level::Warn, "drova_llm::http::retry", "retrying", {{"attempt", 1}, {"delay_ms", 1500.5}, {"ok", false}});
  }
  set_subscriber(nullptr);

  // The Trace event is below Debug, which leaves one event. Field values are compared as text, so
  // 1500.5 is "1500.5".
  auto events = sub->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "drova_llm::http::retry");
  EXPECT_EQ(events[0].message, "retrying");
  EXPECT_EQ(events[0].field("attempt"), "1");
  EXPECT_EQ(events[0].field("delay_ms"), "1500.5");
  EXPECT_EQ(events[0].field("ok"), "false");
  EXPECT_EQ(events[0].span, "request");
  EXPECT_EQ(sub->spans(), std::vector<std::string>{"request"});
}

}  // namespace
}  // namespace drova::log
