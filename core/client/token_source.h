// drova::client::TokenSource: where a client gets bearer tokens per request.
//
// A shared object in ClientConfig; each `token()` call starts one fetch that
// ends in a token (secret text) or an LlmError. Implementations serialise
// their own caches and may be called from several threads at once. Only
// Vertex AI clients built without a key have one, and its token is only ever
// sent to the Vertex AI provider.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>

#include "core/auth/secret.h"
#include "core/error/llm_error.h"

namespace drova::client {

class TokenSource {
 public:
  virtual ~TokenSource() = default;
  virtual asio::awaitable<Result<auth::SecretString>> token() const = 0;
};

using TokenSourcePtr = std::shared_ptr<const TokenSource>;

// The token source of a Vertex AI client built without a key: the metadata
// server, else the application-default credentials (core/auth/vertex_adc.h).
// LlmError::Network when its HTTP client cannot be built.
Result<TokenSourcePtr> create_vertex_token_source();

}  // namespace drova::client
