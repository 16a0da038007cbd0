/*
 * Turns JSON settings text into a client: the text is decoded into a FileConfig, its values are
 * moved over ClientConfig's defaults, and LlmClient::create builds the client from the result.
 * Decoding and creation can fail and hand their error back; the conversion between them cannot.
 * The model hint travels beside the config, since it only steers the choice of provider.
 */
#include "core/client/file_config.h"

#include "core/http/headers.h"

namespace drova::client {

Result<FileConfig> parse_file_config(std::string_view text) {
  auto decoded = json::decode_text<FileConfig>(text);
  if (!decoded)
    return std::unexpected(LlmError::bad_request("invalid client config JSON: " + decoded.error().to_string(), 400));
  return std::move(*decoded);
}

ClientConfig FileConfig::into_client_config() && {
  ClientConfig config;
  if (api_key) config.api_key = auth::SecretString(std::move(*api_key));
  if (base_url) config = std::move(config).with_base_url(std::move(*base_url));
  if (timeout_secs) config.timeout = Seconds(*timeout_secs);
  if (max_retries) config.max_retries = *max_retries;
  if (extra_headers) {
    for (auto& [name, value] : *extra_headers) {
      // Pairs the HTTP client would refuse are dropped, each on its own.
      if (name.size() > 65535 || !http::is_valid_header_name(name) || !http::is_valid_header_value(value)) continue;
      // Map keys are const, so the name is copied while the value can be moved.
      config.extra_headers.emplace_back(name, std::move(value));
    }
  }
  if (cache) {
    CacheSettings settings;
    settings.max_entries = cache->max_entries.value_or(256);
    settings.ttl = Seconds(cache->ttl_seconds.value_or(300));
    // The match is exact: an absent backend or "memory" keeps the default one and ignores
    // backend_config, while other text, even "Memory", is taken as an OpenDAL backend name.
    if (cache->backend && *cache->backend != "memory") {
      settings.backend = model::OpenDalCacheBackend{
          std::move(*cache->backend),
          cache->backend_config ? std::move(*cache->backend_config) : std::map<std::string, std::string>{}};
    }
    config.cache = std::move(settings);
  }
  if (budget) {
    BudgetSettings settings;
    settings.global_limit = budget->global_limit;
    if (budget->model_limits) settings.model_limits = std::move(*budget->model_limits);
    // Only the exact text "soft" gives Soft; an absent value or another spelling such as "Soft"
    // gives Hard.
    settings.enforcement =
        budget->enforcement && *budget->enforcement == "soft" ? model::Enforcement::Soft : model::Enforcement::Hard;
    config.budget = std::move(settings);
  }
  if (cooldown_secs) config.cooldown = Seconds(*cooldown_secs);
  if (rate_limit) {
    config.rate_limit =
        RateLimitSettings{rate_limit->rpm, rate_limit->tpm, Seconds(rate_limit->window_seconds.value_or(60))};
  }
  if (health_check_secs) config.health_check = Seconds(*health_check_secs);
  if (cost_tracking) config.cost_tracking = *cost_tracking;
  if (tracing) config.tracing = *tracing;
  // The provider entries were validated by decoding; nothing is derived from them.
  providers.reset();
  model_hint.reset();
  return config;
}

Result<ClientHandle> client_from_json(std::string_view text) {
  Result<FileConfig> file = parse_file_config(text);
  if (!file) return std::unexpected(std::move(file.error()));
  // Copied first because the conversion consumes the file and resets model_hint; read afterwards,
  // the hint would be lost.
  std::optional<std::string> hint = file->model_hint;
  return LlmClient::create(std::move(*file).into_client_config(), std::move(hint));
}

}  // namespace drova::client
