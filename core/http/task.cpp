/*
 * Builds and recognises the result of a cancelled task, lets a coroutine ask whether it should
 * stop, and posts cancellation to the task's strand; a cancelled result is known by its error kind
 * and message text together.
 */
#include "core/http/task.h"

#include <stdexcept>

namespace drova::http {

namespace {
constexpr std::string_view kCancelled = "operation cancelled";
}

LlmError cancelled_error() { return LlmError::internal(std::string(kCancelled)); }

bool is_cancelled(const LlmError& error) {
  return error.kind() == ErrorKind::InternalError && error.message() == kCancelled;
}

asio::awaitable<bool> stop_requested() {
  auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

void CancelHandle::cancel() const {
  if (!state_) return;
  // The closure shares the state, so the signal outlives the handle.
  asio::post(state_->strand, [s = state_] { s->signal.emit(asio::cancellation_type::terminal); });
}

namespace detail {

std::string describe_exception(std::exception_ptr e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
  }
  return "unknown exception";
}

}  // namespace detail
}  // namespace drova::http
