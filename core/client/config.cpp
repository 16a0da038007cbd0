/*
 * Moves a configuration through a base URL setter, since it cannot be copied.
 */
#include "core/client/config.h"

namespace drova::client {

ClientConfig ClientConfig::with_base_url(std::string url) && {
  while (!url.empty() && url.back() == '/') url.pop_back();
  base_url = std::move(url);
  return std::move(*this);
}

}  // namespace drova::client
