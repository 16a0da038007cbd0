// The event-loop bridge: core operations delivered to asyncio futures.
//
// `start_call(op, wrap)` runs on a Python thread holding the interpreter lock:
// it takes the running loop (asyncio.get_running_loop) and a copy of the
// context, creates the future on the loop, attaches a done-callback that
// cancels the task when the future is cancelled, starts `op` on the runtime
// and returns the future. `op` runs on the workers without the lock; when it
// ends, its outcome is mapped there to plain data (the value, or a
// DeferredException) and handed to a blocking-pool thread. That thread takes
// the lock and, unless the future is cancelled, makes the Python value
// (`wrap(T&&)`) or the exception and schedules the completion with
// loop.call_soon_threadsafe(..., context=None); the completion runs on the loop
// thread and sets the future unless it was cancelled meanwhile. A task that
// faults (throws) is delivered as InternalError.
//
// Python references never die on a native thread. Everything a task holds of
// Python travels in SendableRefs that its delivery releases under the lock; any
// other reference dropped on a thread without the lock goes, through the
// release hook installed on first use, to the blocking pool as well. Deliveries
// and releases are batched: one acquisition of the lock serves every job queued
// by then.
//
// Process exit: an atexit hook (registered on first use) stops the blocking
// pool's use of Python before the interpreter finalises. Jobs already holding
// the lock finish (releasing what they hold); afterwards no native thread takes
// the lock again and late jobs are abandoned with their references, so exiting
// with requests or streams in flight neither hangs nor crashes.
//
// Thread-safety: `post_gil_job` and `python_stopped` work on any thread;
// everything else needs the interpreter lock.
#pragma once

#include <asio/awaitable.hpp>

#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "bindings/exceptions.h"
#include "bindings/pyapi/entry.h"
#include "bindings/pyapi/errors.h"
#include "bindings/pyapi/gil.h"
#include "core/error/llm_error.h"
#include "core/http/task.h"

namespace drova::bindings {

// Work for a blocking-pool thread that holds the interpreter lock.
class GilJob {
 public:
  virtual ~GilJob() = default;
  // Runs with the lock held. Not called once exit has stopped deliveries; the
  // job is then destroyed under the lock if possible, else abandoned.
  virtual void run() noexcept = 0;
};

// Queues `job` for the blocking pool; safe on any thread, never blocks on the
// interpreter lock.
void post_gil_job(std::unique_ptr<GilJob> job) noexcept;

// True once the atexit hook has stopped deliveries.
bool python_stopped() noexcept;

// Installs the release hook and the atexit hook (once). Needs the lock;
// false with the error set when the atexit registration fails.
bool ensure_bridge();

// --- Python calls the bridge makes (need the lock) -------------------------

// asyncio.get_running_loop(): its RuntimeError passes through.
pyapi::Ref running_loop();
// contextvars.copy_context().
pyapi::Ref copy_context();
// loop.create_future().
pyapi::Ref create_future(pyapi::Borrowed loop);
// future.add_done_callback(callback); false with the error set.
bool add_done_callback(pyapi::Borrowed future, pyapi::Borrowed callback);
// future.cancelled(); an error is printed and counts as not cancelled.
bool future_cancelled(pyapi::Borrowed future);
// Sets the future's result or exception now (loop thread only), unless it is
// already cancelled; an error of the call is printed.
void complete_future_now(pyapi::Borrowed future, pyapi::Borrowed value, bool exception);
// Schedules, with loop.call_soon_threadsafe(..., context=None), a callback
// that sets the future's result or exception unless the future is cancelled
// by then; `done_callback` (may be null), the future's own done-callback, is
// taken off the future first, as it has nothing left to do. Completions made
// by one blocking-pool drain go to each loop in one callback. Errors (a
// closed loop) are printed; the future then stays pending.
void schedule_completion(pyapi::Borrowed loop, pyapi::Borrowed future, pyapi::Borrowed value, bool exception,
                         PyObject* done_callback);
// loop.call_soon_threadsafe(callback, arg, context=None); errors are printed.
void call_soon_threadsafe(pyapi::Borrowed loop, pyapi::Borrowed callback, pyapi::Borrowed arg);
// The pending Python error as an exception instance (cleared); a stand-in
// SystemError when none is pending.
pyapi::Ref fetch_exception_value();
// Prints the pending error through the interpreter's standard printing.
void print_error();

// --- starting calls ----------------------------------------------------------

namespace detail {

// The cancel handle of a call, filled right after spawning; read by the
// future's done-callback on the loop thread.
struct CancelSlot {
  http::CancelHandle handle;
};

// The done-callback of a call's future: cancels the task when the future is
// cancelled.
pyapi::Ref make_cancel_callback(std::shared_ptr<CancelSlot> slot);

template <typename T, typename Wrap>
class CallDelivery final : public GilJob {
 public:
  CallDelivery(pyapi::Ref future, pyapi::Ref loop, pyapi::Ref context, pyapi::Ref callback, Wrap wrap)
      : future_(std::move(future)),
        loop_(std::move(loop)),
        context_(std::move(context)),
        callback_(std::move(callback)),
        wrap_(std::move(wrap)) {}

  // On the worker: maps the result to plain data.
  void finish(Result<T> result) {
    if (result) {
      outcome_.template emplace<1>(std::move(*result));
    } else if (!http::is_cancelled(result.error())) {
      outcome_.template emplace<2>(to_python_exception(std::move(result.error())));
    }
  }

  void run() noexcept override {
    if (outcome_.index() == 0 || future_cancelled(future_.get())) return;
    pyapi::Ref value;
    bool exception = false;
    try {
      if (auto* ok = std::get_if<1>(&outcome_)) {
        value = wrap_(std::move(*ok));
      } else {
        value = make_exception(std::move(std::get<2>(outcome_)));
      }
      exception = outcome_.index() == 2;
    } catch (...) {
      pyapi::raise_current_cpp_exception();
    }
    if (!value) {
      value = fetch_exception_value();
      exception = true;
    }
    schedule_completion(loop_.get(), future_.get(), value, exception, callback_.get());
  }

 private:
  pyapi::SendableRef future_, loop_, context_, callback_;
  Wrap wrap_;
  // Nothing (cancelled), the value, or the mapped error.
  std::variant<std::monostate, T, DeferredException> outcome_;
};

}  // namespace detail

// Where the tasks of a client run: a fresh strand of the runtime, unless the
// client's handle type says otherwise (a client whose transfers run on a
// strand of their own has its tasks there too, saving a thread hop per
// transport event).
template <typename Handle>
struct TaskPlacement {
  static http::TaskStrand strand(const Handle&) { return http::Runtime::get().make_strand(); }
};

// Starts `op` (not yet started) on `strand` for Python and returns the future
// of the running loop; empty with the error set (no running loop, a failing
// future call), in which case `op` is destroyed unstarted. `wrap(T&&)` makes
// the Python value under the lock: a new reference, or empty with the error
// set (which then becomes the future's exception).
template <typename T, typename Wrap>
pyapi::Ref start_call(http::TaskStrand strand, asio::awaitable<Result<T>> op, Wrap wrap) {
  if (!ensure_bridge()) return {};
  pyapi::Ref loop = running_loop();
  if (!loop) return {};
  pyapi::Ref context = copy_context();
  if (!context) return {};
  auto slot = std::make_shared<detail::CancelSlot>();
  pyapi::Ref future = create_future(loop);
  if (!future) return {};
  pyapi::Ref callback = detail::make_cancel_callback(slot);
  if (!callback || !add_done_callback(future, callback)) return {};
  auto delivery = std::make_unique<detail::CallDelivery<T, Wrap>>(future.dup(), std::move(loop), std::move(context),
                                                                  std::move(callback), std::move(wrap));
  // Under the lock nothing can run the done-callback before the handle is
  // stored: callbacks are scheduled through the loop, never run in place.
  slot->handle = http::spawn_on<T>(std::move(strand), std::move(op), [d = std::move(delivery)](Result<T> result) mutable {
    d->finish(std::move(result));
    post_gil_job(std::move(d));
  });
  return future;
}

}  // namespace drova::bindings
