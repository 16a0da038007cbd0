// URL pieces built from caller text: one encoded segment per id or model,
// and paths placed before a query.
#include "core/provider/url.h"

#include <gtest/gtest.h>

namespace drova::provider {
namespace {

// Checks how caller text becomes part of a URL: percent_encode escapes bytes, encode_path_segment
// also refuses two inputs, and insert_path extends a finished URL.
TEST(PercentEncode, OnlyUnreservedBytesPass) {
  struct Case {
    const char* text;
    const char* encoded;
  };
  const Case cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b/c?d#e&f=g%h+", "a%20b%2Fc%3Fd%23e%26f%3Dg%25h%2B"},
      {"\xC3\xA9\xE2\x82\xAC", "%C3%A9%E2%82%AC"},
      {"\n\x7F", "%0A%7F"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_encode(c.text), c.encoded) << c.text;
}

TEST(EncodePathSegment, RefusesTheDotSegments) {
  // The escaped slashes keep the id in one segment, so its inner dots are not a path step.
  EXPECT_EQ(*encode_path_segment("file-abc/../x", "file id"), "file-abc%2F..%2Fx");
  EXPECT_EQ(*encode_path_segment("...", "file id"), "...");
  EXPECT_EQ(*encode_path_segment("", "file id"), "");
  // Dots are unreserved and would pass encoding unchanged, so these two have to be refused
  // instead.
  for (const char* dots : {".", ".."}) {
    Result<std::string> r = encode_path_segment(dots, "file id");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(llm_error_to_string(r.error()), "bad request: file id must not be \".\" or \"..\"");
    EXPECT_EQ(r.error().status(), 400);
  }
}

TEST(InsertPath, GoesBeforeTheQuery) {
  EXPECT_EQ(insert_path("https://h/v1/files", "/file-1"), "https://h/v1/files/file-1");
  // Only the position before the `?` matters; the existing `//` is left alone.
  EXPECT_EQ(insert_path("https://r/openai/deployments//files?api-version=2024-10-21", "/file-1/content"),
            "https://r/openai/deployments//files/file-1/content?api-version=2024-10-21");
  EXPECT_EQ(insert_path("https://h/x#frag", "/y"), "https://h/x/y#frag");
  EXPECT_EQ(insert_path("", "/y"), "/y");
}

}  // namespace
}  // namespace drova::provider
