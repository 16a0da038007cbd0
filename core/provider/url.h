// URL pieces built from caller text.
//
// An id or a model placed into a URL path is percent-encoded as exactly one
// segment, so it can never add a segment, a query or a fragment to the URL
// that carries the key; the segments "." and "..", which a server would
// resolve against the path, are refused. A path added to a URL that already
// has a query goes before the query. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "core/error/llm_error.h"

namespace drova::provider {

// Appends `text` with every byte except A-Z a-z 0-9 - . _ ~ written as %XX
// (upper-case hex).
void append_percent_encoded(std::string& out, std::string_view text);
std::string percent_encode(std::string_view text);

// `text` encoded as one path segment; "." and ".." give LlmError::BadRequest
// (400) naming `what` ("file id", "deployment name", ...). The empty text is
// an empty segment.
Result<std::string> encode_path_segment(std::string_view text, std::string_view what);

// Where the query (or fragment) of `url` starts: the first '?' or '#', or
// url.size() when there is none.
std::size_t query_start(std::string_view url);

// `url` with `path` inserted right before its query, or appended when it has
// none: ("https://h/x?a=1", "/y") gives "https://h/x/y?a=1".
std::string insert_path(std::string_view url, std::string_view path);

}  // namespace drova::provider
