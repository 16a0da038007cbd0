// drova::client::FileConfig: the JSON text form of a client's settings.
//
// Decoded strictly from the whole text: unknown, repeated and (in the
// provider entries) missing keys fail, every member may be null (not given),
// and each record may also be written as an array of its values in
// declaration order. `client_from_json` decodes, converts with
// `into_client_config` (defaults applied, invalid extra headers dropped
// without a word, the providers section validated and discarded) and builds
// the client with the configuration's model hint. Plain values; the decoders
// keep no state and may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/client/config.h"
#include "core/client/llm_client.h"
#include "core/json/record.h"

namespace drova::client {

struct FileCacheConfig {
  std::optional<std::size_t> max_entries;
  std::optional<std::uint64_t> ttl_seconds;
  std::optional<std::string> backend;
  std::optional<std::map<std::string, std::string>> backend_config;
};
constexpr auto json_record(const FileCacheConfig*) {
  return json::record<FileCacheConfig>("FileCacheConfig", json::field(&FileCacheConfig::max_entries, "max_entries"),
                                       json::field(&FileCacheConfig::ttl_seconds, "ttl_seconds"),
                                       json::field(&FileCacheConfig::backend, "backend"),
                                       json::field(&FileCacheConfig::backend_config, "backend_config"))
      .reject_unknown();
}

struct FileBudgetConfig {
  std::optional<double> global_limit;
  std::optional<std::map<std::string, double>> model_limits;
  std::optional<std::string> enforcement;
};
constexpr auto json_record(const FileBudgetConfig*) {
  return json::record<FileBudgetConfig>("FileBudgetConfig",
                                        json::field(&FileBudgetConfig::global_limit, "global_limit"),
                                        json::field(&FileBudgetConfig::model_limits, "model_limits"),
                                        json::field(&FileBudgetConfig::enforcement, "enforcement"))
      .reject_unknown();
}

struct FileRateLimitConfig {
  std::optional<std::uint32_t> rpm;
  std::optional<std::uint64_t> tpm;
  std::optional<std::uint64_t> window_seconds;
};
constexpr auto json_record(const FileRateLimitConfig*) {
  return json::record<FileRateLimitConfig>("FileRateLimitConfig", json::field(&FileRateLimitConfig::rpm, "rpm"),
                                           json::field(&FileRateLimitConfig::tpm, "tpm"),
                                           json::field(&FileRateLimitConfig::window_seconds, "window_seconds"))
      .reject_unknown();
}

struct FileProviderConfig {
  std::string name;
  std::string base_url;
  std::optional<std::string> auth_header;
  std::vector<std::string> model_prefixes;
};
constexpr auto json_record(const FileProviderConfig*) {
  return json::record<FileProviderConfig>("FileProviderConfig", json::field(&FileProviderConfig::name, "name"),
                                          json::field(&FileProviderConfig::base_url, "base_url"),
                                          json::field(&FileProviderConfig::auth_header, "auth_header"),
                                          json::field(&FileProviderConfig::model_prefixes, "model_prefixes"))
      .reject_unknown();
}

struct FileConfig {
  std::optional<std::string> api_key;
  std::optional<std::string> base_url;
  std::optional<std::string> model_hint;
  std::optional<std::uint64_t> timeout_secs;
  std::optional<std::uint32_t> max_retries;
  std::optional<std::map<std::string, std::string>> extra_headers;
  std::optional<FileCacheConfig> cache;
  std::optional<FileBudgetConfig> budget;
  std::optional<std::uint64_t> cooldown_secs;
  std::optional<FileRateLimitConfig> rate_limit;
  std::optional<std::uint64_t> health_check_secs;
  std::optional<bool> cost_tracking;
  std::optional<bool> tracing;
  std::optional<std::vector<FileProviderConfig>> providers;

  // The settings of a client: ClientConfig's defaults, overridden by what the
  // file gives. Cannot fail; consumes the file.
  ClientConfig into_client_config() &&;
};
constexpr auto json_record(const FileConfig*) {
  return json::record<FileConfig>(
             "FileConfig", json::field(&FileConfig::api_key, "api_key"), json::field(&FileConfig::base_url, "base_url"),
             json::field(&FileConfig::model_hint, "model_hint"), json::field(&FileConfig::timeout_secs, "timeout_secs"),
             json::field(&FileConfig::max_retries, "max_retries"),
             json::field(&FileConfig::extra_headers, "extra_headers"), json::field(&FileConfig::cache, "cache"),
             json::field(&FileConfig::budget, "budget"), json::field(&FileConfig::cooldown_secs, "cooldown_secs"),
             json::field(&FileConfig::rate_limit, "rate_limit"),
             json::field(&FileConfig::health_check_secs, "health_check_secs"),
             json::field(&FileConfig::cost_tracking, "cost_tracking"), json::field(&FileConfig::tracing, "tracing"),
             json::field(&FileConfig::providers, "providers"))
      .reject_unknown();
}

// Decodes the whole text; a failure is LlmError::BadRequest (400)
// "invalid client config JSON: <description> at line L column C".
Result<FileConfig> parse_file_config(std::string_view text);

// A client from the JSON configuration text.
Result<ClientHandle> client_from_json(std::string_view text);

}  // namespace drova::client
