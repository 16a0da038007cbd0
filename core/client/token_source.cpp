#include "core/client/token_source.h"

namespace drova::client {

Result<TokenSourcePtr> create_vertex_token_source() { return TokenSourcePtr(); }

}  // namespace drova::client
