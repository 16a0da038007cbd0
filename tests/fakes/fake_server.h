// drova::testing::FakeServer: the fake provider server as a child process.
//
// Starts /usr/bin/python3 tests/fakes/server.py on a free port of 127.0.0.1
// (HTTP, or HTTPS with a fresh test CA), reads the port from its ready line
// and stops it on destruction; the child also exits when this process dies.
// The control calls (request log, scripts, reset) are blocking HTTP calls of
// their own, independent of the code under test. For tests only; not
// thread-safe.
#pragma once

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/json/value.h"

#ifndef DROVA_SOURCE_DIR
#error "DROVA_SOURCE_DIR must name the repository root"
#endif

namespace drova::testing {

class FakeServer {
 public:
  enum class Kind { Http, Https, Http2 };

  explicit FakeServer(Kind kind = Kind::Http) {
    std::string root = DROVA_SOURCE_DIR;
    std::string script = root + (kind == Kind::Http2 ? "/tests/fakes/h2_server.py" : "/tests/fakes/server.py");
    std::vector<std::string> args = {"/usr/bin/python3", script, "--port", "0", "--watch-stdin"};
    if (kind != Kind::Http) {
      tls_dir_ = std::filesystem::temp_directory_path() /
                 ("drova-fake-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
      args.push_back("--tls");
      args.push_back(tls_dir_.string());
    }
    int out[2], in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0) throw std::runtime_error("pipe failed");
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(1);
      ::dup2(out[1], 1);
      ::dup2(in[0], 0);
      ::close(out[0]);
      ::close(out[1]);
      ::close(in[0]);
      ::close(in[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    stdin_ = in[1];
    ::fcntl(stdin_, F_SETFD, FD_CLOEXEC);
    std::string line = read_line(out[0], std::chrono::seconds(30));
    ::close(out[0]);
    auto ready = json::parse(line);
    if (!ready || !ready->find("port")) {
      stop();
      throw std::runtime_error("fake server did not start: " + line);
    }
    port_ = static_cast<int>(*ready->find("port")->as_u64());
    url_ = *ready->find("url")->as_string();
    if (const json::Value* ca = ready->find("ca"); ca && ca->is_string()) ca_file_ = *ca->as_string();
  }

  ~FakeServer() { stop(); }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:N" or "https://127.0.0.1:N"; append a path.
  const std::string& url() const { return url_; }
  std::string url(std::string_view path) const { return url_ + std::string(path); }
  // The test CA (PEM) of an HTTPS server; empty for HTTP.
  const std::string& ca_file() const { return ca_file_; }

  // The request log, oldest first.
  json::Array requests() const {
    auto v = json::parse(control("GET", "/_fake/requests", ""));
    return v && v->as_array() ? *v->as_array() : json::Array{};
  }
  // The recorded requests whose path is `path`.
  json::Array requests_to(std::string_view path) const {
    json::Array out;
    for (auto& r : requests())
      if (r.find("path") && *r.find("path")->as_string() == path) out.push_back(r);
    return out;
  }
  // Queues scenario steps: `spec` is the JSON of POST /_fake/script.
  void script(const std::string& spec) const { control("POST", "/_fake/script", spec); }
  void reset() const { control("DELETE", "/_fake/requests", ""); }

  // Polls `pred` over the request log for up to `limit`; true once it holds.
  template <typename Pred>
  bool wait_for(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (pred(requests())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred(requests());
  }

  // A blocking call to the fake (its own connection, TLS trusting the test CA).
  std::string control(const std::string& method, const std::string& path, const std::string& body) const {
    CURL* e = curl_easy_init();
    std::string out;
    std::string full = url_ + path;
    curl_easy_setopt(e, CURLOPT_URL, full.c_str());
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT, 30L);
    if (!ca_file_.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, ca_file_.c_str());
    if (!body.empty()) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.c_str());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* u) {
      static_cast<std::string*>(u)->append(p, s * n);
      return s * n;
    });
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &out);
    CURLcode rc = curl_easy_perform(e);
    curl_easy_cleanup(e);
    if (rc != CURLE_OK) throw std::runtime_error(std::string("fake control call failed: ") + curl_easy_strerror(rc));
    return out;
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }

  static std::string read_line(int fd, std::chrono::seconds limit) {
    std::string line;
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c;
      ssize_t n = ::read(fd, &c, 1);
      if (n <= 0) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }

  void stop() {
    if (stdin_ >= 0) {
      ::close(stdin_);
      stdin_ = -1;
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
      pid_ = -1;
    }
    if (!tls_dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(tls_dir_, ec);
      tls_dir_.clear();
    }
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
  std::string url_;
  std::string ca_file_;
  std::filesystem::path tls_dir_;
};

// One server of each kind per test process, started on first use.
inline FakeServer& shared_fake(FakeServer::Kind kind = FakeServer::Kind::Http) {
  static FakeServer* servers[3] = {nullptr, nullptr, nullptr};
  auto& s = servers[static_cast<int>(kind)];
  if (!s) s = new FakeServer(kind);  // stopped by the child's parent-death signal
  return *s;
}

}  // namespace drova::testing
