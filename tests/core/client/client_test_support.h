// Helpers of the client tests: clients pointed at the fake provider server,
// and readers of its request log.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <string>

#include "core/client/llm_client.h"
#include "tests/core/http/http_test_support.h"
#include "tests/fakes/fake_server.h"

namespace drova::client::testing {

using drova::testing::FakeServer;
using drova::testing::shared_fake;
using http::testing::RecordingSleeper;
using http::testing::run;

// Transport settings for tests: retry waits are recorded, never slept.
inline http::HttpClientOptions test_transport(std::shared_ptr<RecordingSleeper> sleeper) {
  http::HttpClientOptions o;
  o.sleeper = std::move(sleeper);
  return o;
}

inline ClientConfig config_with_key(std::string key, std::uint32_t max_retries = 3) {
  ClientConfig config;
  config.api_key = auth::SecretString(std::move(key));
  config.max_retries = max_retries;
  return config;
}

inline ClientHandle must(Result<ClientHandle> c) {
  if (!c) throw std::runtime_error("client: " + llm_error_to_string(c.error()));
  return *c;
}

// The value of the first header `name` (case-insensitive) of a logged request.
inline std::optional<std::string> logged_header(const json::Value& request, std::string_view name) {
  const json::Value* headers = request.find("headers");
  if (!headers || !headers->as_array()) return std::nullopt;
  for (const json::Value& h : *headers->as_array()) {
    const json::Array& pair = *h.as_array();
    if (http::header_name_equals(*pair[0].as_string(), name)) return *pair[1].as_string();
  }
  return std::nullopt;
}

// The header names of a logged request, in wire order.
inline std::vector<std::string> logged_header_names(const json::Value& request) {
  std::vector<std::string> out;
  for (const json::Value& h : *request.find("headers")->as_array()) out.push_back(*(*h.as_array())[0].as_string());
  return out;
}

// The body bytes of a logged request.
inline std::string logged_bytes(const json::Value& request) {
  const std::string& b64 = *request.find("body_b64")->as_string();
  std::string out(b64.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock counts the padding as data.
  std::size_t pad = b64.ends_with("==") ? 2 : b64.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

// The body of a logged request as JSON (null when it is not JSON).
inline json::Value logged_body(const json::Value& request) {
  auto v = json::parse(logged_bytes(request));
  return v ? std::move(*v) : json::Value();
}

inline std::string field(const json::Value& request, std::string_view key) {
  const json::Value* v = request.find(key);
  return v && v->as_string() ? *v->as_string() : std::string();
}

}  // namespace drova::client::testing
