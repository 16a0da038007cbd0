// Cutting the media type out of a data URL's header.
//
// The header is the URL up to its first ',' (callers split it themselves);
// its media type is trim_base64_suffix(strip_data_url_prefix(header)).
// Comparisons are exact bytes, case-sensitive. The results are views into
// the given text: nothing is copied, allocated or kept. Thread-safe.
#pragma once

#include <string_view>

namespace drova::provider {

// `text` without every leading "data:".
std::string_view strip_data_url_prefix(std::string_view text);
// `text` without every trailing ";base64".
std::string_view trim_base64_suffix(std::string_view text);

}  // namespace drova::provider
