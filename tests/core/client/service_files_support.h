// Fixture of the file, batch and responses endpoint tests: clients of the
// shared fake server, one of them through a provider that shows the body it
// is given and signs the bytes, so tests can see what the headers saw.
#pragma once

#include <gtest/gtest.h>

#include "core/client/service_endpoints.h"
#include "core/provider/openai.h"
#include "tests/core/client/client_test_support.h"
#include "tests/core/support/scoped_env.h"

namespace drova::client::testing {

// An OpenAI-format provider at `base` whose per-request header shows the body
// value ("null" for none) and whose signature covers method, URL and bytes.
class BodyShowingProvider final : public provider::Provider {
 public:
  explicit BodyShowingProvider(std::string base, std::string name = "showing")
      : base_(std::move(base)), name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  std::string_view base_url() const override { return base_; }
  HeaderList request_headers(const json::Value& body) const override { return {{"X-Body", json::to_string(body)}}; }
  HeaderList sign_request(std::string_view method, std::string_view url, std::string_view bytes) const override {
    return {{"X-Sig", std::string(method) + " " + std::string(url) + " [" + std::string(bytes) + "]"}};
  }
  bool matches_model(std::string_view) const override { return true; }
  std::string_view strip_model_prefix(std::string_view model) const override { return model; }

 private:
  std::string base_;
  std::string name_;
};

class ServiceEndpoints : public ::testing::Test {
 protected:
  void SetUp() override {
    env.clear_provider_vars().offline();
    fake().reset();
  }
  static FakeServer& fake() { return shared_fake(); }

  ClientHandle with(ProviderPtr p, std::uint32_t max_retries = 3) {
    return must(LlmClient::with_provider(config_with_key("sk-test", max_retries), std::move(p),
                                         test_transport(sleeper)));
  }
  ClientHandle openai(std::uint32_t max_retries = 3) {
    return with(std::make_shared<const provider::OpenAiProvider>(fake().url("/v1")), max_retries);
  }
  ClientHandle showing() { return with(std::make_shared<const BodyShowingProvider>(fake().url("/v1"))); }
  // An Azure client whose URLs carry "?api-version=2024-10-21".
  ClientHandle azure() {
    env.set("AZURE_API_VERSION", "2024-10-21");
    ClientConfig config = std::move(config_with_key("az-key")).with_base_url(fake().url());
    return must(LlmClient::create(std::move(config), "azure/prod", test_transport(sleeper)));
  }

  json::Value last() const { return fake().requests().back(); }
  std::vector<std::string> raw_paths() const {
    std::vector<std::string> out;
    for (const auto& r : fake().requests()) out.push_back(field(r, "raw_path"));
    return out;
  }

  drova::testing::ScopedEnv env;
  std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
};

template <class T>
std::string error_text(const Result<T>& r) {
  return r ? std::string("(success)") : llm_error_to_string(r.error());
}

}  // namespace drova::client::testing
