// The stream openers and readers end to end against the fake server.
#include <gtest/gtest.h>

#include "core/http/eventstream.h"
#include "core/http/sse.h"
#include "tests/core/http/http_test_support.h"
#include "tests/fakes/fake_server.h"

namespace drova::http {
namespace {

using namespace std::chrono_literals;
using drova::testing::shared_fake;
using testing::error_text;
using testing::run;

// Data values become items; "skip" gives nothing, "bad" an error item.
EventParser<std::string> text_parser(std::shared_ptr<int> provider = nullptr) {
  // The lambda holds its own copy of the shared pointer, so the pointer's use count shows how many
  // parsers are still alive. OpeningRetriesThenFailsWithoutAStream relies on this; the other
  // callers leave the pointer null.
  return [provider](std::string_view data) -> std::optional<Result<std::string>> {
    if (data == "skip") return std::nullopt;
    if (data == "bad") return Result<std::string>(std::unexpected(LlmError::streaming("bad event")));
    return std::string(data);
  };
}

// Opens a stream and drains it: items as text ("error:..." for errors), a
// bounded number of them so a looping stream fails the test.
asio::awaitable<Result<std::vector<std::string>>> drain(asio::awaitable<Result<std::unique_ptr<ItemStream<std::string>>>> open,
                                                        std::size_t max_items) {
  // A failure to open becomes the result's error, while a failure after opening becomes an
  // "error:" entry in the list. Tests tell the two apart by checking the result first and the
  // items second.
  auto stream = co_await std::move(open);
  if (!stream) co_return std::unexpected(stream.error());
  std::vector<std::string> items;
  while (items.size() < max_items) {
    auto item = co_await (*stream)->next();
    // An empty optional is the end of the stream. An error item is not the end: the loop asks
    // again after it, so whatever a stream yields past an error shows up in the list.
    if (!item) co_return items;
    items.push_back(*item ? **item : "error:" + error_text(item->error()));
  }
  // Reached when max_items entries came before the end. Seeing the end takes one more next(), so
  // max_items must be larger than the number of items expected: a stream of exactly 10 items
  // drained with 10 would get this marker too.
  items.push_back("(did not end)");
  co_return items;
}

// Not a coroutine itself: it moves its arguments into post_stream and returns that awaitable for
// drain to await.
asio::awaitable<Result<std::unique_ptr<ItemStream<std::string>>>> open_sse(std::shared_ptr<const HttpClient> client,
                                                                           std::string url, std::uint32_t retries,
                                                                           EventParser<std::string> parser) {
  return post_stream<std::string>(std::move(client), std::move(url), make_shared_bytes("{\"stream\": true}"),
                                  Header{"Authorization", "Bearer k"}, {}, retries, std::move(parser));
}

// `steps` is one or more JSON objects separated by commas, without the enclosing brackets. Both
// arguments are pasted in unescaped, so they must already be valid inside JSON.
void script(const std::string& path, const std::string& steps) {
  shared_fake().script(R"({"path": ")" + path + R"(", "steps": [)" + steps + "]}");
}

TEST(SseStream, ReadsTheFakesChatStream) {
  auto& fake = shared_fake();
  auto client = testing::make_client();
  // Turns each chunk into one item, so the expected list shows the chunk sequence: a string
  // content gives its text, even when empty, a choice without string content gives "(none)", and a
  // chunk with no choices gives "(usage)".
  auto parser = [](std::string_view data) -> std::optional<Result<std::string>> {
    auto v = json::parse(data);
    if (!v) return Result<std::string>(std::unexpected(LlmError::streaming("unparsable")));
    const json::Value* choices = v->find("choices");
    if (!choices || choices->as_array()->empty()) return std::string("(usage)");
    // The pointer lookup can come back null when the delta has no content, so both the pointer and
    // the type are checked before the string is read.
    const json::Value* content = (*choices->as_array())[0].pointer("/delta/content");
    return content && content->is_string() ? *content->as_string() : std::string("(none)");
  };
  // The prompt "un deux trois" comes back as three word chunks. The empty string before them and
  // the "(none)" and "(usage)" after them are chunks as well, which makes six items, far below the
  // bound of 100.
  auto got = run(drain(post_stream<std::string>(
                           client, fake.url("/v1/chat/completions"),
                           make_shared_bytes(R"({"model": "gpt-4o", "stream": true, "stream_options": )"
                                             R"({"include_usage": true}, "messages": [{"role": "user", )"
                                             R"("content": "echo: un deux trois"}]})"),
                           std::nullopt, {}, 0, EventParser<std::string>(parser)),
                       100));
  ASSERT_TRUE(got) << error_text(got.error());
  EXPECT_EQ(*got, (std::vector<std::string>{"", "un", " deux", " trois", "(none)", "(usage)"}));
}

TEST(SseStream, CharactersSplitAcrossPiecesSurvive) {
  auto& fake = shared_fake();
  auto client = testing::make_client();
  // "data: h\xC3\xA9llo \xF0\x9F\x98\x80\n\n" cut inside both characters, with pauses.
  script("/split", R"({"chunks": [{"b64": "ZGF0YTogaMM="}, {"b64": "qWxsbyDwnw==", "delay": 0.05},
                                    {"b64": "mIAKCmRhdGE6IFtET05FXQoK", "delay": 0.05}]})");
  // The pauses keep the pieces from arriving as one block, which would hide the cuts. A reader
  // that judged each piece as UTF-8 by itself would report an error here instead of one whole
  // item.
  auto got = run(drain(open_sse(client, fake.url("/split"), 0, text_parser()), 10));
  ASSERT_TRUE(got) << error_text(got.error());
  EXPECT_EQ(*got, (std::vector<std::string>{"h\xC3\xA9llo \xF0\x9F\x98\x80"}));
}

TEST(SseStream, BadItemsAndBrokenStreams) {
  auto& fake = shared_fake();
  auto client = testing::make_client();
  struct Case {
    std::string name;
    std::string step;
    std::vector<std::string> items;
  };
  // An error from the parser is an ordinary item and "b" still follows it, whereas an error in the
  // byte stream is the last item and "c" never appears. The index 15 counts from the start of the
  // body: the first chunk has 9 bytes and the bad byte lies 6 bytes into the second. In the cut
  // body, "data: par" has no newline and so gives no item.
  const Case cases[] = {
      {"error item between chunks", R"({"sse": ["a", "bad", "skip", "b"], "sse_done": true})",
       {"a", "error:streaming error: bad event", "b"}},
      {"ill-formed UTF-8", R"({"chunks": [{"data": "data: a\n\n"}, {"b64": "ZGF0YTog/wo="}, {"data": "data: c\n"}]})",
       {"a", "error:streaming error: invalid UTF-8 in SSE stream: invalid utf-8 sequence of 1 bytes from index 15"}},
      // A cut body reports once and ends; it never asks the dead body again.
      {"cut mid-body", R"({"chunks": [{"data": "data: a\n\ndata: par"}], "cut_after": 1})",
       {"a", "error:request or response body error"}},
      {"no data lines", R"({"json": {"id": 1}})", {}},
  };
  for (const auto& c : cases) {
    script("/s", c.step);
    auto got = run(drain(open_sse(client, fake.url("/s"), 0, text_parser()), 10));
    // Each of these streams opens with success, even the one whose body is plain JSON. What goes
    // wrong later must appear among the items, not as a failed open.
    ASSERT_TRUE(got) << c.name << ": " << error_text(got.error());
    EXPECT_EQ(*got, c.items) << c.name;
  }
}

TEST(SseStream, OpeningRetriesThenFailsWithoutAStream) {
  auto& fake = shared_fake();
  fake.reset();
  auto sleeper = std::make_shared<testing::RecordingSleeper>();
  // The recording sleeper stands in for the wait between attempts, so the test can count the
  // waits.
  HttpClientOptions o;
  o.sleeper = sleeper;
  auto client = testing::make_client(std::move(o));
  auto provider = std::make_shared<int>(0);
  script("/open", R"({"status": 503, "body": "{}"}, {"sse": ["x"], "sse_done": true})");
  auto got = run(drain(open_sse(client, fake.url("/open"), 2, text_parser(provider)), 10));
  ASSERT_TRUE(got) << error_text(got.error());
  EXPECT_EQ(*got, (std::vector<std::string>{"x"}));
  // Two retries were allowed, but the second attempt succeeded, so there was a single wait.
  EXPECT_EQ(sleeper->delays().size(), 1u);

  script("/open", R"({"status": 401, "body": "{\"error\": {\"message\": \"no key\"}}"})");
  got = run(drain(open_sse(client, fake.url("/open"), 2, text_parser(provider)), 10));
  ASSERT_FALSE(got);
  EXPECT_EQ(error_text(got.error()), "authentication failed: no key");
  // A count of 1 leaves just the test's own pointer. Both parsers made from it must be gone by
  // now: the one of the stream that was drained and the one of the opening that failed.
  EXPECT_EQ(provider.use_count(), 1) << "the parser (and its provider) must be released";
}

TEST(SseStream, DroppingAStreamClosesItsConnection) {
  auto& fake = shared_fake();
  fake.reset();
  auto client = testing::make_client();
  script("/endless", R"({"endless": {"piece": 200, "interval": 0.01, "max_seconds": 20}})");
  // The client and URL are parameters rather than captures, so they live in the coroutine's own
  // frame and not in the lambda object.
  auto got = run([](std::shared_ptr<const HttpClient> c, std::string url) -> asio::awaitable<Result<int>> {
    auto stream = co_await open_sse(c, url, 0, text_parser());
    if (!stream) co_return std::unexpected(stream.error());
    // Three items prove that the stream is flowing. A missing item or an error item returns -1,
    // which fails the comparison with 3 below.
    for (int i = 0; i < 3; ++i) {
      auto item = co_await (*stream)->next();
      if (!item || !*item) co_return -1;
    }
    // Returning destroys the stream while the server still has data to send; this is the drop
    // under test.
    co_return 3;
  }(client, fake.url("/endless")));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 3);
  // The server notices the closed connection some time after the client lets go, so the condition
  // is awaited instead of checked once. The empty test comes first because back() needs an
  // element.
  EXPECT_TRUE(fake.wait_for([](const json::Array& log) {
    return !log.empty() && log.back().find("disconnected")->as_bool() == true;
  }));
}

// Joins event type and raw payload into one item, so a test sees both at once. Metadata events
// yield nothing and therefore do not count towards the expected sizes.
EventHook<std::string> event_hook() {
  return [](std::string_view type, std::string_view payload) -> std::optional<Result<std::string>> {
    if (type == "metadata") return std::nullopt;
    return std::string(type) + " " + std::string(payload);
  };
}

asio::awaitable<Result<std::unique_ptr<ItemStream<std::string>>>> open_events(std::shared_ptr<const HttpClient> client,
                                                                              std::string url) {
  return post_eventstream<std::string>(std::move(client), std::move(url), make_shared_bytes(
      R"({"messages": [{"role": "user", "content": [{"text": "echo: hi there"}]}]})"), std::nullopt, {}, 0,
      event_hook());
}

// The payloads are compared as exact text, spacing and key order included, so they must reach the
// hook unparsed and unchanged. With five items, index 4 is the last one, and messageStop must be
// there.
TEST(EventStream, ReadsTheFakesConverseStream) {
  auto& fake = shared_fake();
  auto client = testing::make_client();
  auto got = run(drain(open_events(client, fake.url("/model/m1/converse-stream")), 20));
  ASSERT_TRUE(got) << error_text(got.error());
  ASSERT_EQ(got->size(), 5u);
  EXPECT_EQ((*got)[0], R"(messageStart {"role": "assistant", "p": "ab"})");
  EXPECT_EQ((*got)[1], R"(contentBlockDelta {"contentBlockIndex": 0, "delta": {"text": "hi"}, "p": "abcd"})");
  EXPECT_EQ((*got)[4], R"(messageStop {"stopReason": "end_turn", "p": "abcdef"})");
}

TEST(EventStream, BrokenFramesAndExceptions) {
  auto& fake = shared_fake();
  auto client = testing::make_client();
  // Header list of a normal event, spliced into the frames below. Together with the payload "a" it
  // makes event_hook return "delta a".
  const std::string ev = R"([[":message-type", "event"], [":event-type", "delta"]])";
  struct Case {
    std::string name;
    std::string step;
    std::vector<std::string> items;
  };
  // A frame with a bad message CRC costs one error item and reading goes on with "delta b". The
  // declared size of 16777217 is one byte over 16 MiB and is refused on the strength of the
  // declaration alone, since the real payload is one byte. The last two cases differ in how the
  // body stops: a body that ends normally in the middle of a frame is a framing error, a broken
  // transfer is a body error.
  const Case cases[] = {
      {"exception frame",
       R"({"frames": [{"headers": )" + ev + R"(, "payload": "a"}, {"headers": [[":message-type", "exception"],
          [":event-type", "throttlingException"]], "payload": "{\"message\": \"slow\"}"}]})",
       {"delta a", "error:streaming error: Bedrock EventStream exception (throttlingException): {\"message\": \"slow\"}"}},
      {"bad message crc then more",
       R"({"frames": [{"headers": )" + ev + R"(, "payload": "a", "corrupt_message": true},
          {"headers": )" + ev + R"(, "payload": "b"}]})",
       {"error:streaming error: EventStream message CRC mismatch", "delta b"}},
      {"oversized frame",
       R"({"frames": [{"headers": )" + ev + R"(, "payload": "a", "declared_total": 16777217}]})",
       {"error:streaming error: EventStream frame of 16777217 bytes exceeds"}},
      {"cut inside a frame", R"({"frames": [{"headers": )" + ev + R"(, "payload": "abc", "truncate": 20}]})",
       {"error:streaming error: EventStream ended inside a frame"}},
      {"transport cut", R"({"frames": [{"headers": )" + ev + R"(, "payload": "a"}], "cut_after": 1})",
       {"delta a", "error:request or response body error"}},
  };
  for (const auto& c : cases) {
    script("/es", c.step);
    auto got = run(drain(open_events(client, fake.url("/es")), 10));
    ASSERT_TRUE(got) << c.name << ": " << error_text(got.error());
    // The sizes must match before the loop below may index both lists. The loop compares
    // beginnings, because some expected texts, such as the one for the oversized frame, give just
    // the start of the message.
    ASSERT_EQ(got->size(), c.items.size()) << c.name << ": " << (got->empty() ? "" : got->back());
    for (std::size_t i = 0; i < c.items.size(); ++i)
      EXPECT_TRUE((*got)[i].starts_with(c.items[i])) << c.name << ": " << (*got)[i];
  }
}

}  // namespace
}  // namespace drova::http
