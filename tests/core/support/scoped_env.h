// ScopedEnv: environment changes that a test undoes when it ends.
//
// Records each variable's value before its first change and restores it (or
// unsets it) on destruction, in reverse order. Not thread-safe: change the
// environment only while no operation that reads it is in flight.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace drova::testing {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }

  ScopedEnv& set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
    return *this;
  }
  ScopedEnv& unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
    return *this;
  }
  // Sends every request to a host other than this machine through a proxy
  // address where nothing listens, so a test that reaches for a public API by
  // mistake fails at once instead of going out.
  ScopedEnv& offline() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      set(name, "http://127.0.0.1:9");
    set("no_proxy", "127.0.0.1,localhost");
    set("NO_PROXY", "127.0.0.1,localhost");
    return *this;
  }
  // Unsets every variable that provider selection and key lookup read.
  ScopedEnv& clear_provider_vars() {
    for (const char* name : {"OPENAI_API_KEY", "AZURE_OPENAI_ENDPOINT", "AZURE_ENDPOINT", "AZURE_API_VERSION",
                             "GITHUB_COPILOT_API_BASE", "VERTEXAI_PROJECT", "VERTEXAI_LOCATION", "AWS_ACCESS_KEY_ID",
                             "AWS_DEFAULT_REGION", "AWS_REGION", "BEDROCK_BASE_URL", "BEDROCK_CROSS_REGION"})
      unset(name);
    return *this;
  }

 private:
  void remember(const std::string& name) {
    for (const auto& s : saved_)
      if (s.first == name) return;
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace drova::testing
