/*
 * Moves work from native threads to Python through one process-wide queue. Jobs and dropped
 * references are appended under a mutex, and the first of them posts a drain to the blocking pool;
 * the drain passes the gate, takes the interpreter lock and serves the queue until it is empty.
 * Completions made by those jobs gather in a thread-local batch, which is flushed as one call per
 * event loop, and the callback on the loop thread then settles the futures. ensure_bridge has to
 * succeed before the other Python helpers run, because they use the cached names without a null
 * check.
 */
#include "bindings/client/bridge.h"

#include <asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "bindings/client/native_callback.h"
#include "core/http/runtime.h"

namespace drova::bindings {
namespace {

using pyapi::Borrowed;
using pyapi::Ref;

// How long exit waits for jobs that already hold (or wait for) the lock.
constexpr auto kExitWait = std::chrono::seconds(5);

// Admission of native threads to Python. Once stopped, nobody new enters;
// `stop` waits (without the lock) for those inside to leave.
class Gate {
 public:
  // The test and the count share one mutex hold, so `stop` either sees this thread counted or the
  // thread sees the gate stopped. Each true result needs one `leave`; after false there must be
  // none.
  bool enter() {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    ++inside_;
    return true;
  }
  void leave() {
    std::lock_guard lock(mutex_);
    if (--inside_ == 0 && stopped_) left_.notify_all();
  }
  void stop() {
    std::unique_lock lock(mutex_);
    stopped_ = true;
    flag_.store(true, std::memory_order_release);
    // The wait is bounded: if a job is still inside after five seconds, exit goes on regardless.
    // The mutex is free during the wait, so `leave` can get in.
    left_.wait_for(lock, kExitWait, [&] { return inside_ == 0; });
  }
  bool stopped() const { return flag_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  std::condition_variable left_;
  int inside_ = 0;
  bool stopped_ = false;
  // Mirrors `stopped_` for readers that do not take the mutex. It is only a hint for an early way
  // out, as the gate may stop right after the load; admission is decided by `enter`.
  std::atomic<bool> flag_{false};
};

// Jobs and stray references waiting for the blocking pool; one drain at a
// time takes the lock and serves all of them.
struct GilQueue {
  // Guards the two lists and `scheduled`; the gate has its own mutex. A drain takes it while
  // holding the interpreter lock, so code holding this mutex must not wait for the interpreter
  // lock, or the two threads would deadlock.
  std::mutex mutex;
  std::vector<std::unique_ptr<GilJob>> jobs;
  // Each entry is a reference the queue owns and owes one Py_DECREF.
  std::vector<PyObject*> releases;
  bool scheduled = false;
  Gate gate;
};

// Never destroyed: native threads may queue work while the process exits.
GilQueue& queue() {
  static GilQueue* const instance = new GilQueue;
  return *instance;
}

// The completions one drain makes, one list per loop, scheduled together.
struct CompletionBatch {
  std::vector<std::pair<Ref, Ref>> lists;  // (loop, list of (future, method, value, done-callback))
};
// Set only while this thread is inside a drain. It is how schedule_completion, called deep within
// a job, finds the batch without having it passed down.
thread_local CompletionBatch* current_batch = nullptr;

void flush(CompletionBatch& batch);

// The thread keeps one thread state for good, so taking the lock again is a
// plain acquisition rather than creating and destroying a thread state.
void pin_thread_state() {
  // The Ensure is left without a matching Release on purpose: its count keeps the thread state
  // alive, and SaveThread just gives the lock back. This takes the interpreter lock, so it may run
  // only after the gate has let the thread in.
  thread_local bool pinned = false;
  if (pinned) return;
  (void)PyGILState_Ensure();
  (void)PyEval_SaveThread();
  pinned = true;
}

void abandon(std::vector<std::unique_ptr<GilJob>>& jobs) {
  // Their references cannot be released without the lock: leak them.
  for (auto& job : jobs) (void)job.release();
  jobs.clear();
}

void drain() {
  GilQueue& q = queue();
  // A drain posted before exit can start after the gate has stopped. It must not touch the
  // interpreter then, so clearing `releases` drops the bare pointers without a Py_DECREF and the
  // objects leak.
  if (!q.gate.enter()) {
    std::lock_guard lock(q.mutex);
    abandon(q.jobs);
    q.releases.clear();
    q.scheduled = false;
    return;
  }
  pin_thread_state();
  {
    // Declared before the batch and the two vectors, so it is destroyed after them: references
    // they still hold are released under the lock.
    pyapi::AcquireGil gil;
    CompletionBatch batch;
    current_batch = &batch;
    std::vector<std::unique_ptr<GilJob>> jobs;
    std::vector<PyObject*> releases;
    for (;;) {
      {
        std::lock_guard lock(q.mutex);
        if (q.jobs.empty() && q.releases.empty()) {
          // Cleared under the same mutex hold that found both lists empty. A job queued earlier is
          // therefore served by this loop, and one queued later posts a new drain; cleared
          // elsewhere, a job could be left with no drain to serve it.
          q.scheduled = false;
          break;
        }
        // Swapping with empty vectors keeps the mutex hold short. Jobs and finalisers then run
        // without the mutex, so they may queue more work, which the next round picks up.
        jobs.swap(q.jobs);
        releases.swap(q.releases);
      }
      // Read anew in each round. After a stop the jobs are not run, but they are still destroyed
      // here, where the lock allows their references to be released.
      bool stopped = q.gate.stopped();
      for (PyObject* object : releases) Py_DECREF(object);
      releases.clear();
      for (auto& job : jobs) {
        if (!stopped) job->run();
        job.reset();
      }
      jobs.clear();
      // Flushed once per round, so finished calls need not wait for work that keeps arriving.
      flush(batch);
    }
    current_batch = nullptr;
  }
  // Comes after the scope that held the interpreter lock. Leaving sooner would let exit continue
  // while this thread still used Python.
  q.gate.leave();
}

// Caller holds q.mutex.
void schedule_drain_locked(GilQueue& q) {
  if (q.scheduled) return;
  q.scheduled = true;
  asio::post(http::Runtime::get().blocking_pool(), [] { drain(); });
}

// Takes over the caller's reference and leaves its count alone, since this thread lacks the lock.
// If the gate stops just after the check, the late drain drops the entry instead.
void release_hook(PyObject* object) noexcept {
  GilQueue& q = queue();
  if (q.gate.stopped()) return;  // exiting: leak it
  try {
    std::lock_guard lock(q.mutex);
    q.releases.push_back(object);
    schedule_drain_locked(q);
  } catch (...) {
    // Out of memory: keeping the object alive is the only safe choice.
  }
}

// atexit: stop native threads from taking the lock before finalisation.
PyObject* stop_deliveries(PyObject*, PyObject*) noexcept {
  pyapi::mark_interpreter_exiting();
  // The lock is let go before waiting: jobs already inside the gate may need it to finish, and
  // holding it would stall exit for the full five seconds.
  pyapi::AllowThreads unlocked;
  queue().gate.stop();
  Py_RETURN_NONE;
}

PyMethodDef stop_deliveries_definition = {"_drova_stop_deliveries", &stop_deliveries, METH_NOARGS, nullptr};

// Names and callables looked up once per process.
struct PyNames {
  Ref get_running_loop, copy_context;
  Ref create_future, add_done_callback, remove_done_callback, cancelled, set_result, set_exception,
      call_soon_threadsafe;
  Ref context_none;  // {"context": None}
  Ref complete;      // the completion callback
};

PyObject* complete_callback(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept;

PyMethodDef complete_definition = {"_drova_complete", pyapi::method_pointer(&complete_callback), METH_FASTCALL,
                                   nullptr};

Ref attribute(const char* module, const char* name) {
  Ref imported = Ref::steal(PyImport_ImportModule(module));
  return imported ? Ref::steal(PyObject_GetAttrString(imported.get(), name)) : Ref();
}

PyNames* build_names() {
  auto names = std::make_unique<PyNames>();
  names->get_running_loop = attribute("asyncio", "get_running_loop");
  if (!names->get_running_loop) return nullptr;
  names->copy_context = attribute("contextvars", "copy_context");
  if (!names->copy_context) return nullptr;
  const std::pair<Ref*, const char*> strings[] = {
      {&names->create_future, "create_future"}, {&names->add_done_callback, "add_done_callback"},
      {&names->remove_done_callback, "remove_done_callback"},
      {&names->cancelled, "cancelled"},         {&names->set_result, "set_result"},
      {&names->set_exception, "set_exception"}, {&names->call_soon_threadsafe, "call_soon_threadsafe"},
  };
  for (auto [ref, text] : strings) {
    *ref = Ref::steal(PyUnicode_InternFromString(text));
    if (!*ref) return nullptr;
  }
  names->context_none = Ref::steal(PyDict_New());
  if (!names->context_none || PyDict_SetItemString(names->context_none.get(), "context", Py_None) < 0) return nullptr;
  names->complete = Ref::steal(PyCFunction_NewEx(&complete_definition, nullptr, nullptr));
  if (!names->complete) return nullptr;
  return names.release();
}

std::atomic<PyNames*> names_cell{nullptr};

// Null with the error set when the names cannot be made.
PyNames* names() {
  if (PyNames* existing = names_cell.load(std::memory_order_acquire)) return existing;
  PyNames* built = build_names();  // may let the lock go while importing
  if (built == nullptr) return nullptr;
  PyNames* expected = nullptr;
  // Importing can let another thread build the names first. The loser deletes its own set and
  // returns the winner's, which the failed exchange has stored in `expected`.
  if (!names_cell.compare_exchange_strong(expected, built, std::memory_order_acq_rel)) {
    delete built;
    return expected;
  }
  return built;  // kept for the life of the process
}

Ref call_method(Borrowed object, PyObject* name) {
  return Ref::steal(PyObject_CallMethodObjArgs(object.get(), name, nullptr));
}

// The completion callback on the loop thread: a list of (future, method,
// value, done-callback or None). One failing completion does not stop the rest.
PyObject* complete_callback(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    if (nargs != 1 || !PyList_Check(args[0])) {
      pyapi::raise(PyExc_TypeError, "_drova_complete takes a list");
      return nullptr;
    }
    Ref list = Ref::borrow(args[0]);
    Py_ssize_t count = PyList_Size(list.get());
    for (Py_ssize_t i = 0; i < count; ++i) {
      Ref item = Ref::borrow(PyList_GetItem(list.get(), i));
      PyObject* future = PyTuple_GetItem(item.get(), 0);
      // The future can be cancelled between scheduling and this call. Setting a result on a
      // cancelled asyncio future raises InvalidStateError, so it is skipped.
      if (future_cancelled(future)) continue;
      PyObject* callback = PyTuple_GetItem(item.get(), 3);
      // Taken off before the result is set, because setting it would schedule the done-callback
      // for another turn of the loop.
      if (callback != Py_None &&
          !Ref::steal(PyObject_CallMethodObjArgs(future, names()->remove_done_callback.get(), callback, nullptr))) {
        print_error();
      }
      if (!Ref::steal(PyObject_CallFunctionObjArgs(PyTuple_GetItem(item.get(), 1), PyTuple_GetItem(item.get(), 2),
                                                   nullptr))) {
        print_error();
      }
    }
    Py_RETURN_NONE;
  });
}

void flush(CompletionBatch& batch) {
  for (auto& [loop, list] : batch.lists) call_soon_threadsafe(loop, names()->complete, list);
  batch.lists.clear();
}

}  // namespace

void post_gil_job(std::unique_ptr<GilJob> job) noexcept {
  GilQueue& q = queue();
  if (q.gate.stopped()) {
    (void)job.release();
    return;
  }
  try {
    std::lock_guard lock(q.mutex);
    q.jobs.push_back(std::move(job));
    schedule_drain_locked(q);
  } catch (...) {
    (void)job.release();  // out of memory: abandoned with its references
  }
}

bool python_stopped() noexcept { return queue().gate.stopped(); }

bool ensure_bridge() {
  static std::atomic<bool> installed{false};
  if (installed.load(std::memory_order_acquire)) return true;
  // Fetched first so that a failed import is reported here, with the Python error set, and later
  // calls can use the names unchecked.
  if (names() == nullptr) return false;
  Ref hook = Ref::steal(PyCFunction_NewEx(&stop_deliveries_definition, nullptr, nullptr));
  Ref register_exit = hook ? attribute("atexit", "register") : Ref();
  if (!register_exit ||
      !Ref::steal(PyObject_CallFunctionObjArgs(register_exit.get(), hook.get(), nullptr))) {
    return false;
  }
  (void)http::Runtime::get();
  pyapi::set_release_hook(&release_hook);
  installed.store(true, std::memory_order_release);
  return true;
}

Ref running_loop() { return Ref::steal(PyObject_CallNoArgs(names()->get_running_loop.get())); }

Ref copy_context() { return Ref::steal(PyObject_CallNoArgs(names()->copy_context.get())); }

Ref create_future(Borrowed loop) { return call_method(loop, names()->create_future.get()); }

bool add_done_callback(Borrowed future, Borrowed callback) {
  return static_cast<bool>(Ref::steal(
      PyObject_CallMethodObjArgs(future.get(), names()->add_done_callback.get(), callback.get(), nullptr)));
}

bool future_cancelled(Borrowed future) {
  Ref result = call_method(future, names()->cancelled.get());
  if (!result) {
    print_error();
    return false;
  }
  int truth = PyObject_IsTrue(result.get());
  if (truth < 0) {
    print_error();
    return false;
  }
  return truth == 1;
}

void complete_future_now(Borrowed future, Borrowed value, bool exception) {
  if (future_cancelled(future)) return;
  PyObject* name = exception ? names()->set_exception.get() : names()->set_result.get();
  if (!Ref::steal(PyObject_CallMethodObjArgs(future.get(), name, value.get(), nullptr))) print_error();
}

void schedule_completion(Borrowed loop, Borrowed future, Borrowed value, bool exception, PyObject* done_callback) {
  PyNames* n = names();
  // The bound method is looked up now, so the callback on the loop thread handles results and
  // exceptions alike.
  Ref method = Ref::steal(PyObject_GetAttr(future.get(), exception ? n->set_exception.get() : n->set_result.get()));
  if (!method) {
    print_error();
    return;
  }
  Ref item = Ref::steal(PyTuple_Pack(4, future.get(), method.get(), value.get(),
                                     done_callback != nullptr ? done_callback : Py_None));
  if (!item) {
    print_error();
    return;
  }
  CompletionBatch single;
  // Outside a drain there is no batch to join, so a local one is used and flushed at the end.
  // Inside one, three completions for loop A and one for loop B give two lists and two wake-ups
  // instead of four.
  CompletionBatch& batch = current_batch != nullptr ? *current_batch : single;
  auto entry = std::find_if(batch.lists.begin(), batch.lists.end(),
                            [&](const auto& e) { return e.first.get() == loop.get(); });
  if (entry == batch.lists.end()) {
    Ref list = Ref::steal(PyList_New(0));
    if (!list) {
      print_error();
      return;
    }
    batch.lists.emplace_back(loop.ref(), std::move(list));
    entry = std::prev(batch.lists.end());
  }
  if (PyList_Append(entry->second.get(), item.get()) < 0) print_error();
  if (&batch == &single) flush(single);
}

void call_soon_threadsafe(Borrowed loop, Borrowed callback, Borrowed arg) {
  PyNames* n = names();
  Ref schedule = Ref::steal(PyObject_GetAttr(loop.get(), n->call_soon_threadsafe.get()));
  Ref args = schedule ? Ref::steal(PyTuple_Pack(2, callback.get(), arg.get())) : Ref();
  if (!args || !Ref::steal(PyObject_Call(schedule.get(), args.get(), n->context_none.get()))) print_error();
}

Ref fetch_exception_value() {
  pyapi::PendingError error = pyapi::PendingError::fetch();
  if (error && error.value() != nullptr) return Ref::borrow(error.value());
  pyapi::raise(PyExc_SystemError, "error return without exception set");
  pyapi::PendingError stand_in = pyapi::PendingError::fetch();
  return Ref::borrow(stand_in.value());
}

void print_error() {
  // PyErr_PrintEx is a fatal error when no exception is pending, hence the check.
  if (PyErr_Occurred() != nullptr) PyErr_PrintEx(0);
}

namespace detail {

Ref make_cancel_callback(std::shared_ptr<CancelSlot> slot) {
  return make_callback([slot = std::move(slot)](std::span<PyObject* const> args) -> Ref {
    // A done-callback runs however the future ends, so the task is cancelled only if the future
    // really was.
    if (args.size() == 1 && future_cancelled(args[0])) slot->handle.cancel();
    return pyapi::none();
  });
}

}  // namespace detail
}  // namespace drova::bindings
