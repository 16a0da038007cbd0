// Text functions that cut the media type out of a data URL's header.
//
// The adapters that accept images as data URLs ("data:<type>;base64,<data>")
// send the media type apart from the payload. Callers split the URL at its
// first ',' themselves; the media type of a header H is
// trim_base64_suffix(strip_data_url_prefix(H)). Both functions are exact,
// case-sensitive byte comparisons that return views into their argument:
// no copy, no allocation, no state, safe on any thread.
#pragma once

#include <string_view>

namespace drova::provider {

// `text` without every leading "data:".
std::string_view strip_data_url_prefix(std::string_view text);

// `text` without every trailing ";base64".
std::string_view trim_base64_suffix(std::string_view text);

}  // namespace drova::provider
