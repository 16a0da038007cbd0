#include "core/http/sse.h"

#include <cstring>

#include "core/http/utf8.h"
#include "core/log/log.h"

namespace drova::http {

namespace {

// Length of a White_Space character at the start of `s` (0 when none).
std::size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && s.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (s.size() < 3) return 0;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
    return 3;  // U+2000..200A, U+2028, U+2029, U+202F
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Length of a White_Space character at the end of `s` (0 when none).
std::size_t trailing_space(std::string_view s) {
  for (std::size_t len : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    if (s.size() < len) break;
    std::string_view tail = s.substr(s.size() - len);
    if (leading_space(tail) == len) return len;
  }
  return 0;
}

std::string_view trim_space(std::string_view s) {
  while (std::size_t n = leading_space(s)) s.remove_prefix(n);
  while (std::size_t n = trailing_space(s)) s.remove_suffix(n);
  return s;
}

}  // namespace

SseFramer::SseFramer() { buffer_.reserve(4096); }

void SseFramer::compact() {
  if (pos_ > buffer_.size() / 2) {
    buffer_.erase(0, pos_);
    checked_ -= pos_;
    dropped_ += pos_;
    pos_ = 0;
  }
}

SseFramer::Step SseFramer::next() {
  // The value handed out last time is no longer in use.
  compact();
  for (;;) {
    if (pending_) {
      Step s{Kind::Error, {}, std::move(pending_)};
      pending_.reset();
      return s;
    }
    if (ended_) return {Kind::End, {}, std::nullopt};
    // A cut character never holds 0x0A, so lines end inside the checked part.
    const char* base = buffer_.data();
    const void* nl = std::memchr(base + pos_, '\n', checked_ - pos_);
    if (!nl) {
      if (finished_ && deferred_) {
        Step s{Kind::Error, {}, std::move(deferred_)};
        deferred_.reset();
        return s;
      }
      if (finished_) return end_step();
      return {Kind::NeedMore, {}, std::nullopt};
    }
    std::size_t i = static_cast<std::size_t>(static_cast<const char*>(nl) - base);
    std::string_view line(base + pos_, i - pos_);
    pos_ = i + 1;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_space(line);
    if (line.empty() || line.front() == ':' || !line.starts_with("data:")) {
      compact();
      continue;
    }
    std::string_view value = line.substr(5);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    value = trim_space(value);
    if (value == "[DONE]") {
      ended_ = true;
      return {Kind::End, {}, std::nullopt};
    }
    return {Kind::Data, value, std::nullopt};
  }
}

SseFramer::Step SseFramer::end_step() {
  std::string_view leftover(buffer_.data() + pos_, buffer_.size() - pos_);
  if (!leftover.empty() && log::enabled(log::Level::Warn, kStreamingTarget)) {
    std::string preview = utf8_lossy(utf8_prefix(leftover.substr(0, checked_ - pos_), 64));
    log::event(log::Level::Warn, kStreamingTarget,
               "SSE stream ended with unterminated data in buffer; dropping partial line",
               {{"leftover_bytes", leftover.size()}, {"preview", preview}});
  }
  buffer_.clear();
  pos_ = checked_ = 0;
  ended_ = true;
  return {Kind::End, {}, std::nullopt};
}

void SseFramer::push(std::string_view piece) {
  if (finished_) return;
  if (buffer_.size() + piece.size() > kLimit) {
    finished_ = true;
    pending_ = LlmError::streaming("SSE buffer exceeded " + std::to_string(kLimit) + " bytes; stream aborted");
    return;
  }
  buffer_.append(piece);
  Utf8Scan scan = scan_utf8(std::string_view(buffer_).substr(checked_));
  if (scan.error_len) {
    // Ill-formed in the stream, not merely cut. The text before it is kept,
    // so what is delivered does not depend on where the pieces were cut: its
    // complete lines come first, then the error, then the end.
    std::string where = describe_utf8_error(scan, dropped_ + checked_);
    checked_ += scan.valid_up_to;
    buffer_.resize(checked_);
    finished_ = true;
    deferred_ = LlmError::streaming("invalid UTF-8 in SSE stream: " + where);
    return;
  }
  checked_ += scan.valid_up_to;
}

void SseFramer::finish() { finished_ = true; }

void SseFramer::fail(LlmError error) {
  if (finished_) return;
  finished_ = true;
  pending_ = std::move(error);
}

}  // namespace drova::http
