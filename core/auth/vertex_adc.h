// drova::auth::VertexAdcTokenSource: OAuth access tokens for Vertex AI
// clients built without an API key.
//
// A token comes from the metadata server of a Google Cloud compute
// environment when one answers, else from the application-default
// credentials: the JSON file named by GOOGLE_APPLICATION_CREDENTIALS, or the
// gcloud one ($CLOUDSDK_CONFIG, else ~/.config/gcloud,
// application_default_credentials.json), holding a service account (a JWT
// signed RS256 exchanged at its token URI) or an authorized user (its refresh
// token exchanged). The latest token is cached and reused while more than
// 300 seconds of its issued lifetime remain (3600 assumed for the credentials
// file); its text is zeroed when replaced and when the source goes.
//
// Thread-safe: any number of `get_token` calls may run at once. Cache hits
// take a shared lock for a moment; a refresh holds an asynchronous lock for
// the whole fetch, so at most one fetch runs per source and the tasks queued
// behind it reuse its token.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "core/auth/secret.h"
#include "core/error/llm_error.h"

namespace drova::http {
class HttpClient;
}

namespace drova::auth {

inline constexpr std::string_view kDefaultVertexScope = "https://www.googleapis.com/auth/cloud-platform";
inline constexpr std::string_view kMetadataTokenPath = "/computeMetadata/v1/instance/service-accounts/default/token";
inline constexpr std::string_view kMetadataHost = "169.254.169.254";
inline constexpr std::uint64_t kRefreshMarginSecs = 300;
inline constexpr std::uint64_t kDiscoveredLifetimeSecs = 3600;

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct VertexAdcOptions {
  std::string scope{kDefaultVertexScope};
  // "http://169.254.169.254" + the token path unless set.
  std::string metadata_url;
  // A machine outside Google Cloud may never answer the metadata address;
  // this bounds the wait before the credentials file is tried.
  std::chrono::nanoseconds metadata_timeout = std::chrono::seconds(3);
  std::chrono::nanoseconds exchange_timeout = std::chrono::seconds(30);
  MonotonicClock clock;  // null: std::chrono::steady_clock
};

// Whether a token obtained `elapsed` ago with lifetime `expires_in` seconds
// may be handed out again: whole elapsed seconds + 300 < expires_in.
bool adc_token_valid(std::chrono::steady_clock::duration elapsed, std::uint64_t expires_in);

class VertexAdcTokenSource {
 public:
  // VERTEX_AI_SCOPE (when set, the empty value included) or the default
  // scope; the metadata server at GCE_METADATA_HOST when set, else its
  // link-local address. LlmError::Network when no HTTP client can be built.
  static Result<std::shared_ptr<VertexAdcTokenSource>> create();
  static Result<std::shared_ptr<VertexAdcTokenSource>> create(VertexAdcOptions options);

  ~VertexAdcTokenSource();
  VertexAdcTokenSource(const VertexAdcTokenSource&) = delete;
  VertexAdcTokenSource& operator=(const VertexAdcTokenSource&) = delete;

  // A copy of a valid token, or LlmError::Authentication (401) when neither
  // the metadata server nor the credentials file gives one.
  static asio::awaitable<Result<SecretString>> get_token(std::shared_ptr<const VertexAdcTokenSource> source);

  const std::string& scope() const { return options_.scope; }
  const std::string& metadata_url() const { return options_.metadata_url; }

  struct State;  // the cache and the refresh lock

 private:
  VertexAdcTokenSource(VertexAdcOptions options, std::shared_ptr<http::HttpClient> metadata,
                       std::shared_ptr<http::HttpClient> exchange);

  VertexAdcOptions options_;
  std::shared_ptr<http::HttpClient> metadata_client_;
  std::shared_ptr<http::HttpClient> exchange_client_;
  std::unique_ptr<State> state_;
};

// The credentials-file discovery on its own, run anew on every call: a token
// for `scope`, or the reason there is none (error text for the caller to
// wrap). Uses `client` for the exchange.
asio::awaitable<std::expected<SecretString, std::string>> discover_adc_token(std::shared_ptr<http::HttpClient> client,
                                                                             std::string scope);

// A JWT assertion for a service account: header {"alg":"RS256","typ":"JWT"
// [,"kid"]}, claims iss, scope, aud, iat and exp (iat + 3600), signed with
// the PEM private key. Empty error text on success is never returned.
std::expected<std::string, std::string> service_account_assertion(std::string_view private_key_pem,
                                                                  std::string_view client_email,
                                                                  std::string_view key_id, std::string_view scope,
                                                                  std::string_view audience, std::int64_t now_secs);

}  // namespace drova::auth
