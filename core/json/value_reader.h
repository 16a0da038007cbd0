// Reading a json::Value from a Reader: the free-JSON road of the decoders and
// the core of parse(). Depth counts against the reader's 127-level limit.
#pragma once

#include "core/json/reader.h"
#include "core/json/value.h"

namespace drova::json {

// Reads one value of any kind at the reader into `out` (a repeated key keeps
// its last value). Returns false with the reader's error on malformed text.
bool read_value(Reader& r, Value& out);

}  // namespace drova::json
