/*
 * Builds binary event stream frames by hand, with zlib supplying the checksums, and checks how
 * they are read back. The byte helpers feed frame() and event(), whose output goes to the framer,
 * while the header parser and the payload decoder are also tested directly. Framer tests pull:
 * they call next(), push more bytes on NeedMore, and call finish() once the input has run out.
 * Damaged input is made by changing one part of a frame and keeping the rest consistent, so that
 * each case reaches the check it is meant for. The last test compares against frames from an
 * external encoder and is skipped where that is not installed.
 */
#include "core/http/eventstream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>

#include "core/json/value.h"

namespace drova::http {
namespace {

// Big-endian bytes of v, so 8 becomes 00 00 00 08. The braces build the string from four
// characters, which keeps zero bytes that a C string would stop at.
std::string be32(std::uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::uint32_t crc(std::string_view s) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// One string header: a one-byte name length, the name, type byte 7, a two-byte big-endian value
// length, the value. The name must therefore stay below 256 bytes and the value below 65536, or
// the written length wraps.
std::string string_header(std::string_view name, std::string_view value) {
  std::string h(1, char(name.size()));
  h += name;
  h += char(7);
  h += char(value.size() >> 8);
  h += char(value.size() & 0xFF);
  h += value;
  return h;
}

// A bad_ flag flips the lowest bit of its checksum, which guarantees a mismatch. headers_len
// changes only the length that is claimed, not the bytes written.
std::string frame(const std::string& headers, const std::string& payload, bool bad_prelude = false,
                  bool bad_message = false, std::optional<std::uint32_t> headers_len = std::nullopt) {
  // The fixed cost is 16 bytes: a 12-byte prelude (two lengths and their CRC) and the 4-byte
  // message CRC at the end.
  std::uint32_t total = static_cast<std::uint32_t>(12 + headers.size() + payload.size() + 4);
  std::string out = be32(total) + be32(headers_len.value_or(static_cast<std::uint32_t>(headers.size())));
  // At this point out holds just the two lengths, so this CRC covers those eight bytes.
  out += be32(crc(out) ^ (bad_prelude ? 1u : 0u));
  out += headers + payload;
  // This CRC covers everything before it, including the prelude CRC as written. With bad_prelude
  // set the message CRC is thus still right, and the prelude is the single fault.
  out += be32(crc(out) ^ (bad_message ? 1u : 0u));
  return out;
}

std::string event(std::string_view type, std::string_view payload) {
  return frame(string_header(":message-type", "event") + string_header(":event-type", type), std::string(payload));
}

// "frame:<event-type>:<payload>" per frame, "error:<text>", then "end".
std::vector<std::string> frame_all(const std::vector<std::string>& pieces) {
  EventStreamFramer f;
  std::vector<std::string> out;
  std::size_t next = 0;
  // The bound turns a framer that never reaches End into a test failure instead of a hang.
  for (int guard = 0; guard < 100000; ++guard) {
    auto step = f.next();
    switch (step.kind) {
      case EventStreamFramer::Kind::Frame:
        out.push_back("frame:" + step.frame->event_type.value_or("-") + ":" + step.frame->payload);
        break;
      // An error does not stop the loop, so the list also shows whether the framer goes on to the
      // next frame or ends.
      case EventStreamFramer::Kind::Error: out.push_back("error:" + llm_error_to_string(*step.error)); break;
      case EventStreamFramer::Kind::End: out.push_back("end"); return out;
      case EventStreamFramer::Kind::NeedMore:
        // Input is handed over one piece at a time, on request. finish() comes after the last
        // piece, as it tells the framer that what it holds is all there will be.
        if (next < pieces.size()) f.push(pieces[next++]);
        else f.finish();
        break;
    }
  }
  ADD_FAILURE() << "framer did not end";
  return out;
}

using V = std::vector<std::string>;

// Headers of other types are dropped, but each must be skipped by its exact width: a wrong one
// would make the parser read the next header from the middle of a value.
TEST(EventStreamHeaders, DecodesStringHeadersAndSkipsTheOthers) {
  std::string uuid = std::string(1, char(2)) + "id" + char(9) + std::string(16, 'u');
  std::string ts = std::string(1, char(2)) + "ts" + char(8) + std::string(8, '\0');
  // The counts keep the embedded zero bytes. Literals such as "\x01" "f" are split because f and b
  // are hex digits and would otherwise be taken into the escape.
  std::string others = std::string("\x01t\x00", 3) + std::string("\x01" "f\x01", 3) +
                       std::string("\x01" "b\x02\x05", 4) + std::string("\x01s\x03\x00\x01", 5) +
                       std::string("\x01i\x04\x00\x00\x00\x01", 7) + std::string("\x01l\x05", 3) +
                       std::string(8, '\0') + std::string("\x01r\x06\x00\x02xy", 7) + ts + uuid;
  auto only_others = parse_event_stream_headers(others);
  ASSERT_TRUE(only_others);
  EXPECT_TRUE(only_others->empty());

  auto mixed = parse_event_stream_headers(string_header("a", "1") + ts + string_header("b", "") + uuid +
                                          string_header("a", "3"));
  ASSERT_TRUE(mixed);
  // The result is an ordered list, not a map: the repeated name "a" keeps both values, in their
  // places.
  EXPECT_EQ(*mixed, (EventStreamHeaders{{"a", "1"}, {"b", ""}, {"a", "3"}}));
  EXPECT_TRUE(parse_event_stream_headers("")->empty());
}

TEST(EventStreamHeaders, MalformedBlocksFailWithTheirText) {
  struct Case {
    std::string block;
    std::string error;
  };
  // Several blocks declare more than they hold: a string of 10 bytes with 9 present, a byte value
  // of 5 with 2, a 16-byte value with 15, a 4-byte value with 2.
  const Case cases[] = {
      {std::string("\x00", 1), "EventStream header type byte missing"},
      {"\x05", "EventStream header name truncated"},
      {"\x02\xFF\xFE\x07", "EventStream header name is not UTF-8"},
      {"\x01" "a\x07\x00", "EventStream string header length truncated"},
      {std::string("\x01" "a\x07\x00\x0A", 5) + std::string(9, 'v'), "EventStream string header value truncated"},
      {std::string("\x01" "a\x07\x00\x01\xFF", 6), "EventStream header value is not UTF-8"},
      {std::string("\x01" "a\x06\x00", 4), "EventStream bytes header length truncated"},
      {std::string("\x01" "a\x06\x00\x05xy", 7), "EventStream header value data truncated"},
      {std::string("\x01" "a\x09", 3) + std::string(15, 'u'), "EventStream header value data truncated"},
      {std::string("\x01" "a\x04\x00\x00", 5), "EventStream header value data truncated"},
      {"\x01" "a\x0A", "unknown EventStream header type: 10"},
      {"\x01" "a\xFF", "unknown EventStream header type: 255"},
      // A good header then a bad one: no partial list.
      {string_header("ok", "1") + "\x03", "EventStream header name truncated"},
  };
  for (const auto& c : cases) {
    auto got = parse_event_stream_headers(c.block);
    ASSERT_FALSE(got) << c.error;
    EXPECT_EQ(got.error().kind(), ErrorKind::Streaming);
    EXPECT_EQ(got.error().message(), c.error);
  }
}

// Every byte offset is tried as a split, so cuts fall inside lengths, checksums and the two-byte
// character. Offsets 0 and size() make one piece empty, which must change nothing.
TEST(EventStreamFramer, DecodesFramesSplitAnywhere) {
  std::string stream = event("messageStart", "{\"role\":\"assistant\"}") + event("contentBlockDelta", "h\xC3\xA9") +
                       event("messageStop", "");
  V want = {"frame:messageStart:{\"role\":\"assistant\"}", "frame:contentBlockDelta:h\xC3\xA9", "frame:messageStop:",
            "end"};
  for (std::size_t i = 0; i <= stream.size(); ++i)
    ASSERT_EQ(frame_all({stream.substr(0, i), stream.substr(i)}), want) << "split at " << i;
}

TEST(EventStreamFramer, CorruptionIsReported) {
  // A good frame follows most of the damaged ones. Its "frame:a:1" in the result proves that the
  // framer found the next boundary.
  std::string good = event("a", "1");
  struct Case {
    std::string name;
    V pieces;
    V items;
  };
  // The checksums are computed over the false lengths, so the length checks are what fails. The
  // frame claiming 100 header bytes has 12 + 7 + 4 = 23 bytes in all, and a total of 8 is below
  // the 16 bytes that any frame needs.
  const Case cases[] = {
      // A bad prelude leaves no way to find the next frame: the stream ends.
      {"prelude crc", {frame("", "x", true) + good}, {"error:streaming error: EventStream prelude CRC mismatch", "end"}},
      // A bad message CRC or header block costs that frame only.
      {"message crc", {frame("", "x", false, true) + good},
       {"error:streaming error: EventStream message CRC mismatch", "frame:a:1", "end"}},
      {"headers past frame", {frame("", "payload", false, false, 100) + good},
       {"error:streaming error: EventStream headers extend past frame boundary", "frame:a:1", "end"}},
      {"bad header block", {frame("\x01" "a\x0A", "p") + good},
       {"error:streaming error: unknown EventStream header type: 10", "frame:a:1", "end"}},
      {"cut frame", {good.substr(0, good.size() - 1)},
       {"error:streaming error: EventStream ended inside a frame", "end"}},
      {"short frame", {be32(8) + be32(0) + be32(crc(be32(8) + be32(0)))},
       {"error:streaming error: EventStream frame length 8 is too short", "end"}},
  };
  for (const auto& c : cases) {
    auto items = frame_all(c.pieces);
    // Equal sizes are asserted first because the loop below indexes both lists.
    ASSERT_EQ(items.size(), c.items.size()) << c.name;
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_TRUE(items[i].starts_with(c.items[i])) << c.name << ": " << items[i];
  }
}

TEST(EventStreamFramer, RefusesAnOversizedFrameBeforeBufferingIt) {
  // One byte over the limit, with a correct CRC, so that the size is the reason for refusal.
  std::string prelude = be32(EventStreamFramer::kMaxFrame + 1) + be32(0);
  prelude += be32(crc(prelude));
  EventStreamFramer f;
  ASSERT_EQ(f.next().kind, EventStreamFramer::Kind::NeedMore);
  f.push(prelude);  // only the prelude: the verdict must not wait for 16 MiB
  auto s = f.next();
  ASSERT_EQ(s.kind, EventStreamFramer::Kind::Error);
  EXPECT_EQ(s.error->message(), "EventStream frame of 16777217 bytes exceeds the limit of 16777216 bytes");
  // The stream ends after this error without a call to finish().
  EXPECT_EQ(f.next().kind, EventStreamFramer::Kind::End);
  // Exactly the limit is a frame like any other.
  std::string big = frame(string_header(":event-type", "big"), std::string(EventStreamFramer::kMaxFrame - 16 - 18, 'p'));
  // The 16 fixed bytes plus 18 for the header (1 + 11 + 1 + 2 + 3) and the payload add up to the
  // limit exactly.
  ASSERT_EQ(big.size(), EventStreamFramer::kMaxFrame);
  auto items = frame_all({big});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(items[0].starts_with("frame:big:ppp"));
}

TEST(EventStreamDecoding, MessageTypesDecideTheItem) {
  // A hook answers nullopt for an event that yields no item, which is different from answering
  // with an error.
  EventHook<std::string> hook = [](std::string_view type, std::string_view payload) -> std::optional<Result<std::string>> {
    if (type == "skip") return std::nullopt;
    return std::string(type) + "|" + std::string(payload);
  };
  // Flattens the two layers: an empty optional means no item, and otherwise the Result inside
  // holds a value or an error.
  auto decode = [&](EventStreamFrame f) -> std::string {
    auto item = decode_event_frame<std::string>(f, hook);
    if (!item) return "nothing";
    return *item ? **item : "error:" + llm_error_to_string(item->error());
  };
  EXPECT_EQ(decode({{}, "{}", "contentBlockDelta", "event"}), "contentBlockDelta|{}");
  // A frame without an event type still reaches the hook, with an empty type.
  EXPECT_EQ(decode({{}, "{}", std::nullopt, "event"}), "|{}");
  EXPECT_EQ(decode({{}, "{}", "skip", "event"}), "nothing");
  // The hook would have returned "x|" and the raw byte; the error shows that an event payload must
  // be UTF-8 to get through.
  EXPECT_EQ(decode({{}, "\xFF", "x", "event"}),
            "error:streaming error: EventStream payload is not UTF-8: invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(decode({{}, "{\"message\":\"slow\"}", "throttlingException", "exception"}),
            "error:streaming error: Bedrock EventStream exception (throttlingException): {\"message\":\"slow\"}");
  // For an exception, a payload that is not UTF-8 is replaced by a marker, so the exception itself
  // is still what gets reported.
  EXPECT_EQ(decode({{}, "\xFF", std::nullopt, "exception"}),
            "error:streaming error: Bedrock EventStream exception (): <binary>");
  // The hook would accept type "e", so "nothing" here comes from the message type, as it does for
  // the missing one below.
  EXPECT_EQ(decode({{}, "x", "e", "error"}), "nothing");
  EXPECT_EQ(decode({{}, "x", "e", std::nullopt}), "nothing");
}

// Reads two digits per byte, so "c3a9" gives C3 A9. A leftover odd digit is ignored, and std::stoi
// throws if a pair does not start with a hex digit.
std::string unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// Frames written by the AWS SDK's own codec decode to the same headers and payloads.
TEST(EventStreamFramer, ReadsFramesFromTheReferenceEncoder) {
  std::string root = DROVA_SOURCE_DIR;
  if (!std::filesystem::exists(root + "/.oracles/node_modules/@smithy/eventstream-codec"))
    GTEST_SKIP() << "oracle not installed (scripts/setup --oracles)";
  std::string cmd = "NODE_PATH=" + root + "/.oracles/node_modules node " + root +
                    "/tests/core/http/eventstream_oracle.js";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[65536];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // pclose() also waits for the child; a status other than 0 means that the encoder script failed,
  // and the output so far is shown.
  ASSERT_EQ(::pclose(p), 0) << out;

  std::string all;
  std::vector<std::pair<EventStreamHeaders, std::string>> want;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    // If the last line has no newline, end is npos and the oversized count is cut by substr() to
    // what remains.
    auto line = json::parse(std::string_view(out).substr(start, end - start));
    start = end == std::string::npos ? out.size() : end + 1;
    ASSERT_TRUE(line);
    all += unhex(*line->find("frame")->as_string());
    EventStreamHeaders headers;
    for (const auto& h : *line->find("headers")->as_array())
      headers.emplace_back(*(*h.as_array())[0].as_string(), *(*h.as_array())[1].as_string());
    want.emplace_back(std::move(headers), unhex(*line->find("payload")->as_string()));
  }
  // Without a fixed count, an encoder that printed nothing would let the rest of the test pass.
  ASSERT_EQ(want.size(), 5u);

  // The whole stream, in pieces of 1000 bytes.
  EventStreamFramer f;
  std::size_t fed = 0, got = 0;
  for (int guard = 0; guard < 10000; ++guard) {
    auto s = f.next();
    if (s.kind == EventStreamFramer::Kind::End) break;
    if (s.kind == EventStreamFramer::Kind::NeedMore) {
      if (fed < all.size()) {
        f.push(std::string_view(all).substr(fed, 1000));
        // fed may run past the end on the last piece. That is fine, as it is compared with
        // all.size() before substr() uses it again.
        fed += 1000;
      } else {
        f.finish();
      }
      continue;
    }
    ASSERT_EQ(s.kind, EventStreamFramer::Kind::Frame) << llm_error_to_string(*s.error);
    ASSERT_LT(got, want.size());
    EXPECT_EQ(s.frame->headers, want[got].first) << "frame " << got;
    EXPECT_EQ(s.frame->payload, want[got].second) << "frame " << got;
    ++got;
  }
  // Catches a stream that ended early; the loop itself only notices frames that are wrong or too
  // many.
  EXPECT_EQ(got, want.size());
}

}  // namespace
}  // namespace drova::http
