// drova::log: a tiny structured-logging facade.
//
// Events and spans carry a level, a target (a module path such as
// "drova_llm::http::retry"), a message and named fields. Nothing is written
// anywhere unless a subscriber is installed; with none installed, `enabled`
// is one relaxed atomic load. The subscriber is process-wide and may be
// swapped at any time; it is called from whatever thread logs, so it must be
// thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace drova::log {

enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error };
std::string_view level_name(Level level);

using FieldValue = std::variant<bool, std::int64_t, std::uint64_t, double, std::string_view>;

struct Field {
  std::string_view name;
  FieldValue value;

  Field(std::string_view n, bool v) : name(n), value(v) {}
  template <typename I>
    requires(std::is_integral_v<I> && std::is_signed_v<I> && !std::is_same_v<I, bool>)
  Field(std::string_view n, I v) : name(n), value(static_cast<std::int64_t>(v)) {}
  template <typename U>
    requires(std::is_integral_v<U> && std::is_unsigned_v<U> && !std::is_same_v<U, bool>)
  Field(std::string_view n, U v) : name(n), value(static_cast<std::uint64_t>(v)) {}
  Field(std::string_view n, double v) : name(n), value(v) {}
  Field(std::string_view n, std::string_view v) : name(n), value(v) {}
  Field(std::string_view n, const char* v) : name(n), value(std::string_view(v)) {}
  Field(std::string_view n, const std::string& v) : name(n), value(std::string_view(v)) {}
};

struct SpanData;

// One event as a subscriber sees it; views are valid only during the call.
struct Event {
  Level level;
  std::string_view target;
  std::string_view message;
  std::span<const Field> fields;
  const SpanData* span;  // innermost span open on this thread, or null
};

// The data of an open span; `parent` is the span open before it on the same thread.
struct SpanData {
  Level level;
  std::string_view target;
  std::string_view name;
  std::vector<std::pair<std::string, std::string>> fields;  // rendered values
  const SpanData* parent;
};

class Subscriber {
 public:
  virtual ~Subscriber() = default;
  virtual bool enabled(Level level, std::string_view target) const = 0;
  virtual void on_event(const Event& event) = 0;
  virtual void on_span_enter(const SpanData& /*span*/) {}
  virtual void on_span_exit(const SpanData& /*span*/) {}
};

// Installs `subscriber` process-wide (null uninstalls it).
void set_subscriber(std::shared_ptr<Subscriber> subscriber);

// True iff a subscriber is installed and wants events of this level and target.
bool enabled(Level level, std::string_view target);

// Emits an event if enabled.
void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});

// Renders a field value as text ("true", "42", "1.5", the string itself).
std::string render(const FieldValue& value);

// RAII span: entered on construction, exited on destruction, on this thread.
class Span {
 public:
  Span(Level level, std::string_view target, std::string_view name,
       std::initializer_list<Field> fields = {});
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

  // Adds or replaces a field after the span was opened (e.g. the status once known).
  void record(const Field& field);
  bool active() const { return active_; }

 private:
  bool active_ = false;
  SpanData data_;
};

// A span that may stay open across suspension points (a coroutine that moves
// between threads). The subscriber sees it entered once, on construction, and
// exited on destruction; events count as inside it only within a `Scope`,
// which makes it the current span of this thread for a synchronous stretch.
class AsyncSpan {
 public:
  AsyncSpan(Level level, std::string_view target, std::string_view name,
            std::initializer_list<Field> fields = {});
  ~AsyncSpan();
  AsyncSpan(const AsyncSpan&) = delete;
  AsyncSpan& operator=(const AsyncSpan&) = delete;

  void record(const Field& field);
  bool active() const { return active_; }

  class Scope {
   public:
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    friend class AsyncSpan;
    explicit Scope(const SpanData* span);
    const SpanData* previous_;
    bool entered_;
  };
  // Makes this span current on this thread until the Scope goes; do not
  // suspend while holding it.
  [[nodiscard]] Scope enter() const { return Scope(active_ ? &data_ : nullptr); }

 private:
  bool active_ = false;
  SpanData data_;
};

// A subscriber that keeps every event; for tests.
class RecordingSubscriber : public Subscriber {
 public:
  struct Recorded {
    Level level;
    std::string target;
    std::string message;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string span;  // name of the innermost span, if any

    // The rendered value of a field, or empty if absent.
    std::string field(std::string_view name) const;
    bool has_field(std::string_view name) const;
  };

  explicit RecordingSubscriber(Level min_level = Level::Trace) : min_level_(min_level) {}
  bool enabled(Level level, std::string_view target) const override;
  void on_event(const Event& event) override;
  void on_span_enter(const SpanData& span) override;

  std::vector<Recorded> events() const;
  std::vector<std::string> spans() const;  // names of spans entered, in order
  // Events whose target is `target`.
  std::vector<Recorded> events_for(std::string_view target) const;

 private:
  Level min_level_;
  mutable std::mutex mu_;
  std::vector<Recorded> events_;
  std::vector<std::string> spans_;
};

}  // namespace drova::log
