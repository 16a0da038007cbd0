// Throughput and client CPU per request of the HTTP layer against a local
// server answering a fixed chat completion (nginx in the figures we report;
// see bench/http_vs_wrk.sh, which also runs wrk as the floor).
//
//   DROVA_BENCH_HTTP_URL   e.g. http://127.0.0.1:18080/v1/chat/completions
//   DROVA_BENCH_HTTPS_URL  e.g. https://127.0.0.1:18443/v1/chat/completions
//   DROVA_BENCH_CA         the CA file of the HTTPS server
//
// Each run sends a fixed number of requests from C concurrent tasks on one
// client. Counters: req_per_s, cpu_us_per_req (user + system time of this
// process per request) and errors. BM_Http1 and BM_Http1Transport spawn each
// task on a lane of its own (a thread hop per transport event: the price of
// spreading CPU work); the *Local and Https* runs spawn them on the client's
// strand (spawn_on), the way request tasks should run. BM_Http1 goes through
// post_json_raw (span, JSON parse); *Transport is send + read_all only.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

#include "core/http/client.h"
#include "core/http/senders.h"
#include "core/http/task.h"

namespace {

using namespace drova;
using namespace drova::http;

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

struct Shared {
  std::atomic<long> remaining{0};
  std::atomic<long> errors{0};
  std::string first_error;
  std::mutex mu;
};

// Full sender path: request built per attempt, span, JSON parse of the answer.
asio::awaitable<Result<int>> sender_worker(ClientRef client, std::string url, SharedBytes body,
                                           std::shared_ptr<Shared> shared) {
  while (shared->remaining.fetch_sub(1) > 0) {
    auto r = co_await post_json_raw(client, url, body, Header{"Authorization", "Bearer sk-bench"}, {}, 0);
    if (!r) {
      if (shared->errors.fetch_add(1) == 0) {
        std::lock_guard lock(shared->mu);
        shared->first_error = llm_error_to_string(r.error());
      }
    }
  }
  co_return 0;
}

// Transport alone: send and read the body whole.
asio::awaitable<Result<int>> transport_worker(ClientRef client, std::string url, SharedBytes body,
                                              std::shared_ptr<Shared> shared) {
  while (shared->remaining.fetch_sub(1) > 0) {
    Request req = json_post_request(url, body, Header{"Authorization", "Bearer sk-bench"}, {});
    auto resp = co_await client->send(std::move(req));
    bool ok = resp && resp->status() == 200;
    if (resp) {
      auto text = co_await resp->read_all();
      ok = ok && text.has_value();
    }
    if (!ok) shared->errors.fetch_add(1);
  }
  co_return 0;
}

void run_load(benchmark::State& state, bool tls, HttpVersion version, bool full_sender,
              bool on_client_strand = false) {
  const char* url = env(tls ? "DROVA_BENCH_HTTPS_URL" : "DROVA_BENCH_HTTP_URL");
  if (!url) {
    state.SkipWithError("set DROVA_BENCH_HTTP_URL / DROVA_BENCH_HTTPS_URL (see bench/http_vs_wrk.sh)");
    return;
  }
  const long concurrency = state.range(0);
  const long total = state.range(1);
  HttpClientOptions options;
  options.http_version = version;
  if (const char* ca = env("DROVA_BENCH_CA")) options.ca_file = ca;
  auto created = HttpClient::create(options);
  if (!created) {
    state.SkipWithError("client");
    return;
  }
  ClientRef client = *created;
  auto body = make_shared_bytes(
      R"({"model":"gpt-4o","messages":[{"role":"user","content":"Say hello."}],"stream":false})");

  long errors = 0;
  double wall = 0, cpu = 0;
  long done = 0;
  std::string first_error;
  for (auto _ : state) {
    auto shared = std::make_shared<Shared>();
    shared->remaining = total;
    std::vector<std::future<Result<int>>> futures;
    double cpu0 = cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < concurrency; ++i) {
      auto p = std::make_shared<std::promise<Result<int>>>();
      futures.push_back(p->get_future());
      auto op = full_sender ? sender_worker(client, url, body, shared) : transport_worker(client, url, body, shared);
      auto done = [p](Result<int> r) { p->set_value(std::move(r)); };
      if (on_client_strand) spawn_on<int>(client->strand(), std::move(op), done);
      else spawn<int>(std::move(op), done);
    }
    for (auto& f : futures) f.get();
    double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(w);
    wall += w;
    cpu += cpu_seconds() - cpu0;
    errors += shared->errors.load();
    done += total;
    if (first_error.empty()) first_error = shared->first_error;
  }
  state.counters["req_per_s"] = done / wall;
  state.counters["cpu_us_per_req"] = cpu / done * 1e6;
  state.counters["errors"] = static_cast<double>(errors);
  if (!first_error.empty()) state.SetLabel("first error: " + first_error);
}

void BM_Http1(benchmark::State& s) { run_load(s, false, HttpVersion::Http1_1, true); }
void BM_Http1Transport(benchmark::State& s) { run_load(s, false, HttpVersion::Http1_1, false); }
void BM_Http1Local(benchmark::State& s) { run_load(s, false, HttpVersion::Http1_1, true, true); }
void BM_Https1(benchmark::State& s) { run_load(s, true, HttpVersion::Http1_1, true, true); }
void BM_Https2(benchmark::State& s) { run_load(s, true, HttpVersion::Http2, true, true); }

#define LOADS(bm)                                                                                           \
  BENCHMARK(bm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Args({1, 5000})->Args(     \
      {64, 50000})->Args({1024, 50000})
LOADS(BM_Http1);
LOADS(BM_Http1Transport);
LOADS(BM_Http1Local);
LOADS(BM_Https1);
LOADS(BM_Https2);
// One client holding 10,000 requests in flight at once.
BENCHMARK(BM_Http1Local)->Name("BM_Http1Local_10k")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Args(
    {10000, 40000});
BENCHMARK(BM_Https2)->Name("BM_Https2_10k")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Args(
    {10000, 40000});

}  // namespace

