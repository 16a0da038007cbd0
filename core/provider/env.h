// Reading the process environment the way provider selection needs it.
//
// A variable is read each time it is needed, never cached, and a value that
// is not valid UTF-8 counts as unset. Reads are thread-safe as long as
// nothing in the process changes the environment at the same time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace drova::provider {

// The value of `name` (empty values included), or none when unset or not UTF-8.
std::optional<std::string> read_env(std::string_view name);

}  // namespace drova::provider
