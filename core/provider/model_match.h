// Model-name tests shared by the provider kinds.
//
// Every comparison is on bytes, case-sensitive; a model "starts with" a prefix
// only when it is at least as long. Results are views into the model, never
// copies. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace drova::provider {

// True at the first of `prefixes` that starts `model`; an empty list gives false.
bool any_prefix_matches(std::string_view model, const std::vector<std::string>& prefixes);

// `model` without one leading `prefix` (exact bytes), else `model` unchanged.
std::string_view strip_fixed_prefix(std::string_view model, std::string_view prefix);

// The routing prefix of a named provider: `model` without a leading `name`
// followed by '/' (the rest may be empty); a model equal to the name, or one
// where the name is followed by anything but '/', stays as it is.
std::string_view strip_routing_prefix(std::string_view model, std::string_view name);

}  // namespace drova::provider
