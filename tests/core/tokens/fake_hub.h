// Test support: the fake model hub (tests/fakes/hub/fake_hub.py) run as a
// child process on a free loopback port, with its repositories in a
// temporary directory.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/json/value.h"

namespace drova::tokens::testing {

// Starts a child process that serves files from a temporary directory, and stops it on
// destruction. The constructor waits until the child has printed its port or ended, so check
// running() before using endpoint(). The directory is the channel between both sides: the add
// methods and set_config write into it, and requests() reads the log back.
class FakeHub {
 public:
  FakeHub() {
    namespace fs = std::filesystem;
    // The process id separates test processes and the counter separates hubs within one, as in
    // `drova-hub-4711-0` and `drova-hub-4711-1`.
    dir_ = fs::temp_directory_path() / ("drova-hub-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    fs::create_directories(dir_ / "repos");
    fs::create_directories(dir_ / "cache");
    // Written before the fork so that the file exists when the child starts.
    set_config("{}");
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      std::string script = std::string(DROVA_SOURCE_DIR) + "/tests/fakes/hub/fake_hub.py";
      std::string root = (dir_ / "repos").string(), config = (dir_ / "config.json").string();
      std::string log = (dir_ / "log.jsonl").string();
      ::execl("/usr/bin/python3", "python3", script.c_str(), root.c_str(), config.c_str(), log.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent's write end is closed by now, so a child that exits without printing gives end of
    // file and port 0, not a hang.
    std::FILE* f = ::fdopen(out[0], "r");
    if (f && std::fscanf(f, "%d", &port_) != 1) port_ = 0;
    if (f) std::fclose(f);
  }

  ~FakeHub() {
    // After a failed pipe or fork pid_ is -1, which kill would take as every process it may
    // signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  bool running() const { return port_ > 0; }
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::filesystem::path cache_dir() const { return dir_ / "cache"; }

  void add_file(const std::string& repo, const std::string& name, const std::filesystem::path& from) {
    std::filesystem::create_directories(dir_ / "repos" / repo);
    std::filesystem::copy_file(from, dir_ / "repos" / repo / name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  void add_text(const std::string& repo, const std::string& name, const std::string& text) {
    std::filesystem::create_directories(dir_ / "repos" / repo);
    std::ofstream(dir_ / "repos" / repo / name, std::ios::binary) << text;
  }
  void set_config(const std::string& json) { std::ofstream(dir_ / "config.json") << json; }

  // The requests the hub has seen, as {"host", "path", "authorization"} objects.
  json::Array requests() const {
    json::Array out;
    std::ifstream log(dir_ / "log.jsonl");
    // Lines that do not parse are skipped, and a log that does not exist yet gives an empty array.
    for (std::string line; std::getline(log, line);) {
      if (auto v = json::parse(line)) out.push_back(std::move(*v));
    }
    return out;
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace drova::tokens::testing
