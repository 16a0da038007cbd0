// drova::json::Error: one failure of the JSON reader or writer.
//
// A failure is one message text ("missing field `url`") and, when it was found
// while reading text, the position where the reader stopped. Line 0 means the
// failure has no position (buffered values and parsed JSON values carry none).
// Plain value; safe to move between threads.
#pragma once

#include <cstdint>
#include <string>

namespace drova::json {

struct Error {
  std::string message;
  std::uint32_t line = 0;    // 1-based; 0 = no position
  std::uint32_t column = 0;  // bytes of the line up to and including the stop byte

  bool has_position() const { return line > 0; }

  // The message, then " at line L column C" when the failure has a position.
  std::string to_string() const {
    if (!has_position()) return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
  }
};

}  // namespace drova::json
