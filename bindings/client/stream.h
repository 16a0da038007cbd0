// Streams delivered to Python as asynchronous iterators.
//
// `start_stream(open, keep)` starts a pump on the runtime that opens a stream
// (`open`, a core operation yielding an ItemStream) and moves its items, mapped
// on the worker to a chunk or a DeferredException, into a StreamChannel of 32
// items; it returns the iterator object over the channel. The pump waits while
// the channel is full (so the HTTP stream is read only as fast as Python takes
// chunks), stops when the receiving side is gone (the iterator released and no
// `__anext__` pending) and then drops the stream, which closes the HTTP
// response. A failure to open is the only item. A fault of the pump itself is
// delivered as an InternalError item before the end, so a cut-short answer
// never looks complete.
//
// `__anext__` returns a future of the running loop. A chunk already queued
// when nobody waits before it resolves the future at once, on the calling
// thread; otherwise the call waits in line, and the pump wakes the line
// through the blocking pool and the loop (call_soon_threadsafe). An item
// leaves the channel only when it is set on a future that is not cancelled:
// cancelling an `__anext__` at any moment loses no item; the next `__anext__`
// receives it. Futures pending at once receive distinct items in the order
// of their calls. After the end, every `__anext__` raises StopAsyncIteration.
//
// Thread-safety: the channel's state sits behind one mutex, taken by the
// pump on workers and by Python threads; Python objects are touched only by
// threads that hold the interpreter lock (the lock is always taken before the
// mutex, never while holding it). The iterator is not bound to a thread.
#pragma once

#include <asio/async_result.hpp>
#include <asio/use_awaitable.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "bindings/client/bridge.h"
#include "bindings/client/native_callback.h"
#include "bindings/exceptions.h"
#include "bindings/pyapi/classes.h"
#include "core/http/detail/completion.h"
#include "core/http/item_stream.h"
#include "core/http/runtime.h"
#include "core/http/task.h"

namespace drova::bindings {

// The Python side of a channel, for the callbacks the loop runs.
class StreamPort {
 public:
  virtual ~StreamPort() = default;
  // On the loop thread: serves the waiters of `loop` at the head of the line.
  virtual void wake(PyObject* loop) = 0;
  // On the loop thread: a waiting future was cancelled.
  virtual void forget(PyObject* future) = 0;
};

namespace detail {

// The loop's callback that calls `port->wake(loop)`.
pyapi::Ref make_waker(std::shared_ptr<StreamPort> port);
// The done-callback of a waiting future: `forget` when it is cancelled.
pyapi::Ref make_forgetter(std::weak_ptr<StreamPort> port);
// A new StopAsyncIteration() instance.
pyapi::Ref stop_iteration_value();

}  // namespace detail

template <typename Chunk>
class StreamChannel final : public StreamPort, public std::enable_shared_from_this<StreamChannel<Chunk>> {
 public:
  static constexpr std::size_t kCapacity = 32;
  static constexpr std::size_t kResumeBelow = kCapacity / 2;
  using Item = std::variant<Chunk, DeferredException>;

  // --- producer (the pump, on a worker) ---

  // Queues `item`, waiting while the channel is full; false (the item
  // dropped) once the receiving side is gone.
  asio::awaitable<bool> push(Item item) {
    {
      std::lock_guard lock(mutex_);
      if (gone_) co_return false;
      if (items_.size() < kCapacity) {
        items_.push_back(std::move(item));
        schedule_wake_locked();
        co_return true;
      }
    }
    co_return co_await push_when_room(std::move(item));
  }

  // Not a coroutine: g++ 12 destroys closures built inside a co_await
  // expression twice, so the waiting operation is made here.
  asio::awaitable<bool> push_when_room(Item item) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(bool)>(
        [self = this->shared_from_this()](auto handler, Item parked) {
          http::detail::Completion<bool> done(std::move(handler));
          std::lock_guard lock(self->mutex_);
          if (self->gone_) {
            done.complete(false);
          } else if (self->items_.size() < kCapacity) {
            self->items_.push_back(std::move(parked));
            self->schedule_wake_locked();
            done.complete(true);
          } else {
            self->parked_ = std::move(parked);
            self->parked_done_ = std::move(done);
          }
        },
        asio::use_awaitable, std::move(item));
  }

  // No more items: once the queued ones are taken, the iteration ends.
  void finish() noexcept {
    std::lock_guard lock(mutex_);
    ended_ = true;
    schedule_wake_locked();
  }

  // --- consumer (Python threads, interpreter lock held) ---

  // `__anext__`: a future of the running loop; empty with the error set.
  pyapi::Ref next() {
    if (!ensure_bridge()) return {};
    pyapi::Ref loop = running_loop();
    if (!loop) return {};
    pyapi::Ref future = create_future(loop);
    if (!future) return {};
    Taken taken = take_if_first();
    if (!taken.nothing) {
      deliver(future, std::move(taken));
      return future;
    }
    pyapi::Ref callback = detail::make_forgetter(this->weak_from_this());
    if (!callback || !add_done_callback(future, callback)) return {};
    {
      std::lock_guard lock(mutex_);
      if (waiters_.empty() && (!items_.empty() || ended_)) {
        taken = take_locked();
      } else {
        waiters_.push_back(Waiter{pyapi::SendableRef(future.dup()), pyapi::SendableRef(std::move(loop))});
      }
    }
    if (!taken.nothing) deliver(future, std::move(taken));
    return future;
  }

  // The pump's cancel handle: a receiving side that goes away stops a pending
  // read of the stream at once.
  void set_pump(http::CancelHandle pump) {
    std::lock_guard lock(mutex_);
    pump_ = std::move(pump);
    if (gone_) pump_.cancel();
  }

  // The iterator object is gone; with no waiter left the pump stops.
  void iterator_dropped() noexcept {
    std::lock_guard lock(mutex_);
    iterator_alive_ = false;
    check_gone_locked();
  }

  void wake(PyObject* loop) override {
    pyapi::Ref other_loop;
    {
      std::lock_guard lock(mutex_);
      wake_scheduled_ = false;
    }
    for (;;) {
      Waiter waiter;
      Taken taken;
      {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) break;
        if (waiters_.front().loop.get() != loop) {
          // The next in line iterates on another loop: hand over to it.
          if (!wake_scheduled_) {
            wake_scheduled_ = true;
            other_loop = pyapi::Ref::borrow(waiters_.front().loop.get());
          }
          break;
        }
        if (items_.empty() && !ended_) break;
        taken = take_locked();
        waiter = std::move(waiters_.front());
        waiters_.pop_front();
      }
      if (future_cancelled(waiter.future.get())) {
        put_back(std::move(taken));
        continue;
      }
      deliver(waiter.future.get(), std::move(taken));
    }
    {
      std::lock_guard lock(mutex_);
      check_gone_locked();
    }
    if (other_loop) {
      pyapi::Ref waker = detail::make_waker(this->shared_from_this());
      if (waker) call_soon_threadsafe(other_loop, waker, other_loop);
      else print_error();
    }
  }

  void forget(PyObject* future) override {
    Waiter removed;
    std::lock_guard lock(mutex_);
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
      if (it->future.get() == future) {
        removed = std::move(*it);
        waiters_.erase(it);
        break;
      }
    }
    check_gone_locked();
    // `removed` is released after the mutex (declared first): releasing may
    // run Python code that uses this channel.
  }

 private:
  struct Waiter {
    pyapi::SendableRef future;
    pyapi::SendableRef loop;
  };

  // An item taken from the queue, the end, or nothing.
  struct Taken {
    std::optional<Item> item;
    bool nothing = true;
  };

  // Caller holds the mutex; the queue has an item or has ended.
  Taken take_locked() {
    Taken taken;
    taken.nothing = false;
    if (items_.empty()) return taken;  // the end
    taken.item = std::move(items_.front());
    items_.pop_front();
    // The pump resumes only once half the queue is free: waking it for every
    // item taken would cost a thread switch per chunk.
    if (parked_ && items_.size() < kResumeBelow) {
      items_.push_back(std::move(*parked_));
      parked_.reset();
      parked_done_.complete(true);
    }
    return taken;
  }

  Taken take_if_first() {
    std::lock_guard lock(mutex_);
    if (!waiters_.empty() || (items_.empty() && !ended_)) return {};
    return take_locked();
  }

  void put_back(Taken taken) {
    if (!taken.item) return;
    std::lock_guard lock(mutex_);
    items_.push_front(std::move(*taken.item));
  }

  // On the loop thread: the future gets the chunk, the error or the end.
  void deliver(pyapi::Borrowed future, Taken taken) {
    pyapi::Ref value;
    bool exception = true;
    try {
      if (!taken.item) {
        value = detail::stop_iteration_value();
      } else if (auto* chunk = std::get_if<0>(&*taken.item)) {
        value = pyapi::create_object<Chunk>(std::move(*chunk));
        exception = false;
      } else {
        value = make_exception(std::move(std::get<1>(*taken.item)));
      }
    } catch (abi::__forced_unwind&) {
      throw;  // the interpreter is ending this thread (entry.h)
    } catch (...) {
      pyapi::raise_current_cpp_exception();
      value = {};
    }
    if (!value) {
      value = fetch_exception_value();
      exception = true;
    }
    complete_future_now(future, value, exception);
  }

  // Caller holds the mutex.
  void schedule_wake_locked() noexcept {
    if (waiters_.empty() || wake_scheduled_) return;
    wake_scheduled_ = true;
    try {
      post_gil_job(std::make_unique<WakeJob>(this->shared_from_this()));
    } catch (...) {
      wake_scheduled_ = false;  // out of memory: the next push tries again
    }
  }

  // Caller holds the mutex.
  void check_gone_locked() noexcept {
    if (gone_ || iterator_alive_ || !waiters_.empty()) return;
    gone_ = true;
    items_.clear();
    parked_.reset();
    try {
      parked_done_.complete(false);
      pump_.cancel();
    } catch (...) {
      // Out of memory: the pump notices at its next push instead.
    }
  }

  // On the blocking pool: asks the loop of the first waiter to serve the line.
  class WakeJob final : public GilJob {
   public:
    explicit WakeJob(std::shared_ptr<StreamChannel> channel) : channel_(std::move(channel)) {}
    void run() noexcept override {
      pyapi::Ref loop;
      {
        std::lock_guard lock(channel_->mutex_);
        if (channel_->waiters_.empty()) {
          channel_->wake_scheduled_ = false;
          return;
        }
        loop = pyapi::Ref::borrow(channel_->waiters_.front().loop.get());
      }
      pyapi::Ref waker = detail::make_waker(channel_);
      if (waker) call_soon_threadsafe(loop, waker, loop);
      else print_error();
    }

   private:
    std::shared_ptr<StreamChannel> channel_;
  };

  std::mutex mutex_;
  std::deque<Item> items_;
  std::optional<Item> parked_;                  // the pump's item while the queue is full
  http::detail::Completion<bool> parked_done_;  // resumes the pump
  std::deque<Waiter> waiters_;                  // pending `__anext__` futures, in call order
  http::CancelHandle pump_;
  bool ended_ = false;
  bool iterator_alive_ = true;
  bool gone_ = false;  // the receiving side is gone for good
  bool wake_scheduled_ = false;
};

// The value of an iterator object.
template <typename Chunk>
struct StreamIterator {
  explicit StreamIterator(std::shared_ptr<StreamChannel<Chunk>> c) : channel(std::move(c)) {}
  StreamIterator(StreamIterator&&) noexcept = default;
  StreamIterator& operator=(StreamIterator&&) = delete;
  ~StreamIterator() {
    if (channel) channel->iterator_dropped();
  }
  std::shared_ptr<StreamChannel<Chunk>> channel;
};

namespace detail {

template <typename Chunk>
using OpenStream = asio::awaitable<Result<std::unique_ptr<http::ItemStream<Chunk>>>>;

// g++ 12 misreads asio's coroutine-frame allocator as a new/delete mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
template <typename Chunk>
asio::awaitable<Result<std::monostate>> run_pump(OpenStream<Chunk> open, std::shared_ptr<const void> keep,
                                                 std::shared_ptr<StreamChannel<Chunk>> channel) {
  using Item = typename StreamChannel<Chunk>::Item;
  std::optional<LlmError> fault;
  try {
    auto opened = co_await std::move(open);
    if (!opened) {
      Item failure(std::in_place_index<1>, to_python_exception(std::move(opened.error())));
      co_await channel->push(std::move(failure));
    } else {
      std::unique_ptr<http::ItemStream<Chunk>> stream = std::move(*opened);
      for (;;) {
        std::optional<Result<Chunk>> next = co_await stream->next();
        if (!next) break;
        Item item = *next ? Item(std::in_place_index<0>, std::move(**next))
                          : Item(std::in_place_index<1>, to_python_exception(std::move(next->error())));
        // (g++ 12 miscompiles a co_await inside a condition.)
        bool queued = co_await channel->push(std::move(item));
        if (!queued) break;
      }
    }
  } catch (...) {
    fault = LlmError::internal("stream failed: " + http::detail::describe_exception(std::current_exception()));
  }
  // Whatever stopped the pump, the stream is closed by now.
  if (fault) {
    try {
      Item failure(std::in_place_index<1>, to_python_exception(std::move(*fault)));
      co_await channel->push(std::move(failure));
    } catch (...) {
    }
  }
  keep.reset();
  channel->finish();
  co_return std::monostate{};
}
#pragma GCC diagnostic pop

}  // namespace detail

// Starts the pump over `open` (not yet started) on `strand`, which `keep` (the client's
// handle) outlives, and returns the new iterator object; empty with the error
// set, the pump then stopping at its first push.
template <typename Chunk>
pyapi::Ref start_stream(http::TaskStrand strand, detail::OpenStream<Chunk> open, std::shared_ptr<const void> keep) {
  if (!ensure_bridge()) return {};
  auto channel = std::make_shared<StreamChannel<Chunk>>();
  StreamIterator<Chunk> iterator(channel);
  channel->set_pump(http::spawn_on<std::monostate>(std::move(strand),
                                                  detail::run_pump<Chunk>(std::move(open), std::move(keep), channel),
                                                  [channel](Result<std::monostate>) { channel->finish(); }));
  return pyapi::create_object<StreamIterator<Chunk>>(std::move(iterator));
}

// The special methods of an iterator class, for its declaration's `slots()`.
template <typename Chunk>
struct StreamIteratorSlots {
  using Value = StreamIterator<Chunk>;

  static PyObject* aiter(PyObject* self) noexcept {
    return pyapi::guarded([&]() -> PyObject* {
      if (pyapi::downcast<Value>(self) == nullptr) return nullptr;
      return pyapi::Ref::borrow(self).release();
    });
  }

  static PyObject* anext(PyObject* self) noexcept {
    return pyapi::guarded([&]() -> PyObject* {
      pyapi::SharedBorrow borrow;
      const Value* value = pyapi::record_value<Value>(self, borrow);
      if (value == nullptr) return nullptr;
      return value->channel->next().release();
    });
  }

  static std::span<const PyType_Slot> slots() {
    static const PyType_Slot table[] = {
        {Py_am_aiter, reinterpret_cast<void*>(&aiter)},
        {Py_am_anext, reinterpret_cast<void*>(&anext)},
    };
    return table;
  }
};

}  // namespace drova::bindings
