/*
 * Checks the shared runtime that operations are spawned on: how many workers it gets, that there
 * is one instance, and what a task's end looks like to the caller when it returns, is cancelled or
 * throws. The last test leaves the process with requests still open, in a child process.
 */
#include "core/http/runtime.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>

#include "core/http/crypto_provider.h"
#include "tests/core/http/http_test_support.h"

namespace drova::http {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, WorkerCountComesFromTheEnvironmentOrTheCpus) {
  struct Case {
    std::optional<std::string_view> env;
    std::size_t cpus, want;
  };
  // Blanks around the number are ignored. Zero, negative or unreadable text falls back to the CPU
  // count, and an unknown count of 0 still gives one worker. The setting may exceed the CPUs: "64"
  // on 2 gives 64.
  const Case cases[] = {
      {std::nullopt, 8, 8}, {"4", 8, 4},   {" 3 ", 8, 3},  {"0", 8, 8},  {"-2", 8, 8},
      {"x", 8, 8},          {"", 8, 8},    {"2x", 8, 8},   {std::nullopt, 0, 1}, {"64", 2, 64},
  };
  for (const auto& c : cases) EXPECT_EQ(worker_count_for(c.env, c.cpus), c.want) << (c.env ? *c.env : "(unset)");
}

TEST(Runtime, IsCreatedOnceAndRunsTasks) {
  Runtime& a = Runtime::get();
  EXPECT_EQ(&a, &Runtime::get());
  EXPECT_GE(a.worker_count(), 1u);
  auto got = testing::run([]() -> asio::awaitable<Result<int>> { co_return 42; }());
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 42);
  install_crypto_provider();
  EXPECT_TRUE(crypto_provider_installed());
}

TEST(Runtime, CancellingAWaitStopsItAtOnce) {
  // The lambda object is gone once start() returns, while its coroutine runs on. That works
  // because it captures nothing.
  auto running = testing::start([]() -> asio::awaitable<Result<bool>> {
    bool slept = co_await timer_sleeper()->sleep(std::chrono::hours(1));
    co_return slept;
  }());
  // Gives the task time to enter its wait before it is cancelled.
  std::this_thread::sleep_for(50ms);
  running.handle.cancel();
  running.handle.cancel();  // twice is harmless
  // Far shorter than the hour asked for, so a cancel without effect makes get() throw.
  auto got = running.get(5s);
  ASSERT_TRUE(got);
  // The sleeper reports the cancelled wait as false, and the operation returns that as an ordinary
  // value.
  EXPECT_FALSE(*got);
}

TEST(Runtime, ExceptionsInsideATaskBecomeErrors) {
  auto got = testing::run([]() -> asio::awaitable<Result<int>> {
    throw std::runtime_error("boom");
    // Not reached, but the co_return makes the lambda a coroutine. Without it the exception would
    // leave the call itself, before run() had a task.
    co_return 0;
  }());
  ASSERT_FALSE(got);
  EXPECT_EQ(testing::error_text(got.error()), "internal error: task failed: boom");
}

// Exit while transfers wait on a server that never answers: no hang, no crash.
TEST(RuntimeDeathTest, ProcessExitWithTransfersInFlight) {
  // This style starts the child by running the test binary again, instead of continuing in a fork
  // of a process that already has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(s, 128);  // never accepted: the kernel completes the handshakes
        socklen_t len = sizeof addr;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
        std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
        static auto client = testing::make_client();  // a static, destroyed at exit
        for (int i = 0; i < 32; ++i) {
          Request r;
          r.url = url;
          // Client and request are parameters, not captures, so they live in the coroutine frame
          // after the lambda is gone.
          testing::start([](std::shared_ptr<const HttpClient> c, Request req) -> asio::awaitable<Result<int>> {
            auto resp = co_await c->send(std::move(req));
            co_return resp ? 1 : 0;
          }(client, r));
        }
        std::this_thread::sleep_for(300ms);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace drova::http
