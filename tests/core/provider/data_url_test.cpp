/*
 * Checks that removing the data: prefix and then the ;base64 suffix from a header leaves the media
 * type, and that both steps return views into the caller's buffer instead of copies.
 */
#include "core/provider/data_url.h"

#include <gtest/gtest.h>

namespace drova::provider {
namespace {

std::string_view media_type(std::string_view header) { return trim_base64_suffix(strip_data_url_prefix(header)); }

TEST(DataUrl, MediaTypeOfHeaders) {
  struct Case {
    std::string_view header, media_type;
  };
  // Repeated prefixes and suffixes all go, matching is case-sensitive, and other parameters such
  // as charset stay.
  for (const Case& c : {Case{"data:image/png;base64", "image/png"}, Case{"data:image/png", "image/png"},
                        Case{"data:;base64", ""}, Case{"data:data:image/gif;base64;base64", "image/gif"},
                        Case{"data:data:;base64;base64", ""}, Case{"DATA:image/png;BASE64", "DATA:image/png;BASE64"},
                        Case{"data:text/plain;charset=utf-8;base64", "text/plain;charset=utf-8"}, Case{"", ""}}) {
    EXPECT_EQ(media_type(c.header), c.media_type) << c.header;
  }
}

TEST(DataUrl, ResultsAreViewsIntoTheArgument) {
  std::string_view header = "data:image/png;base64";
  std::string_view stripped = strip_data_url_prefix(header);
  // 5 is the length of "data:", so the view starts right after it.
  EXPECT_EQ(stripped.data(), header.data() + 5);
  std::string_view trimmed = trim_base64_suffix(stripped);
  EXPECT_EQ(trimmed.data(), stripped.data());
  EXPECT_EQ(trimmed.size(), 9u);
}

}  // namespace
}  // namespace drova::provider
