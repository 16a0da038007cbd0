/*
 * Builds a client and supplies the provider, authorization and headers its requests need. Both
 * create overloads end in with_provider, which settles the key or token source, builds the HTTP
 * client and computes the headers kept for the client's life. After that nothing changes, so the
 * request helpers only read shared state. Requests with a model go through provider_for and may
 * use another provider; the cached helpers serve the client's own provider alone.
 */
#include "core/client/llm_client.h"

// g++ 12 misreads asio's coroutine-frame allocator as a new/delete mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <limits>

#include "core/http/crypto_provider.h"
#include "core/provider/azure.h"
#include "core/provider/compatible.h"
#include "core/provider/detect.h"
#include "core/provider/env.h"
#include "core/provider/openai.h"

namespace drova::client {

namespace {

// Compared with a provider's name() both when the token source is installed and when it is used,
// so these checks must keep agreeing.
constexpr std::string_view kVertexName = "vertex_ai";

// With a base URL only an "azure/" prefix on the hint matters, and other hints are ignored.
// Without one, a hint that detection does not know is no error: the client falls back to OpenAI.
ProviderPtr choose_provider(const ClientConfig& config, const std::optional<std::string>& hint) {
  if (!config.base_url) {
    if (hint) {
      if (ProviderPtr detected = provider::detect_provider(*hint)) return detected;
    }
    return provider::openai_provider();
  }
  if (hint && hint->starts_with("azure/"))
    return std::make_shared<const provider::AzureProvider>(provider::AzureProvider::create(*config.base_url));
  return std::make_shared<const provider::OpenAiCompatibleProvider>("custom", *config.base_url);
}

// Saturates instead of overflowing the signed 64-bit count: kMax is 9223372036, so 9223372036
// seconds still convert exactly and 9223372037 becomes the largest duration.
std::chrono::nanoseconds to_nanoseconds(Seconds s) {
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / 1'000'000'000;
  if (s.count() > kMax) return std::chrono::nanoseconds::max();
  return std::chrono::seconds(static_cast<std::int64_t>(s.count()));
}

Header bearer_token_header(auth::SecretString token) {
  // The formatted value is ordinary text; the token's own storage is zeroed
  // when `token` goes out of scope here.
  std::string value;
  // 7 is the length of "Bearer ", so both appends fit into one allocation.
  value.reserve(7 + token.size());
  value.append("Bearer ").append(token.expose());
  return Header{"Authorization", std::move(value)};
}

}  // namespace

// Carries the finished members into the private constructor, so each step that can fail is over
// before a client exists.
struct LlmClient::Parts {
  ClientConfig config;
  ProviderPtr provider;
  std::shared_ptr<const http::HttpClient> http;
  std::optional<Header> auth_header;
  HeaderList static_headers;
};

LlmClient::LlmClient(Parts parts)
    : config_(std::move(parts.config)),
      provider_(std::move(parts.provider)),
      http_(std::move(parts.http)),
      auth_header_(std::move(parts.auth_header)),
      static_headers_(std::move(parts.static_headers)) {}

// A replaced entry keeps the place of the first: X-A: 1, B: 2, x-a: 3 becomes x-a: 3, B: 2. The
// table thus holds a name at most once, which is why the search may stop at its first match.
HeaderList merge_default_headers(const HeaderList& extra) {
  HeaderList table;
  for (const Header& h : extra) {
    bool replaced = false;
    for (Header& existing : table) {
      if (http::header_name_equals(existing.first, h.first)) {
        existing = h;
        replaced = true;
        break;
      }
    }
    if (!replaced) table.push_back(h);
  }
  return table;
}

Result<ClientHandle> LlmClient::create(ClientConfig config, std::optional<std::string> model_hint) {
  return create(std::move(config), std::move(model_hint), http::HttpClientOptions{});
}

Result<ClientHandle> LlmClient::create(ClientConfig config, std::optional<std::string> model_hint,
                                       http::HttpClientOptions transport) {
  ProviderPtr chosen = choose_provider(config, model_hint);
  return with_provider(std::move(config), std::move(chosen), std::move(transport));
}

Result<ClientHandle> LlmClient::with_provider(ClientConfig config, ProviderPtr chosen,
                                              http::HttpClientOptions transport) {
  if (Result<void> valid = chosen->validate(); !valid) return std::unexpected(std::move(valid.error()));

  // A variable that is set but empty counts as not set. A provider that names no variable passes
  // through here with the key still empty.
  if (config.api_key_from_env && config.api_key.empty()) {
    if (std::optional<std::string_view> var = chosen->api_key_env_var()) {
      std::optional<std::string> value = provider::read_env(*var);
      if (!value || value->empty()) {
        return std::unexpected(LlmError::authentication(
            "no API key provided and environment variable " + std::string(*var) + " is not set", 401));
      }
      config.api_key = auth::SecretString(std::move(*value));
    }
  }

  // Runs after the environment lookup, so a key found there, like a token source given by the
  // caller, keeps this one from being created.
  if (!config.token_source && config.api_key.empty() && chosen->name() == kVertexName) {
    Result<TokenSourcePtr> source = create_vertex_token_source();
    if (!source) return std::unexpected(std::move(source.error()));
    config.token_source = std::move(*source);
  }

  transport.default_headers = merge_default_headers(config.extra_headers);
  transport.timeout = to_nanoseconds(config.timeout);
  http::install_crypto_provider();
  Result<std::shared_ptr<http::HttpClient>> built = http::HttpClient::create(std::move(transport));
  if (!built) return std::unexpected(std::move(built.error()));

  Parts parts;
  // The headers are read from the provider and the key before both are moved into parts below;
  // keep that order.
  parts.auth_header = chosen->auth_header(config.api_key.expose());
  parts.static_headers = chosen->static_headers();
  parts.http = std::move(*built);
  parts.provider = std::move(chosen);
  parts.config = std::move(config);
  // The constructor is private, which std::make_shared could not reach.
  return ClientHandle(new LlmClient(std::move(parts)));
}

// A base URL pins each model to the client's own provider. When detection finds nothing the result
// is again the own provider, so an unknown model is not refused here.
ProviderPtr LlmClient::provider_for(std::string_view model) const {
  if (config_.base_url || provider_->matches_model(model)) return provider_;
  if (ProviderPtr detected = provider::detect_provider(model)) return detected;
  return provider_;
}

// The handle is taken by value so that the coroutine frame keeps the client, and with it the token
// source, alive across the wait.
asio::awaitable<Result<std::optional<Header>>> LlmClient::resolve_auth_header(ClientHandle client,
                                                                              ProviderPtr request_provider) {
  // The token is a Google credential: a request re-routed to another kind
  // authenticates with the client's key instead.
  if (client->config_.token_source && request_provider->name() == kVertexName) {
    Result<auth::SecretString> token = co_await client->config_.token_source->token();
    if (!token) co_return std::unexpected(std::move(token.error()));
    co_return bearer_token_header(std::move(*token));
  }
  // Computed afresh, because the request's provider may differ from the one auth_header_ was made
  // for.
  co_return request_provider->auth_header(client->config_.api_key.expose());
}

asio::awaitable<Result<std::optional<Header>>> LlmClient::resolve_cached_auth_header(ClientHandle client) {
  if (client->config_.token_source && client->provider_->name() == kVertexName) {
    Result<auth::SecretString> token = co_await client->config_.token_source->token();
    if (!token) co_return std::unexpected(std::move(token.error()));
    co_return bearer_token_header(std::move(*token));
  }
  co_return client->auth_header_;
}

// `bytes` must be exactly the body that is sent, since the signature is made from it. The three
// groups are appended without merging, so a name present in two of them appears twice.
HeaderList LlmClient::collect_request_headers(const provider::Provider& request_provider, std::string_view url,
                                              const json::Value& body, std::string_view bytes) {
  HeaderList out = request_provider.sign_request("POST", url, bytes);
  const HeaderList& fixed = request_provider.static_headers();
  out.insert(out.end(), fixed.begin(), fixed.end());
  HeaderList per_request = request_provider.request_headers(body);
  out.insert(out.end(), std::make_move_iterator(per_request.begin()), std::make_move_iterator(per_request.end()));
  return out;
}

HeaderList LlmClient::collect_cached_request_headers(std::string_view method, std::string_view url,
                                                     const json::Value& body, std::string_view bytes) const {
  HeaderList out = provider_->sign_request(method, url, bytes);
  out.insert(out.end(), static_headers_.begin(), static_headers_.end());
  HeaderList per_request = provider_->request_headers(body);
  out.insert(out.end(), std::make_move_iterator(per_request.begin()), std::make_move_iterator(per_request.end()));
  return out;
}

// An argument that is not given leaves ClientConfig's default in place. An empty key is accepted
// here; whether the environment is then consulted is decided in with_provider.
Result<ClientHandle> client_from_parameters(std::string api_key, std::optional<std::string> base_url,
                                            std::optional<std::uint64_t> timeout_secs,
                                            std::optional<std::uint32_t> max_retries,
                                            std::optional<std::string> model_hint) {
  ClientConfig config;
  config.api_key = auth::SecretString(std::move(api_key));
  if (base_url) config = std::move(config).with_base_url(std::move(*base_url));
  if (timeout_secs) config.timeout = Seconds(*timeout_secs);
  if (max_retries) config.max_retries = *max_retries;
  return LlmClient::create(std::move(config), std::move(model_hint));
}

}  // namespace drova::client
