/*
 * Supplies Google access tokens for Vertex AI and caches the current one. get_token answers from
 * the cache while the token is valid; otherwise one task at a time refreshes it, asking the
 * metadata server first and then the application default credentials file. A service account file
 * is turned into a signed JWT and an authorized user file into a refresh-token request, and either
 * is exchanged for a token at an OAuth endpoint. State holds two locks: a short one around the
 * cache and an asynchronous gate held through the whole refresh. Buffers that held a token
 * response or the credentials file are wiped once parsed.
 */
#include "core/auth/vertex_adc.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <cstdlib>
#include <deque>
#include <functional>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/http/client.h"
#include "core/json/record.h"
#include "core/json/value.h"
#include "core/log/log.h"
#include "core/provider/env.h"
#include "core/provider/url.h"

namespace drova::auth {

namespace {

constexpr std::string_view kTarget = "drova_llm::auth::vertex_adc";
constexpr std::string_view kJwtBearerGrant = "urn:ietf:params:oauth:grant-type:jwt-bearer";
constexpr std::string_view kDefaultTokenUri = "https://oauth2.googleapis.com/token";

void log_at(log::Level level, std::string_view message, std::initializer_list<log::Field> fields = {}) {
  if (log::enabled(level, kTarget)) log::event(level, kTarget, message, fields);
}

// The metadata server's token answer; other keys (the token type) are
// ignored, a missing, mistyped or repeated field fails.
struct MetadataTokenResponse {
  std::string access_token;
  std::uint64_t expires_in = 0;
};
// Ties each member to its JSON key for json::decode_text. The pointer parameter is unnamed and
// unused; it only selects the overload by type.
constexpr auto json_record(const MetadataTokenResponse*) {
  return json::record<MetadataTokenResponse>("MetadataTokenResponse",
                                             json::field(&MetadataTokenResponse::access_token, "access_token"),
                                             json::field(&MetadataTokenResponse::expires_in, "expires_in"));
}

struct CachedAdcToken {
  SecretString access_token;  // zeroed on release by SecretString
  std::uint64_t expires_in = 0;
  // On the steady clock, so a change of the wall clock cannot stretch or shorten the token's life.
  // get_token fills it in for either source of the token.
  std::chrono::steady_clock::time_point obtained_at;
};

// An asynchronous mutex: a task that finds it held parks its continuation in
// the queue instead of blocking its worker; unlock hands the lock straight to
// the first parked task, in arrival order.
class AsyncGate {
 public:
  // Takes the gate at once when it is free, otherwise suspends until unlock() hands it over. The
  // inner scope releases mutex_ before the co_await, so no thread mutex is held across a
  // suspension.
  asio::awaitable<void> lock() {
    {
      std::lock_guard guard(mutex_);
      if (!locked_) {
        locked_ = true;
        co_return;
      }
    }
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
        [this](auto handler) {
          std::unique_lock guard(mutex_);
          // The gate may have been released between the first check and this one. Parking without
          // looking again could leave the task waiting with no holder left to wake it.
          if (!locked_) {
            locked_ = true;
            guard.unlock();
            // The continuation is posted rather than called here, so it does not run inside the
            // initiation of its own wait.
            asio::post(std::move(handler));
            return;
          }
          waiters_.emplace_back([h = std::move(handler)]() mutable { asio::post(std::move(h)); });
        },
        asio::use_awaitable);
  }

  void unlock() {
    // With tasks waiting, locked_ stays true throughout the hand-over, so a newcomer in lock()
    // cannot slip in ahead of the queue.
    std::unique_lock guard(mutex_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    std::move_only_function<void()> next = std::move(waiters_.front());
    waiters_.pop_front();
    // mutex_ is released before the waiter is started, which keeps the critical section down to
    // the queue itself.
    guard.unlock();
    next();  // the lock passes to it still held
  }

 private:
  std::mutex mutex_;
  bool locked_ = false;
  std::deque<std::move_only_function<void()>> waiters_;
};

std::string base64url(std::string_view bytes) {
  // Four characters for every three bytes or part of them, plus one for the null EVP_EncodeBlock
  // writes. Five bytes need 9; the call returns 8, and removing one "=" leaves 7.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  // The URL-safe alphabet of JWTs differs from plain base64 in these two characters.
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

// Wall-clock time, because the token endpoint compares the JWT's times with its own clock. Cache
// ages use the steady clock instead.
std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::expected<std::string, std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The credentials file to use, or the reason there is none.
std::expected<std::string, std::string> credentials_path() {
  // An empty variable counts as unset. A named path is returned without a look at the file, so a
  // bad one is reported later by read_file.
  if (auto named = provider::read_env("GOOGLE_APPLICATION_CREDENTIALS"); named && !named->empty()) return *named;
  std::string dir;
  if (auto config = provider::read_env("CLOUDSDK_CONFIG"); config && !config->empty()) {
    dir = *config;
  } else if (auto home = provider::read_env("HOME"); home && !home->empty()) {
    dir = *home + "/.config/gcloud";
  } else {
    return std::unexpected(std::string("no credentials file: GOOGLE_APPLICATION_CREDENTIALS and HOME are unset"));
  }
  std::string path = dir + "/application_default_credentials.json";
  // Opening the file is the test, so one that exists but cannot be read ends here as well.
  if (!std::ifstream(path)) {
    return std::unexpected("no credentials found (GOOGLE_APPLICATION_CREDENTIALS is unset and " + path +
                           " does not exist)");
  }
  return path;
}

// Null stands both for a missing member and for one that is not a string, so callers need a single
// check.
const std::string* member_string(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m ? m->as_string() : nullptr;
}

// Posts a form to the token endpoint and takes "access_token" of the answer.
asio::awaitable<std::expected<SecretString, std::string>> exchange(std::shared_ptr<http::HttpClient> client,
                                                                    std::string url, std::string form) {
  http::Request request;
  request.method = http::Method::Post;
  request.url = std::move(url);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
  request.body = http::make_shared_bytes(std::move(form));
  Result<http::Response> response = co_await client->send(std::move(request));
  if (!response) co_return std::unexpected("token request failed: " + llm_error_to_string(response.error()));
  Result<std::string> body = co_await response->read_all();
  if (!body) co_return std::unexpected("token response unreadable: " + llm_error_to_string(body.error()));
  std::uint16_t status = response->status();
  // Parsed before the status is examined, because an error answer may carry an "error" member
  // worth reporting. The raw text can then be wiped at once, since only the parsed tree is used
  // from here on.
  auto parsed = json::parse(*body);
  wipe(*body);
  if (status < 200 || status > 299) {
    std::string detail;
    if (parsed)
      if (const std::string* e = member_string(*parsed, "error")) detail = ": " + *e;
    co_return std::unexpected("token endpoint answered HTTP " + std::to_string(status) + detail);
  }
  if (!parsed) co_return std::unexpected(std::string("token response is not JSON"));
  // The pointer is not const, so the string can be moved into SecretString, whose constructor
  // wipes the tree's own copy.
  std::string* token = parsed->find("access_token") ? parsed->find("access_token")->as_string() : nullptr;
  if (token == nullptr || token->empty()) co_return std::unexpected(std::string("token response has no access_token"));
  SecretString out(std::move(*token));
  co_return out;
}

// Only the value is percent-encoded; the name goes in as given, so it must need no encoding, as
// the literals passed below do not.
std::string form_field(std::string_view name, std::string_view value) {
  std::string out(name);
  out.push_back('=');
  provider::append_percent_encoded(out, value);
  return out;
}

}  // namespace

// Order matters between the two locks: the gate is taken first and `mutex` only briefly inside it.
// Lookups that find a valid token need only the shared lock, so a running refresh does not hold
// them up.
struct VertexAdcTokenSource::State {
  mutable std::shared_mutex mutex;  // guards `cache`; never held across a suspension
  std::optional<CachedAdcToken> cache;
  AsyncGate gate;  // held for a whole refresh
};

bool adc_token_valid(std::chrono::steady_clock::duration elapsed, std::uint64_t expires_in) {
  // Whole seconds, rounded toward zero, with a negative age counted as 0.
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  std::uint64_t e = secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
  // A token stops being valid kRefreshMarginSecs before it expires, so callers do not receive one
  // about to lapse. One whose whole lifetime is no longer than the margin is never served from the
  // cache, and each call then fetches anew.
  return e < expires_in && e + kRefreshMarginSecs < expires_in;
}

VertexAdcTokenSource::VertexAdcTokenSource(VertexAdcOptions options, std::shared_ptr<http::HttpClient> metadata,
                                           std::shared_ptr<http::HttpClient> exchange)
    : options_(std::move(options)),
      metadata_client_(std::move(metadata)),
      exchange_client_(std::move(exchange)),
      state_(std::make_unique<State>()) {}

VertexAdcTokenSource::~VertexAdcTokenSource() = default;

// Reads the environment once, so later changes to these variables do not affect the source.
// GCE_METADATA_HOST replaces only the host part; scheme and path stay fixed.
Result<std::shared_ptr<VertexAdcTokenSource>> VertexAdcTokenSource::create() {
  VertexAdcOptions options;
  if (auto scope = provider::read_env("VERTEX_AI_SCOPE")) options.scope = std::move(*scope);
  std::string host(kMetadataHost);
  if (auto override_host = provider::read_env("GCE_METADATA_HOST"); override_host && !override_host->empty())
    host = std::move(*override_host);
  options.metadata_url = "http://" + host + std::string(kMetadataTokenPath);
  return create(std::move(options));
}

// Builds two clients because the metadata request and the token exchange have separate timeouts.
// If either client cannot be made, its error is returned and no source exists.
Result<std::shared_ptr<VertexAdcTokenSource>> VertexAdcTokenSource::create(VertexAdcOptions options) {
  if (options.metadata_url.empty()) options.metadata_url = "http://" + std::string(kMetadataHost) + std::string(kMetadataTokenPath);
  http::HttpClientOptions metadata_options;
  metadata_options.timeout = options.metadata_timeout;
  auto metadata = http::HttpClient::create(std::move(metadata_options));
  if (!metadata) return std::unexpected(std::move(metadata.error()));
  http::HttpClientOptions exchange_options;
  exchange_options.timeout = options.exchange_timeout;
  auto exchange = http::HttpClient::create(std::move(exchange_options));
  if (!exchange) return std::unexpected(std::move(exchange.error()));
  return std::shared_ptr<VertexAdcTokenSource>(
      new VertexAdcTokenSource(std::move(options), std::move(*metadata), std::move(*exchange)));
}

namespace {

// The token of the metadata server and its lifetime, or nothing (every
// failure is silent except a non-success status, which is logged).
asio::awaitable<std::optional<CachedAdcToken>> fetch_from_metadata(std::shared_ptr<http::HttpClient> client,
                                                                   std::string url) {
  http::Request request;
  request.method = http::Method::Get;
  request.url = std::move(url);
  // Google's metadata server refuses requests without this header.
  request.headers = {{"Metadata-Flavor", "Google"}};
  Result<http::Response> response = co_await client->send(std::move(request));
  if (!response) co_return std::nullopt;
  if (response->status() < 200 || response->status() > 299) {
    log_at(log::Level::Warn, "metadata server returned a non-success status; trying application default credentials",
           {{"status", response->status()}});
    co_return std::nullopt;
  }
  Result<std::string> body = co_await response->read_all();
  if (!body) co_return std::nullopt;
  auto decoded = json::decode_text<MetadataTokenResponse>(*body);
  wipe(*body);
  if (!decoded) co_return std::nullopt;
  log_at(log::Level::Info, "obtained access token from metadata server");
  CachedAdcToken out;
  out.expires_in = decoded->expires_in;
  // Moving the string makes SecretString wipe the decoded copy too. obtained_at is left for the
  // caller to set.
  out.access_token = SecretString(std::move(decoded->access_token));
  co_return out;
}

// Releases the refresh lock when the holder is done, also when its coroutine
// is abandoned.
struct GateGuard {
  AsyncGate* gate;
  ~GateGuard() { gate->unlock(); }
};

}  // namespace

// The shared_ptr is taken by value, so the coroutine frame keeps the source alive through its
// suspensions. It also outlives `guard`, which still needs the gate when it is destroyed.
asio::awaitable<Result<SecretString>> VertexAdcTokenSource::get_token(std::shared_ptr<const VertexAdcTokenSource> source) {
  State& state = *source->state_;
  auto now = [&source] {
    return source->options_.clock ? source->options_.clock() : std::chrono::steady_clock::now();
  };
  // Checks and clones under one shared lock, so another task cannot replace the token between the
  // two. The caller gets its own storage, unaffected when the cache is reset.
  auto valid_copy = [&state, &now]() -> std::optional<SecretString> {
    std::shared_lock lock(state.mutex);
    if (state.cache && adc_token_valid(now() - state.cache->obtained_at, state.cache->expires_in))
      return state.cache->access_token.clone();
    return std::nullopt;
  };

  if (auto hit = valid_copy()) {
    log_at(log::Level::Debug, "returning cached Vertex AI ADC token");
    co_return std::move(*hit);
  }

  co_await state.gate.lock();
  // Created straight after the gate is taken, so every later exit, errors included, releases it.
  GateGuard guard{&state.gate};

  // Tasks that queued during a refresh find its result here. Without this second look, ten callers
  // meeting an expired token would make ten fetches in a row.
  if (auto hit = valid_copy()) {
    log_at(log::Level::Debug, "returning cached Vertex AI ADC token (post-lock check)");
    co_return std::move(*hit);
  }

  std::optional<CachedAdcToken> fresh = co_await fetch_from_metadata(source->metadata_client_, source->options_.metadata_url);
  if (!fresh) {
    log_at(log::Level::Debug, "metadata server not available; trying application default credentials discovery");
    std::expected<SecretString, std::string> discovered =
        co_await discover_adc_token(source->exchange_client_, source->options_.scope);
    // A failure leaves the cache as it was and is not remembered, so the next task through the
    // gate tries both sources again.
    if (!discovered) {
      co_return std::unexpected(
          LlmError::authentication("application default credentials discovery failed: " + discovered.error(), 401));
    }
    log_at(log::Level::Info, "obtained access token via application default credentials discovery");
    fresh.emplace();
    fresh->access_token = std::move(*discovered);
    // discover_adc_token returns only the token, not the lifetime the endpoint reported, so a
    // fixed one is assumed.
    fresh->expires_in = kDiscoveredLifetimeSecs;
  }
  // Stamped after the answer has arrived, so the lifetime is counted from receipt.
  fresh->obtained_at = now();
  // Cloned before `fresh` is moved into the cache, and outside the lock, so readers are not held
  // up by the copy.
  SecretString copy = fresh->access_token.clone();
  {
    std::unique_lock lock(state.mutex);
    state.cache.reset();  // the old text is zeroed as it goes
    state.cache = std::move(fresh);
  }
  co_return copy;
}

// Builds a JWT of the form header.claims.signature, signed with RSA and SHA-256. An empty key_id
// leaves "kid" out. The assertion is valid for an hour: with now_secs 1000, "iat" is 1000 and
// "exp" is 4600.
std::expected<std::string, std::string> service_account_assertion(std::string_view private_key_pem,
                                                                  std::string_view client_email,
                                                                  std::string_view key_id, std::string_view scope,
                                                                  std::string_view audience, std::int64_t now_secs) {
  json::Object header{{"alg", "RS256"}, {"typ", "JWT"}};
  if (!key_id.empty()) header.emplace("kid", key_id);
  json::Object claims{{"iss", client_email},
                      {"scope", scope},
                      {"aud", audience},
                      {"iat", json::Value::from_i64(now_secs)},
                      {"exp", json::Value::from_i64(now_secs + 3600)}};
  // The signature covers exactly these bytes, so the same string is signed and sent; serialising
  // the objects again could change it.
  std::string signing_input = base64url(json::to_string(header)) + "." + base64url(json::to_string(claims));

  // The BIO reads the caller's memory without copying it, so private_key_pem must stay valid until
  // the key is parsed.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(private_key_pem.data(), static_cast<int>(private_key_pem.size())),
                                                &BIO_free);
  if (!bio) return std::unexpected(std::string("cannot read the service account key"));
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr),
                                                          &EVP_PKEY_free);
  // The header promises RS256, so a key of another type is rejected even though OpenSSL could sign
  // with it.
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
    return std::unexpected(std::string("the service account private_key is not an RSA key in PEM form"));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::size_t size = 0;
  // The call with a null buffer only asks for the largest signature size; the second call below
  // writes the signature and sets the true size. A 2048-bit key gives 256 bytes, or 342 characters
  // in base64url.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(signing_input.data()),
                     signing_input.size()) != 1)
    return std::unexpected(std::string("cannot sign the service account assertion"));
  std::string signature(size, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size()) != 1)
    return std::unexpected(std::string("cannot sign the service account assertion"));
  signature.resize(size);
  return signing_input + "." + base64url(signature);
}

// Picks the grant by the file's "type" member. Every problem, from a missing file to a refused
// exchange, comes back as text that get_token puts into its authentication error.
asio::awaitable<std::expected<SecretString, std::string>> discover_adc_token(std::shared_ptr<http::HttpClient> client,
                                                                             std::string scope) {
  std::expected<std::string, std::string> path = credentials_path();
  if (!path) co_return std::unexpected(std::move(path.error()));
  std::expected<std::string, std::string> text = read_file(*path);
  if (!text) co_return std::unexpected(std::move(text.error()));
  auto parsed = json::parse(*text);
  wipe(*text);
  if (!parsed || !parsed->is_object()) co_return std::unexpected(*path + " is not a JSON object");
  // The member pointers taken below point into `parsed`, which lives in the coroutine frame and so
  // remains valid across the co_await.
  const json::Value& creds = *parsed;
  const std::string* type = member_string(creds, "type");
  if (type == nullptr) co_return std::unexpected(*path + " has no credential type");

  if (*type == "service_account") {
    const std::string* key = member_string(creds, "private_key");
    const std::string* email = member_string(creds, "client_email");
    if (key == nullptr || email == nullptr)
      co_return std::unexpected(*path + ": a service account needs private_key and client_email");
    const std::string* key_id = member_string(creds, "private_key_id");
    const std::string* uri = member_string(creds, "token_uri");
    // The audience claim and the address posted to are the same string, as the endpoint accepts
    // only assertions addressed to itself.
    std::string audience = uri ? *uri : std::string(kDefaultTokenUri);
    auto assertion = service_account_assertion(*key, *email, key_id ? *key_id : "", scope, audience, unix_now());
    if (!assertion) co_return std::unexpected(std::move(assertion.error()));
    std::string form = form_field("grant_type", kJwtBearerGrant) + "&" + form_field("assertion", *assertion);
    // The assertion can be exchanged for a token until it expires, so this copy is wiped as soon
    // as the form holds it.
    wipe(*assertion);
    std::expected<SecretString, std::string> token =
        co_await exchange(std::move(client), std::move(audience), std::move(form));
    co_return token;
  }
  if (*type == "authorized_user") {
    const std::string* id = member_string(creds, "client_id");
    const std::string* secret = member_string(creds, "client_secret");
    const std::string* refresh = member_string(creds, "refresh_token");
    if (id == nullptr || secret == nullptr || refresh == nullptr)
      co_return std::unexpected(*path + ": an authorized user needs client_id, client_secret and refresh_token");
    const std::string* uri = member_string(creds, "token_uri");
    // Here the long-lived refresh token is itself the grant, so nothing has to be signed. The
    // three credential values are required, while token_uri falls back to Google's endpoint.
    std::string form = form_field("grant_type", "refresh_token") + "&" + form_field("client_id", *id) + "&" +
                       form_field("client_secret", *secret) + "&" + form_field("refresh_token", *refresh) + "&" +
                       form_field("scope", scope);
    // Named first: g++ 12 destroys a conditional's temporary twice inside co_await.
    std::string url = uri ? *uri : std::string(kDefaultTokenUri);
    std::expected<SecretString, std::string> token = co_await exchange(std::move(client), std::move(url), std::move(form));
    co_return token;
  }
  co_return std::unexpected(*path + ": unsupported credential type \"" + *type + "\"");
}

}  // namespace drova::auth
