// Provider detection: which provider serves a model name.
//
// `detect_provider` tries, first success wins: the registered custom
// providers (in registration order), the OpenAI families, the built-in
// routing prefixes of the other kinds, then the embedded providers registry
// (by the name before the first '/', then by model prefix). Each call builds
// a new provider from the current state of the registries and the
// environment; nothing is cached. A built-in prefix whose kind this library
// does not have gives no provider. Never fails; thread-safe.
#pragma once

#include <string_view>

#include "core/provider/provider.h"

namespace drova::provider {

// The provider for `model`, or null when nothing serves it.
ProviderPtr detect_provider(std::string_view model);

class ProviderRegistry;

// The registry step alone, over `registry`: the entry named by the text
// before the first '/' (when it has a base URL and is not complex), else the
// first non-complex entry with a base URL whose prefix (one not ending in
// '/') starts the model. Null when nothing fits or the registry is invalid.
ProviderPtr detect_in_registry(const ProviderRegistry& registry, std::string_view model);

// True iff `name` is one of the registry's complex providers (listed, never
// served through the registry). Reads the registry as loaded; false when it
// has not been loaded or failed to load.
bool is_complex_provider(std::string_view name);

}  // namespace drova::provider
