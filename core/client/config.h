// drova::client::ClientConfig: the settings of one LlmClient.
//
// Built by `client_from_parameters` or from the JSON file configuration, then
// moved whole into LlmClient::create, which resolves the key and the token
// source. The API key lives in a SecretString, zeroed when the configuration
// is released. Of the sections, only the key, the base URL, the timeout, the
// retry count and the extra headers shape a client; the cache, budget, rate
// limit, cooldown, health check, cost tracking and tracing settings are kept
// as given and read by nothing. Plain value; move-only.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/auth/secret.h"
#include "core/client/token_source.h"
#include "core/http/headers.h"
#include "core/model/provider_config.h"

namespace drova::client {

// Whole seconds over the full unsigned 64-bit range, as the configuration gives them.
using Seconds = std::chrono::duration<std::uint64_t>;

struct CacheSettings {
  std::uint64_t max_entries = 256;
  Seconds ttl{300};
  model::CacheBackend backend;
};

struct BudgetSettings {
  std::optional<double> global_limit;
  std::map<std::string, double> model_limits;
  model::Enforcement enforcement = model::Enforcement::Hard;
};

struct RateLimitSettings {
  std::optional<std::uint32_t> rpm;
  std::optional<std::uint64_t> tpm;
  Seconds window{60};
};

struct ClientConfig {
  auth::SecretString api_key;  // empty: no key
  bool api_key_from_env = true;
  std::optional<std::string> base_url;  // never ends with '/'; present switches off re-detection
  Seconds timeout{60};
  std::uint32_t max_retries = 3;
  http::HeaderList extra_headers;  // default headers of the HTTP client
  TokenSourcePtr token_source;

  std::optional<CacheSettings> cache;
  std::optional<BudgetSettings> budget;
  std::optional<RateLimitSettings> rate_limit;
  std::optional<Seconds> cooldown;
  std::optional<Seconds> health_check;
  bool cost_tracking = false;
  bool tracing = false;

  // The configuration with `base_url` set to `url` without its trailing '/'
  // characters (an empty result still counts as a base URL).
  ClientConfig with_base_url(std::string url) &&;
};

}  // namespace drova::client
