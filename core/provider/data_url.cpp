/*
 * Peels repeated markers off a view by moving its bounds: "data:data:image/png" becomes
 * "image/png".
 */
#include "core/provider/data_url.h"

namespace drova::provider {

std::string_view strip_data_url_prefix(std::string_view text) {
  constexpr std::string_view kPrefix = "data:";
  while (text.starts_with(kPrefix)) text.remove_prefix(kPrefix.size());
  return text;
}

std::string_view trim_base64_suffix(std::string_view text) {
  // "image/png;base64" becomes "image/png".
  constexpr std::string_view kSuffix = ";base64";
  while (text.ends_with(kSuffix)) text.remove_suffix(kSuffix.size());
  return text;
}

}  // namespace drova::provider
