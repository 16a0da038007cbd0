#include "bindings/pyapi/gil.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace drova::pyapi {
namespace {

thread_local int gil_depth = 0;

struct PendingReleases {
  std::mutex mutex;
  std::vector<PyObject*> objects;
  std::atomic<bool> non_empty{false};
  std::atomic<ReleaseHook> hook{nullptr};
};

// Never destroyed: threads may park references while the process exits.
PendingReleases& pending() {
  static PendingReleases* const instance = new PendingReleases;
  return *instance;
}

}  // namespace

namespace detail {
std::atomic<bool> interpreter_exiting{false};
namespace {
thread_local bool exiting_thread = false;
}
bool on_exiting_thread() noexcept { return exiting_thread; }
}  // namespace detail

void mark_interpreter_exiting() noexcept {
  detail::exiting_thread = true;
  detail::interpreter_exiting.store(true, std::memory_order_release);
}

bool gil_held_here() noexcept { return gil_depth > 0; }

GilMarker::GilMarker(bool drain) noexcept {
  if (gil_depth++ == 0 && drain) drain_pending_releases();
}

GilMarker::~GilMarker() { --gil_depth; }

AcquireGil::AcquireGil() noexcept : state_(PyGILState_Ensure()), saved_depth_(gil_depth) {
  ++gil_depth;
  drain_pending_releases();
}

AcquireGil::~AcquireGil() {
  gil_depth = saved_depth_;
  PyGILState_Release(state_);
}

AllowThreads::AllowThreads() noexcept : saved_depth_(gil_depth) {
  gil_depth = 0;
  saved_ = PyEval_SaveThread();
}

AllowThreads::~AllowThreads() {
  PyEval_RestoreThread(saved_);
  gil_depth = saved_depth_;
}

void release_later(PyObject* object) noexcept {
  if (object == nullptr) return;
  if (gil_held_here()) {
    release_ref(object);
    return;
  }
  PendingReleases& queue = pending();
  if (ReleaseHook hook = queue.hook.load(std::memory_order_acquire)) {
    hook(object);
    return;
  }
  try {
    std::lock_guard lock(queue.mutex);
    queue.objects.push_back(object);
    queue.non_empty.store(true, std::memory_order_release);
  } catch (...) {
    // Out of memory while parking: keeping the object alive for good is the only
    // choice that cannot touch the interpreter without its lock.
  }
}

void set_release_hook(ReleaseHook hook) noexcept {
  pending().hook.store(hook, std::memory_order_release);
}

void drain_pending_releases() noexcept {
  PendingReleases& queue = pending();
  if (!queue.non_empty.load(std::memory_order_acquire)) return;
  std::vector<PyObject*> objects;
  {
    std::lock_guard lock(queue.mutex);
    objects.swap(queue.objects);
    queue.non_empty.store(false, std::memory_order_release);
  }
  // A release may run finalisers that park further references; they wait for
  // the next drain rather than recursing here.
  for (PyObject* object : objects) Py_DECREF(object);
}

std::size_t pending_release_count() noexcept {
  PendingReleases& queue = pending();
  std::lock_guard lock(queue.mutex);
  return queue.objects.size();
}

}  // namespace drova::pyapi
