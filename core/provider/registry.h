// drova::provider::ProviderRegistry: the embedded providers registry.
//
// The entries of data/providers.json (file order kept) and the set of
// complex provider names (listed, never served through the registry). The
// embedded registry is parsed once per process on first use of `embedded()`
// (concurrent first callers wait for the one parse) and never changes; its
// entries live until the process ends, so providers may refer to them. A
// registry that fails to parse offers no entries and keeps the reader's
// error text. Read-only after construction; thread-safe.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/provider_config.h"

namespace drova::provider {

class ProviderRegistry {
 public:
  // The registry decoded from `text` ({"complex_providers": [...],
  // "providers": [...]}, auth types read the registry's lenient way). A
  // failure gives a registry without entries whose error() is
  // "embedded schemas/providers.json is invalid: <reader's text>".
  static ProviderRegistry parse(std::string_view text);

  // The embedded registry, parsed on first call.
  static const ProviderRegistry& embedded();
  // The embedded registry if it has been parsed already, else null.
  static const ProviderRegistry* embedded_if_loaded();

  const std::vector<model::ProviderConfig>& providers() const { return providers_; }
  bool is_complex(std::string_view name) const { return complex_.contains(name); }
  const std::set<std::string, std::less<>>& complex_names() const { return complex_; }
  const std::optional<std::string>& error() const { return error_; }
  bool ok() const { return !error_; }

 private:
  std::vector<model::ProviderConfig> providers_;
  std::set<std::string, std::less<>> complex_;
  std::optional<std::string> error_;
};

}  // namespace drova::provider
