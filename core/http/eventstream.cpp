/*
 * Cuts a byte stream into EventStream frames, verifying both checksums and decoding the string
 * headers. Bytes enter through push, finish marks the end of input, and next is called repeatedly
 * until it reports that it needs more or has ended. Damage that makes a frame's length unusable
 * ends the stream, whereas an error inside a frame of known length is reported and the following
 * frame can still be read. event_frame_error then decides what a decoded frame means to the
 * consumer.
 */
#include "core/http/eventstream.h"

#include <zlib.h>

#include <cstdio>

#include "core/http/utf8.h"

namespace drova::http {

namespace {

// The bytes are read as unsigned so that values above 0x7f are not sign-extended into the higher
// bits. The bytes 00 00 01 02 give 258.
std::uint32_t be32(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

std::uint32_t crc_of(const char* p, std::size_t n) {
  return static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(n)));
}

std::string hex32(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

bool is_utf8(std::string_view s) { return scan_utf8(s).ok(s.size()); }

LlmError streaming(std::string message) { return LlmError::streaming(std::move(message)); }

}  // namespace

// Each entry is a length byte, the name, a type byte and the value. Only string values (type 7)
// are returned; the other known types are measured and stepped over. Repeated names are kept in
// order, an empty block gives an empty list, and the first malformed entry discards the whole
// result.
Result<EventStreamHeaders> parse_event_stream_headers(std::string_view block) {
  EventStreamHeaders out;
  std::size_t pos = 0;
  const std::size_t size = block.size();
  while (pos < size) {
    std::size_t name_len = static_cast<unsigned char>(block[pos++]);
    // Compares with the bytes left; pos never exceeds size, so the subtraction cannot wrap.
    if (size - pos < name_len) return std::unexpected(streaming("EventStream header name truncated"));
    std::string_view name = block.substr(pos, name_len);
    if (!is_utf8(name)) return std::unexpected(streaming("EventStream header name is not UTF-8"));
    pos += name_len;
    if (pos == size) return std::unexpected(streaming("EventStream header type byte missing"));
    unsigned type = static_cast<unsigned char>(block[pos++]);
    std::size_t left = size - pos;
    std::size_t value_size = 0;
    switch (type) {
      case 7: {
        if (left < 2) return std::unexpected(streaming("EventStream string header length truncated"));
        // The length is big-endian: bytes 01 04 mean 260.
        std::size_t len = (std::size_t{static_cast<unsigned char>(block[pos])} << 8) |
                          static_cast<unsigned char>(block[pos + 1]);
        if (left - 2 < len) return std::unexpected(streaming("EventStream string header value truncated"));
        std::string_view value = block.substr(pos + 2, len);
        if (!is_utf8(value)) return std::unexpected(streaming("EventStream header value is not UTF-8"));
        out.emplace_back(std::string(name), std::string(value));
        pos += 2 + len;
        // pos is already past the value, so the shared check and advance after the switch must be
        // skipped.
        continue;
      }
      case 6: {
        if (left < 2) return std::unexpected(streaming("EventStream bytes header length truncated"));
        std::size_t len = (std::size_t{static_cast<unsigned char>(block[pos])} << 8) |
                          static_cast<unsigned char>(block[pos + 1]);
        value_size = 2 + len;
        break;
      }
      case 0: case 1: value_size = 0; break;
      case 2: value_size = 1; break;
      case 3: value_size = 2; break;
      case 4: value_size = 4; break;
      case 5: case 8: value_size = 8; break;
      case 9: value_size = 16; break;
      default:
        return std::unexpected(streaming("unknown EventStream header type: " + std::to_string(type)));
    }
    // One bounds check serves all skipped types; for type 6 the size includes its two length
    // bytes.
    if (left < value_size) return std::unexpected(streaming("EventStream header value data truncated"));
    pos += value_size;
  }
  return out;
}

EventStreamFramer::Step EventStreamFramer::next() {
  for (;;) {
    // The stored error has to come before the ended_ test, because fail sets both and End would
    // otherwise hide it. It is handed out once, and the next call reports End.
    if (pending_) {
      Step s{Kind::Error, std::nullopt, std::move(pending_)};
      pending_.reset();
      return s;
    }
    if (ended_) return {Kind::End, std::nullopt, std::nullopt};
    std::size_t avail = buffer_.size() - pos_;
    // Without a usable length the start of the next frame is unknown, so the buffer is dropped and
    // both flags are set: later pushes are ignored and later calls give End.
    auto fatal = [&](std::string message) {
      buffer_.clear();
      pos_ = 0;
      finished_ = ended_ = true;
      return Step{Kind::Error, std::nullopt, streaming(std::move(message))};
    };
    // Before finish, a shortage just means waiting. After it, an empty remainder is a normal end,
    // but even one leftover byte is a truncated frame.
    auto short_of_data = [&]() -> Step {
      if (!finished_) return {Kind::NeedMore, std::nullopt, std::nullopt};
      if (avail == 0) {
        ended_ = true;
        return {Kind::End, std::nullopt, std::nullopt};
      }
      return fatal("EventStream ended inside a frame (" + std::to_string(avail) + " bytes left)");
    };
    if (avail < kPrelude) return short_of_data();

    // The prelude is checked before waiting for the rest: a length that
    // cannot be trusted must not decide how much is buffered.
    const char* p = buffer_.data() + pos_;
    // The prelude holds the total length, the headers length and a CRC over those first eight
    // bytes.
    std::uint32_t total = be32(p);
    std::uint32_t headers_len = be32(p + 4);
    std::uint32_t prelude_crc = be32(p + 8);
    std::uint32_t computed = crc_of(p, 8);
    if (computed != prelude_crc)
      return fatal("EventStream prelude CRC mismatch: expected " + hex32(prelude_crc) + ", computed " + hex32(computed));
    if (total > kMaxFrame)
      return fatal("EventStream frame of " + std::to_string(total) + " bytes exceeds the limit of " +
                   std::to_string(kMaxFrame) + " bytes");
    // Also keeps the unsigned subtraction total - kMinFrame below from wrapping.
    if (total < kMinFrame) return fatal("EventStream frame length " + std::to_string(total) + " is too short");
    // pos_ has not moved yet, so the next call reads this same frame again with more data.
    if (avail < total) return short_of_data();

    std::string_view frame(p, total);
    // Advancing before the remaining checks is what lets the next call go on with the following
    // frame when this one turns out to be bad.
    pos_ += total;
    // The last four bytes hold a CRC over everything before them, prelude included.
    std::uint32_t message_crc = be32(frame.data() + total - 4);
    computed = crc_of(frame.data(), total - 4);
    std::optional<Step> step;
    if (computed != message_crc) {
      step = Step{Kind::Error, std::nullopt,
                  streaming("EventStream message CRC mismatch: expected " + hex32(message_crc) + ", computed " +
                            hex32(computed))};
    } else if (headers_len > total - kMinFrame) {
      step = Step{Kind::Error, std::nullopt, streaming("EventStream headers extend past frame boundary")};
    } else {
      auto headers = parse_event_stream_headers(frame.substr(kPrelude, headers_len));
      if (!headers) {
        step = Step{Kind::Error, std::nullopt, std::move(headers.error())};
      } else {
        EventStreamFrame f;
        f.payload.assign(frame.substr(kPrelude + headers_len, total - kMinFrame - headers_len));
        // When a name is repeated the last value wins in these two fields, while the header list
        // keeps every occurrence.
        for (const auto& [name, value] : *headers) {
          if (name == ":event-type") f.event_type = value;
          else if (name == ":message-type") f.message_type = value;
        }
        f.headers = std::move(*headers);
        step = Step{Kind::Frame, std::move(f), std::nullopt};
      }
    }
    // frame points into buffer_, so erasing must wait until the step owns its copies. Waiting
    // until more than half is consumed means fewer bytes are moved than dropped: with 100 buffered
    // and 60 consumed, 40 are shifted.
    if (pos_ > buffer_.size() / 2) {
      buffer_.erase(0, pos_);
      pos_ = 0;
    }
    return std::move(*step);
  }
}

void EventStreamFramer::push(std::string_view piece) {
  if (!finished_) buffer_.append(piece);
}

// The buffer is kept, so complete frames already received still come out before End.
void EventStreamFramer::finish() { finished_ = true; }

void EventStreamFramer::fail(LlmError error) {
  // An error arriving after the stream has finished or failed is ignored; otherwise it also
  // discards frames that were buffered but not yet read.
  if (finished_) return;
  buffer_.clear();
  pos_ = 0;
  finished_ = ended_ = true;
  pending_ = std::move(error);
}

namespace detail {

// An "event" with a valid UTF-8 payload sets to_hook and gives no error. An "exception" always
// gives an error. Any other message type, or none, gives neither, so the caller must check both
// results.
std::optional<LlmError> event_frame_error(const EventStreamFrame& frame, bool& to_hook) {
  to_hook = false;
  std::string_view type = frame.message_type ? std::string_view(*frame.message_type) : std::string_view();
  if (type == "event") {
    Utf8Scan scan = scan_utf8(frame.payload);
    if (!scan.ok(frame.payload.size()))
      return LlmError::streaming("EventStream payload is not UTF-8: " + describe_utf8_error(scan));
    to_hook = true;
    return std::nullopt;
  }
  if (type == "exception") {
    std::string_view event = frame.event_type ? std::string_view(*frame.event_type) : std::string_view();
    // A payload that is not UTF-8 is replaced by a marker so the error message stays readable
    // text.
    std::string text = is_utf8(frame.payload) ? frame.payload : std::string("<binary>");
    return LlmError::streaming("Bedrock EventStream exception (" + std::string(event) + "): " + text);
  }
  return std::nullopt;
}

}  // namespace detail
}  // namespace drova::http
