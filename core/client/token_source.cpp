/*
 * Adapts the Vertex application-default credentials source to the client's TokenSource interface:
 * the factory creates the source and wraps it, and the wrapper forwards each token() call to it.
 */
#include "core/client/token_source.h"

#include "core/auth/vertex_adc.h"

namespace drova::client {

namespace {

// The client's view of the application-default credentials source.
class VertexAdcTokens final : public TokenSource {
 public:
  explicit VertexAdcTokens(std::shared_ptr<const auth::VertexAdcTokenSource> source) : source_(std::move(source)) {}
  asio::awaitable<Result<auth::SecretString>> token() const override {
    return auth::VertexAdcTokenSource::get_token(source_);
  }

 private:
  std::shared_ptr<const auth::VertexAdcTokenSource> source_;
};

}  // namespace

Result<TokenSourcePtr> create_vertex_token_source() {
  auto source = auth::VertexAdcTokenSource::create();
  // No wrapper is made on failure; the source's own error goes back unchanged.
  if (!source) return std::unexpected(std::move(source.error()));
  return TokenSourcePtr(std::make_shared<const VertexAdcTokens>(std::move(*source)));
}

}  // namespace drova::client
