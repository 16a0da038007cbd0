/*
 * Routes events and spans to the one installed subscriber and tracks, per thread, the innermost
 * open span. Events and span constructors first take a reference through current(), ask it whether
 * level and target are wanted, and only then build the event or render fields. Span links itself
 * into its thread's chain for its whole lifetime, while AsyncSpan joins only as long as a Scope
 * lives. The recording subscriber copies what it receives under its own mutex.
 */
#include "core/log/log.h"

#include <charconv>

namespace drova::log {

namespace {

// Lets current() skip the mutex when nothing is installed. Relaxed order is enough because the
// pointer itself is read under g_mu; it may still be null there if an uninstall came in between.
std::atomic<bool> g_installed{false};
std::mutex g_mu;
std::shared_ptr<Subscriber> g_subscriber;  // guarded by g_mu

thread_local const SpanData* t_current_span = nullptr;

// The returned reference keeps a subscriber that is swapped out meanwhile alive until the caller
// is done, and its methods run without g_mu held.
std::shared_ptr<Subscriber> current() {
  if (!g_installed.load(std::memory_order_relaxed)) return nullptr;
  std::lock_guard lock(g_mu);
  return g_subscriber;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  return "?";
}

void set_subscriber(std::shared_ptr<Subscriber> subscriber) {
  std::lock_guard lock(g_mu);
  g_installed.store(subscriber != nullptr, std::memory_order_relaxed);
  g_subscriber = std::move(subscriber);
}

bool enabled(Level level, std::string_view target) {
  auto sub = current();
  return sub && sub->enabled(level, target);
}

void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) {
  auto sub = current();
  if (!sub || !sub->enabled(level, target)) return;
  Event ev{level, target, message, std::span<const Field>(fields.begin(), fields.size()), t_current_span};
  sub->on_event(ev);
}

std::string render(const FieldValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<V, std::string_view>) {
          return std::string(v);
        } else {
          char buf[64];
          // 64 bytes hold the shortest form of any double or 64-bit integer, so r.ec needs no
          // check. The double 1.0 gives "1", not "1.0".
          auto r = std::to_chars(buf, buf + sizeof buf, v);
          return std::string(buf, r.ptr);
        }
      },
      value);
}

Span::Span(Level level, std::string_view target, std::string_view name,
           std::initializer_list<Field> fields)
    : data_{level, target, name, {}, nullptr} {
  auto sub = current();
  if (!sub || !sub->enabled(level, target)) return;
  active_ = true;
  for (const auto& f : fields) data_.fields.emplace_back(std::string(f.name), render(f.value));
  // Must precede the next line, which overwrites the enclosing span. From there on, events on this
  // thread carry this span, even those logged inside on_span_enter.
  data_.parent = t_current_span;
  t_current_span = &data_;
  sub->on_span_enter(data_);
}

Span::~Span() {
  if (!active_) return;
  // Done even if the subscriber is gone, or t_current_span would point into a destroyed object.
  // Spans of one thread must therefore close in reverse order of opening.
  t_current_span = data_.parent;
  if (auto sub = current()) sub->on_span_exit(data_);
}

void Span::record(const Field& field) {
  if (!active_) return;
  for (auto& [name, value] : data_.fields) {
    if (name == field.name) {
      value = render(field.value);
      return;
    }
  }
  data_.fields.emplace_back(std::string(field.name), render(field.value));
}

AsyncSpan::AsyncSpan(Level level, std::string_view target, std::string_view name,
                     std::initializer_list<Field> fields)
    : data_{level, target, name, {}, nullptr} {
  auto sub = current();
  if (!sub || !sub->enabled(level, target)) return;
  active_ = true;
  for (const auto& f : fields) data_.fields.emplace_back(std::string(f.name), render(f.value));
  // No parent: an enclosing span on this thread may end long before this one.
  sub->on_span_enter(data_);
}

AsyncSpan::~AsyncSpan() {
  if (!active_) return;
  if (auto sub = current()) sub->on_span_exit(data_);
}

void AsyncSpan::record(const Field& field) {
  if (!active_) return;
  for (auto& [name, value] : data_.fields) {
    if (name == field.name) {
      value = render(field.value);
      return;
    }
  }
  data_.fields.emplace_back(std::string(field.name), render(field.value));
}

// An inactive AsyncSpan passes null, which leaves the current span alone, so events still belong
// to whatever was open before.
AsyncSpan::Scope::Scope(const SpanData* span) : previous_(t_current_span), entered_(span != nullptr) {
  if (entered_) t_current_span = span;
}

AsyncSpan::Scope::~Scope() {
  if (entered_) t_current_span = previous_;
}

std::string RecordingSubscriber::Recorded::field(std::string_view name) const {
  // The first match wins. An absent field and an empty value both give "", which has_field tells
  // apart.
  for (const auto& [k, v] : fields)
    if (k == name) return v;
  return {};
}

bool RecordingSubscriber::Recorded::has_field(std::string_view name) const {
  for (const auto& f : fields)
    if (f.first == name) return true;
  return false;
}

bool RecordingSubscriber::enabled(Level level, std::string_view) const { return level >= min_level_; }

void RecordingSubscriber::on_event(const Event& event) {
  // The event's views end with the call, so everything is copied into strings, before locking to
  // keep the critical section short.
  Recorded r{event.level, std::string(event.target), std::string(event.message), {}, {}};
  for (const auto& f : event.fields) r.fields.emplace_back(std::string(f.name), render(f.value));
  if (event.span) r.span = std::string(event.span->name);
  std::lock_guard lock(mu_);
  events_.push_back(std::move(r));
}

void RecordingSubscriber::on_span_enter(const SpanData& span) {
  std::lock_guard lock(mu_);
  spans_.emplace_back(span.name);
}

std::vector<RecordingSubscriber::Recorded> RecordingSubscriber::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<std::string> RecordingSubscriber::spans() const {
  std::lock_guard lock(mu_);
  return spans_;
}

std::vector<RecordingSubscriber::Recorded> RecordingSubscriber::events_for(std::string_view target) const {
  std::lock_guard lock(mu_);
  std::vector<Recorded> out;
  for (const auto& e : events_)
    if (e.target == target) out.push_back(e);
  return out;
}

}  // namespace drova::log
