// drova::http headers: header pairs, ordered header lists and their checks.
//
// A header list is ordered and may hold a name more than once; names compare
// without regard to ASCII case. The checks decide what may go on the wire:
// names are HTTP tokens, values hold no control byte other than tab. Plain
// values and pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drova::http {

using Header = std::pair<std::string, std::string>;
using HeaderList = std::vector<Header>;

// True iff `name` is a non-empty HTTP token (RFC 9110 tchar only).
bool is_valid_header_name(std::string_view name);

// True iff no byte of `value` is below 0x20 other than tab, nor 0x7F.
bool is_valid_header_value(std::string_view value);

// ASCII case-insensitive equality, as header names compare.
bool header_name_equals(std::string_view a, std::string_view b);

// The value of the first header named `name` (case-insensitive), if any.
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name);

}  // namespace drova::http
