#include "core/http/sse.h"

#include <gtest/gtest.h>

#include "core/log/log.h"

namespace drova::http {
namespace {

// Feeds `pieces` to a framer and lists what it yields: "data:<value>",
// "error:<text>" and a final "end".
std::vector<std::string> frame_all(const std::vector<std::string>& pieces, bool body_ends = true) {
  SseFramer f;
  std::vector<std::string> out;
  std::size_t next_piece = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    auto step = f.next();
    switch (step.kind) {
      case SseFramer::Kind::Data: out.push_back("data:" + std::string(step.data)); break;
      case SseFramer::Kind::Error: out.push_back("error:" + llm_error_to_string(*step.error)); break;
      case SseFramer::Kind::End: out.push_back("end"); return out;
      case SseFramer::Kind::NeedMore:
        if (next_piece < pieces.size()) f.push(pieces[next_piece++]);
        else if (body_ends) f.finish();
        else return out;
        break;
    }
  }
  ADD_FAILURE() << "framer did not end";
  return out;
}

std::vector<std::string> frame_text(const std::string& text) { return frame_all({text}); }

using V = std::vector<std::string>;

TEST(SseFramer, ReadsDataLinesAndSkipsTheRest) {
  struct Case {
    std::string text;
    V items;
  };
  const Case cases[] = {
      {"data: {\"a\":1}\n\n", {"data:{\"a\":1}", "end"}},
      {"data:x\n", {"data:x", "end"}},
      {"data:  x  \n", {"data:x", "end"}},
      {"data: [DONE]\n", {"end"}},
      {"data:[DONE]\ndata: after\n", {"end"}},
      {"data: \t[DONE] \n", {"end"}},
      {"data: [DONE] x\n", {"data:[DONE] x", "end"}},
      {"data: [done]\n", {"data:[done]", "end"}},
      {"Data: x\ndata : y\nDATA:z\n", {"end"}},
      {"event: delta\nid: 7\nretry: 100\n: comment\n\n", {"end"}},
      {"data: a\r\ndata: b\r\r\r\n", {"data:a", "data:b", "end"}},
      {"data: a\rdata: b\r", {"end"}},  // CR alone ends no line
      {"data: a\ndata: b\n", {"data:a", "data:b", "end"}},
      {"data:\n", {"data:", "end"}},
      {"data:   \t\n", {"data:", "end"}},
      {"  data: x\n", {"data:x", "end"}},  // the line is trimmed first
      {"data: \xC2\xA0x\xE3\x80\x80\n", {"data:x", "end"}},  // Unicode white space around the value
      {"{\"id\": 1}", {"end"}},  // a plain JSON body holds no data line
      {"data: last without newline", {"end"}},
      {"", {"end"}},
  };
  for (const auto& c : cases) EXPECT_EQ(frame_text(c.text), c.items) << c.text;
}

TEST(SseFramer, UnterminatedTailIsDroppedWithAWarning) {
  auto sub = std::make_shared<log::RecordingSubscriber>(log::Level::Warn);
  log::set_subscriber(sub);
  std::string tail = "data: " + std::string(57, 'x') + "\xE2\x82\xAC" + "yyyy";  // euro sign across byte 64
  auto items = frame_all({"data: ok\n", tail});
  log::set_subscriber(nullptr);
  EXPECT_EQ(items, (V{"data:ok", "end"}));
  auto events = sub->events_for("drova_llm::http::streaming");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "SSE stream ended with unterminated data in buffer; dropping partial line");
  EXPECT_EQ(events[0].field("leftover_bytes"), std::to_string(tail.size()));
  EXPECT_EQ(events[0].field("preview"), "data: " + std::string(57, 'x'));
  // No tail, no warning.
  sub = std::make_shared<log::RecordingSubscriber>(log::Level::Warn);
  log::set_subscriber(sub);
  frame_all({"data: ok\n"});
  log::set_subscriber(nullptr);
  EXPECT_TRUE(sub->events().empty());
}

// Multi-byte characters may be cut anywhere between pieces: every split point,
// every pair of split points and byte-by-byte feeding read the same stream.
TEST(SseFramer, AnySplitOfMultiByteTextReadsTheSame) {
  const std::string text =
      "data: {\"t\":\"h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80\"}\r\n\n: c\xC3\xA9\ndata: \xE3\x81\x82\xE3\x81\x84\n"
      "data: [DONE]\n";
  const V want = {"data:{\"t\":\"h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80\"}", "data:\xE3\x81\x82\xE3\x81\x84", "end"};
  ASSERT_EQ(frame_text(text), want);
  for (std::size_t i = 0; i <= text.size(); ++i) {
    ASSERT_EQ(frame_all({text.substr(0, i), text.substr(i)}), want) << "split at " << i;
    for (std::size_t j = i; j <= text.size(); ++j)
      ASSERT_EQ(frame_all({text.substr(0, i), text.substr(i, j - i), text.substr(j)}), want) << i << "," << j;
  }
  std::vector<std::string> bytes;
  for (char c : text) bytes.emplace_back(1, c);
  EXPECT_EQ(frame_all(bytes), want);

  // An ill-formed stream reads the same wherever it was cut, too.
  const std::string bad = "data: a\n: \xE2\x82\xAC\ndata: b\xE2\x82Z\ndata: c\n";
  const V bad_want = {"data:a",
                      "error:streaming error: invalid UTF-8 in SSE stream: invalid utf-8 sequence of 2 bytes from "
                      "index 21",
                      "end"};
  for (std::size_t i = 0; i <= bad.size(); ++i)
    ASSERT_EQ(frame_all({bad.substr(0, i), bad.substr(i)}), bad_want) << "split at " << i;
}

TEST(SseFramer, IllFormedUtf8EndsTheStreamAfterOneError) {
  struct Case {
    V pieces;
    V items;
  };
  const Case cases[] = {
      {{"data: a\n", "data: \xFF\n", "data: b\n"},
       {"data:a", "error:streaming error: invalid UTF-8 in SSE stream: invalid utf-8 sequence of 1 bytes from index 14",
        "end"}},
      // A sequence begun in one piece and broken in the next: the index is where it began.
      {{"data: a\xE2\x82", "Z\n"},
       {"error:streaming error: invalid UTF-8 in SSE stream: invalid utf-8 sequence of 2 bytes from index 7", "end"}},
      // Complete lines before the bad sequence still count, wherever the pieces were cut.
      {{"data: x\ndata: \xC0\xAF\n"},
       {"data:x", "error:streaming error: invalid UTF-8 in SSE stream: invalid utf-8 sequence of 1 bytes from index 14",
        "end"}},
      // Surrogates are not UTF-8.
      {{"data: \xED\xA0\x80\n"},
       {"error:streaming error: invalid UTF-8 in SSE stream: invalid utf-8 sequence of 1 bytes from index 6", "end"}},
  };
  for (const auto& c : cases) EXPECT_EQ(frame_all(c.pieces), c.items) << c.pieces[0];
}

TEST(SseFramer, BufferHoldsAtMostTheLimit) {
  const std::string error = "error:streaming error: SSE buffer exceeded 1048576 bytes; stream aborted";
  std::string full(SseFramer::kLimit, 'a');
  EXPECT_EQ(frame_all({full}), (V{"end"}));
  EXPECT_EQ(frame_all({full, "b"}), (V{error, "end"}));
  // Handled lines count until they are compacted away: a line of 600,000
  // bytes is more than half, so it is dropped before the next piece.
  std::string line = "data: " + std::string(600000, 'x') + "\n";
  auto items = frame_all({line, std::string(900000, 'y')});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items.back(), "end");
  // Many small handled lines stay below the limit through compaction.
  std::vector<std::string> pieces;
  for (int i = 0; i < 4000; ++i) pieces.push_back("data: " + std::string(500, 'z') + "\n");
  items = frame_all(pieces);
  EXPECT_EQ(items.size(), 4001u);
  EXPECT_EQ(items.back(), "end");
}

TEST(SseFramer, TransportFailureIsReportedOnceThenTheStreamEnds) {
  SseFramer f;
  ASSERT_EQ(f.next().kind, SseFramer::Kind::NeedMore);
  f.push("data: a\ndata: par");
  auto s = f.next();
  ASSERT_EQ(s.kind, SseFramer::Kind::Data);
  EXPECT_EQ(s.data, "a");
  ASSERT_EQ(f.next().kind, SseFramer::Kind::NeedMore);
  f.fail(LlmError::network({TransportError::Kind::Body, 0, {}}));
  s = f.next();
  ASSERT_EQ(s.kind, SseFramer::Kind::Error);
  EXPECT_EQ(llm_error_to_string(*s.error), "request or response body error");
  EXPECT_EQ(f.next().kind, SseFramer::Kind::End);
  EXPECT_EQ(f.next().kind, SseFramer::Kind::End);
}

}  // namespace
}  // namespace drova::http
