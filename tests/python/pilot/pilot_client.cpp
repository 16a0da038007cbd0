/*
 * Runs a client whose behaviour is written into each request: the two texts of a Call choose
 * success, an error, a fault, a delay or a series of stream items. make_client puts a shared
 * Backend into a Holder, and the rows of the method table at the end tie Python method names to
 * the task coroutines. The streaming row opens a ScriptStream, which works through its steps as
 * items are asked for. Backends, tasks and streams report to one process-wide set of counters that
 * bridge_stats reads. The tasks are declared before the table because its rows take their
 * addresses as template arguments.
 */
#include "pilot_client.h"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <charconv>
#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bindings/client/method_frame.h"
#include "bindings/client/stream.h"
#include "pilot_classes.h"

namespace drova::pilot {

// The native "client": counts its instances so tests see when it is released.
struct Backend {
  // Both bodies follow further down, because they use `stats`, which is declared after this type.
  Backend();
  ~Backend();
};
using BackendHandle = std::shared_ptr<const Backend>;
using Holder = bindings::BoundHandle<BackendHandle>;

}  // namespace drova::pilot

namespace drova::pyapi {

// The class is marked as not constructible, so Python gets its instances from make_client.
// methods() is only declared here, since its table names tasks that come later.
template <>
struct PyClass<pilot::Holder> : Record<pilot::Holder> {
  static constexpr const char* name = "PilotClient";
  static constexpr const char* unsendable_name = "_drova_pilot::PilotClient";
  static constexpr bool constructible = false;
  static constexpr bool borrow_tracked = true;
  static constexpr auto fields = std::tuple{};
  static std::span<const PyMethodDef> methods();
};

// Has neither fields nor methods of its own; its behaviour comes from the slots that the bridge
// supplies for streams of Call.
template <>
struct PyClass<bindings::StreamIterator<pilot::Call>> : Record<bindings::StreamIterator<pilot::Call>> {
  static constexpr const char* name = "PilotStreamIterator";
  static constexpr bool constructible = false;
  static constexpr bool borrow_tracked = true;
  static constexpr auto fields = std::tuple{};
  static std::span<const PyType_Slot> slots() { return bindings::StreamIteratorSlots<pilot::Call>::slots(); }
};

}  // namespace drova::pyapi

namespace drova::pilot {
namespace {

using pyapi::Ref;

// The counters are atomic because tasks and Python calls may touch them from different threads.
// `backends` and `streams_open` rise and fall with live objects. The others only grow and nothing
// resets them, so a test has to compare values taken before and after.
struct Stats {
  std::atomic<long> backends{0};
  std::atomic<long> started{0};
  std::atomic<long> finished{0};
  std::atomic<long> cancelled{0};
  std::atomic<long> streams_open{0};
  std::atomic<long> pulled{0};
};
Stats stats;

// The outcome of from_chars is ignored on purpose of simplicity: text that does not start with a
// number, the empty text included, gives 0, and trailing characters are dropped, so "1.5s" gives
// 1.5.
double seconds_of(std::string_view text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// An unknown kind is not rejected: its text becomes the message of an internal error, so
// "error:foo" in a request yields an internal error made from "foo".
LlmError error_of(std::string_view spec) {
  // "auth", "rate", "notfound", "timeout", "network", "streaming", "server", anything else internal.
  if (spec == "auth") return LlmError::authentication("bad key", 401);
  if (spec == "rate") return LlmError::rate_limited("slow down");
  if (spec == "notfound") return LlmError::not_found("no such thing");
  if (spec == "timeout") return LlmError::timeout();
  if (spec == "network") return LlmError::network(TransportError{TransportError::Kind::Request, 0, ""});
  if (spec == "streaming") return LlmError::streaming("bad event");
  if (spec == "server") return LlmError::server_error("boom", 502);
  return LlmError::internal(std::string(spec));
}

// Waits on the runtime's timers; false when the wait was cancelled.
asio::awaitable<bool> pause(double seconds) {
  // Zero and negative waits return before a timer exists, so such a task has no wait that could be
  // cancelled.
  if (seconds <= 0) co_return true;
  auto executor = co_await asio::this_coro::executor;
  // The fraction survives the conversion: 0.25 seconds become 250000000 nanoseconds.
  asio::steady_timer timer(executor,
                           std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
  std::error_code ec;
  // redirect_error stores the outcome in `ec` instead of throwing, so a cancelled wait arrives as
  // a plain false and the callers can count it.
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  co_return !ec;
}

// req.name: "ok", "error:<kind>" or "throw"; req.arguments: seconds to wait first.
asio::awaitable<Result<Call>> wait_task(BackendHandle backend, Call req) {
  // Counted before the wait, so a test can see that the task is running while it is still waiting.
  stats.started++;
  bool waited = co_await pause(seconds_of(req.arguments));
  if (!waited) {
    stats.cancelled++;
    co_return std::unexpected(http::cancelled_error());
  }
  // Means that the wait ran to its end, not that the task succeeded: requests that throw or return
  // an error below are counted too.
  stats.finished++;
  if (req.name == "throw") throw std::runtime_error("pilot task threw");
  // The 6 is the length of "error:", so "error:rate" passes "rate" on. A name that matches neither
  // case gives the success result.
  if (req.name.starts_with("error:")) co_return std::unexpected(error_of(std::string_view(req.name).substr(6)));
  (void)backend;
  co_return Call{"ok", req.arguments};
}

// Arguments are taken by value, so the coroutine frame owns them and they do not depend on the
// caller's objects.
asio::awaitable<Result<Call>> echo_id_task(BackendHandle, std::string id) { co_return Call{"id", std::move(id)}; }

// Tells a missing argument from a given one: nullopt answers "absent", otherwise the name of the
// query comes back and its arguments are dropped.
asio::awaitable<Result<Call>> query_task(BackendHandle, std::optional<Call> query) {
  co_return query ? Call{"query", query->name} : Call{"query", "absent"};
}

asio::awaitable<Result<Call>> ping_task(BackendHandle) { co_return Call{"pong", ""}; }

// Returns a bare string rather than a Call, which is why its row in the method table names
// bytes_result as well.
asio::awaitable<Result<std::string>> bytes_task(BackendHandle, Call req) { co_return std::string(req.arguments); }

// A scripted stream. Steps, separated by '|': "c:TEXT" a chunk, "n:COUNT" that
// many chunks "0".."COUNT-1", "e:KIND" an error item, "s:SECONDS" a pause,
// "throw" a fault, "end" the end (the rest is ignored).
class ScriptStream final : public http::ItemStream<Call> {
 public:
  // Paired with the decrement in the destructor, so `streams_open` drops only when the stream
  // object itself is destroyed, not when its script runs out.
  explicit ScriptStream(std::vector<std::string> steps) : steps_(std::move(steps)) { stats.streams_open++; }
  ~ScriptStream() override { stats.streams_open--; }

  asio::awaitable<std::optional<Result<Call>>> next() override {
    for (;;) {
      // A running count goes before the next step, so all the chunks of "n:3" come out before the
      // script moves on.
      if (counting_ > 0) {
        stats.pulled++;
        // The subtraction uses the value from before the decrement: for "n:3" it gives 3-3, 3-2
        // and 3-1, so the texts are "0", "1" and "2".
        co_return Result<Call>(Call{"chunk", std::to_string(count_total_ - counting_--)});
      }
      if (pos_ >= steps_.size()) co_return std::nullopt;
      // The position moves on before the step runs, so a step that throws or yields an error is
      // not repeated by a later call. A step of unknown form falls through the tests below and is
      // skipped.
      std::string step = steps_[pos_++];
      if (step == "end") co_return std::nullopt;
      if (step == "throw") throw std::runtime_error("pilot stream threw");
      if (step.starts_with("c:")) {
        stats.pulled++;
        co_return Result<Call>(Call{"chunk", step.substr(2)});
      }
      if (step.starts_with("n:")) {
        // The cast cuts off fractions, so "n:2.9" gives two chunks. A count of zero or less leaves
        // nothing to emit, and the loop goes on to the next step.
        count_total_ = counting_ = static_cast<long>(seconds_of(std::string_view(step).substr(2)));
        continue;
      }
      // An error is an item like the others here: the steps after it stay in place for a further
      // call.
      if (step.starts_with("e:")) co_return Result<Call>(std::unexpected(error_of(std::string_view(step).substr(2))));
      if (step.starts_with("s:")) {
        // A completed pause yields no item, so the loop carries on with the next step within the
        // same call.
        bool waited = co_await pause(seconds_of(std::string_view(step).substr(2)));
        if (!waited) {
          co_return Result<Call>(std::unexpected(http::cancelled_error()));
        }
      }
    }
  }

 private:
  std::vector<std::string> steps_;
  std::size_t pos_ = 0;
  // `counting_` is the number of chunks still due and `count_total_` the size of the current run.
  long counting_ = 0, count_total_ = 0;
};

// Empty pieces are dropped: "c:a||end" gives "c:a" and "end", and an empty text gives no steps,
// hence a stream that ends at once.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t bar = text.find('|', start);
    if (bar == std::string::npos) bar = text.size();
    if (bar > start) out.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  return out;
}

// req.name: "open-error:<kind>" fails to open, "open-throw" faults while
// opening; otherwise req.arguments is the script.
asio::awaitable<Result<std::unique_ptr<http::ItemStream<Call>>>> open_task(BackendHandle, Call req) {
  // The 11 is the length of "open-error:". Failures here come before a ScriptStream exists, so
  // `streams_open` does not move.
  if (req.name.starts_with("open-error:")) co_return std::unexpected(error_of(std::string_view(req.name).substr(11)));
  if (req.name == "open-throw") throw std::runtime_error("pilot open threw");
  co_return std::make_unique<ScriptStream>(split(req.arguments));
}

PyObject* make_client(PyObject*, PyObject*) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    // Each call makes a Backend of its own. release() hands the new reference to the caller.
    return pyapi::create_object<Holder>(Holder(std::make_shared<const Backend>())).release();
  });
}

PyObject* bridge_stats(PyObject*, PyObject*) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    // The format letters must match the argument types, since variadic arguments are not
    // converted: "l" takes the long of each counter, "n" a Py_ssize_t, hence the cast. The
    // counters are loaded one by one, so they are not a single consistent snapshot.
    return Py_BuildValue("{s:l,s:l,s:l,s:l,s:l,s:l,s:n}", "backends", stats.backends.load(), "started",
                         stats.started.load(), "finished", stats.finished.load(), "cancelled", stats.cancelled.load(),
                         "streams_open", stats.streams_open.load(), "pulled", stats.pulled.load(), "parked_releases",
                         static_cast<Py_ssize_t>(pyapi::pending_release_count()));
  });
}

// drop_on_native_thread(obj): releases a reference on a thread the interpreter
// does not know, as a runtime worker would.
PyObject* drop_on_native_thread(PyObject*, PyObject* object) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    pyapi::SendableRef ref(Ref::borrow(object));
    {
      // The join lies within this scope, so the calling thread does not hold the interpreter while
      // it waits for a worker that might need it.
      pyapi::AllowThreads unlocked;
      // Ownership moves into the closure and then into a local of the worker, so the reference is
      // dropped on that thread before join returns.
      std::thread worker([moved = std::move(ref)]() mutable { pyapi::SendableRef dropped = std::move(moved); });
      worker.join();
    }
    Py_RETURN_NONE;
  });
}

// Needs static storage, because Python function objects keep pointing at their PyMethodDef. The
// null entry ends the loop in add_pilot_client.
PyMethodDef functions[] = {
    {"make_client", &make_client, METH_NOARGS, nullptr},
    {"bridge_stats", &bridge_stats, METH_NOARGS, nullptr},
    {"drop_on_native_thread", &drop_on_native_thread, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Copying a BackendHandle leaves the count alone; it falls when the last handle, including one
// held by a running task, goes away.
Backend::Backend() { stats.backends++; }
Backend::~Backend() { stats.backends--; }

bool add_pilot_client(PyObject* module) {
  // The class is added before the functions because make_client creates instances of it. The first
  // failure stops the registration and leaves earlier additions in the module.
  if (!pyapi::add_class<Holder>(module)) return false;
  for (PyMethodDef* def = functions; def->ml_name != nullptr; ++def) {
    if (!pyapi::add_function(module, def)) return false;
  }
  return true;
}

}  // namespace drova::pilot

namespace drova::pyapi {

std::span<const PyMethodDef> PyClass<pilot::Holder>::methods() {
  using pilot::Holder;
  using bindings::ClientMethod;
  // Static, so that the returned span stays valid after the call. The strings in each row are the
  // method name and its parameter name, the latter empty for `ping`.
  static const PyMethodDef table[] = {
      ClientMethod<Holder, "wait", "req", &pilot::wait_task>::definition(),
      ClientMethod<Holder, "echo_id", "item_id", &pilot::echo_id_task>::definition(),
      ClientMethod<Holder, "query", "query", &pilot::query_task>::definition(),
      ClientMethod<Holder, "ping", "", &pilot::ping_task>::definition(),
      ClientMethod<Holder, "bytes", "req", &pilot::bytes_task, &bindings::bytes_result>::definition(),
      bindings::ClientStreamMethod<Holder, "stream", "req", &pilot::open_task>::definition(),
      {nullptr, nullptr, 0, nullptr},
  };
  // The span leaves out the closing null entry: seven entries in the table, six in the span.
  return std::span<const PyMethodDef>(table, std::size(table) - 1);
}

}  // namespace drova::pyapi
