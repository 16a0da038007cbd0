// The senders and their retry loop against the fake server, with waits
// recorded instead of slept.
#include "core/http/senders.h"

#include <gtest/gtest.h>

#include "core/log/log.h"
#include "tests/core/http/http_test_support.h"
#include "tests/fakes/fake_server.h"

namespace drova::http {
namespace {

using namespace std::chrono_literals;
using drova::testing::shared_fake;
using testing::error_text;
using testing::run;

// The fake server is shared between tests, so its scripts and request log are reset first. The
// client gets a sleeper that records delays and a clock that stands still, which makes each
// backoff exact.
struct Fixture {
  Fixture() : fake(shared_fake()) {
    fake.reset();
    sleeper = std::make_shared<testing::RecordingSleeper>();
    HttpClientOptions o;
    o.sleeper = sleeper;
    // The last three digits are 500, so the jitter factor is 0.5 + 500 / 2000 = 0.75 in every test
    // that uses this client.
    o.clock = [] { return std::chrono::system_clock::time_point(std::chrono::nanoseconds(1'700'000'000'000'000'500)); };
    client = testing::make_client(std::move(o));
  }
  drova::testing::FakeServer& fake;
  std::shared_ptr<testing::RecordingSleeper> sleeper;
  std::shared_ptr<const HttpClient> client;
};

const std::string kErr = R"({"error": {"message": "busy", "type": "server_error", "code": null}})";

// Joins the steps with commas, ready to go inside a JSON array.
std::string steps(std::initializer_list<std::string> s) {
  std::string out;
  for (const auto& x : s) out += (out.empty() ? "" : ",") + x;
  return out;
}

// Path and steps are pasted into the JSON unescaped, so step_list must already be valid JSON
// objects. With repeat_last, a client that wrongly tried again would meet the same answer, and the
// request count would show it.
void script(const drova::testing::FakeServer& fake, const std::string& path, const std::string& step_list,
            bool repeat_last = false) {
  fake.script(R"({"path": ")" + path + R"(", "repeat_last": )" + (repeat_last ? "true" : "false") +
              R"(, "steps": [)" + step_list + "]}");
}

// The body is encoded as a JSON string, so its own quotes survive. headers is pasted in as it is
// and must be a JSON array of name and value pairs.
std::string status_step(int status, const std::string& body = kErr, const std::string& headers = "[]") {
  return R"({"status": )" + std::to_string(status) + R"(, "headers": )" + headers + R"(, "body": )" +
         json::to_string(json::Value(body)) + "}";
}

SharedBytes body_of(std::string s) { return make_shared_bytes(std::move(s)); }

TEST(Senders, RetriesServerErrorsWithBackoffThenReportsTheLastAnswer) {
  Fixture f;
  // Three retries allow four requests, one per step. Only the last step carries the text "fourth",
  // which shows whose answer ends up in the error.
  script(f.fake, "/x", steps({status_step(503), status_step(502), status_step(500),
                              status_step(504, R"({"error": {"message": "fourth"}})")}));
  auto got = run(post_json_raw(f.client, f.fake.url("/x"), body_of("{}"), std::nullopt, {}, 3));
  ASSERT_FALSE(got);
  EXPECT_EQ(error_text(got.error()), "service unavailable: fourth");
  EXPECT_EQ(got.error().status(), 504);
  EXPECT_EQ(f.fake.requests_to("/x").size(), 4u);
  // Jitter factor 0.75 from the injected clock: 1, 2, 4 s scaled.
  EXPECT_EQ(f.sleeper->delays(), (std::vector<std::chrono::nanoseconds>{750ms, 1500ms, 3s}));
}

// The first answer is also the last, so the error comes back without any wait.
TEST(Senders, NoRetriesMeansOneRequest) {
  Fixture f;
  script(f.fake, "/x", status_step(503), true);
  auto got = run(get_json_raw(f.client, f.fake.url("/x"), std::nullopt, {}, 0));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::ServiceUnavailable);
  EXPECT_EQ(f.fake.requests_to("/x").size(), 1u);
  EXPECT_TRUE(f.sleeper->delays().empty());
}

TEST(Senders, SuccessAfterARetryRecordsStatusAndRetryCount) {
  Fixture f;
  script(f.fake, "/x", steps({status_step(503), R"({"json": {"ok": true}})"}));
  struct SpanCatcher : log::RecordingSubscriber {
    using RecordingSubscriber::RecordingSubscriber;
    // Takes the lock because the span may end on a runtime thread, not on the thread of the test.
    void on_span_exit(const log::SpanData& span) override {
      std::lock_guard lock(mu);
      exited.emplace_back(std::string(span.name), span.fields);
    }
    std::mutex mu;
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> exited;
  };
  auto sub = std::make_shared<SpanCatcher>(log::Level::Info);
  log::set_subscriber(sub);
  auto got = run(post_json_raw(f.client, f.fake.url("/x"), body_of("{}"), std::nullopt, {}, 3));
  // The result is already there, so the subscriber can go before the assertions, some of which
  // return from the test on failure.
  log::set_subscriber(nullptr);
  ASSERT_TRUE(got) << error_text(got.error());
  EXPECT_EQ(json::to_string(*got), R"({"ok":true})");
  // One span covers the whole call, both attempts included.
  ASSERT_EQ(sub->exited.size(), 1u);
  EXPECT_EQ(sub->exited[0].first, "post_json_raw");
  auto fields = sub->exited[0].second;
  // Gives "(absent)" for a missing field, so that the comparison fails with a readable message.
  auto field = [&](std::string_view n) {
    for (auto& [k, v] : fields)
      if (k == n) return v;
    return std::string("(absent)");
  };
  EXPECT_EQ(field("http.method"), "POST");
  EXPECT_EQ(field("http.url"), f.fake.url("/x"));
  // The status of the final answer, not of the 503 before it, and one retry was counted.
  EXPECT_EQ(field("http.status_code"), "200");
  EXPECT_EQ(field("http.retry_count"), "1");
}

TEST(Senders, FailedCallRecordsNoStatus) {
  Fixture f;
  script(f.fake, "/x", status_step(503), true);
  struct Catcher : log::RecordingSubscriber {
    using RecordingSubscriber::RecordingSubscriber;
    // Keeps the fields of the span that ended last.
    void on_span_exit(const log::SpanData& span) override { fields = span.fields; }
    std::vector<std::pair<std::string, std::string>> fields;
  };
  auto sub = std::make_shared<Catcher>(log::Level::Info);
  log::set_subscriber(sub);
  auto got = run(get_binary(f.client, f.fake.url("/x"), std::nullopt, {}, 1));
  log::set_subscriber(nullptr);
  ASSERT_FALSE(got);
  for (auto& [k, v] : sub->fields) EXPECT_NE(k, "http.status_code");
}

// Two retries use three answers. The first asks for 120 s and is cut to 60, the second asks for 0
// and is retried without a wait, and the third is final and becomes the error.
TEST(Senders, RetryAfterIsHonouredAndCapped) {
  Fixture f;
  script(f.fake, "/x",
         steps({status_step(429, kErr, R"([["Retry-After", "120"]])"),
                status_step(429, kErr, R"([["Retry-After", "0"]])"),
                status_step(429, R"({"error": {"message": "slow"}})", R"([["Retry-After", "120"]])")}));
  auto got = run(post_json_raw(f.client, f.fake.url("/x"), body_of("{}"), std::nullopt, {}, 2));
  ASSERT_FALSE(got);
  EXPECT_EQ(error_text(got.error()), "rate limited: slow");
  // The wait is capped; the error keeps what the server asked for.
  EXPECT_EQ(got.error().get<error::RateLimited>()->retry_after, std::chrono::nanoseconds(120s));
  EXPECT_EQ(f.sleeper->delays(), (std::vector<std::chrono::nanoseconds>{60s, 0s}));
  EXPECT_EQ(f.fake.requests_to("/x").size(), 3u);
}

TEST(Senders, RetryAfterWarningIsInsideTheSendersSpan) {
  Fixture f;
  for (auto level : {log::Level::Warn, log::Level::Info}) {
    // No retries are allowed here, yet the header is still read and warned about, since the error
    // of a 429 also carries its value.
    script(f.fake, "/x", status_step(429, kErr, R"([["Retry-After", "soon"]])"));
    auto sub = std::make_shared<log::RecordingSubscriber>(level);
    log::set_subscriber(sub);
    auto got = run(get_json_raw(f.client, f.fake.url("/x"), std::nullopt, {}, 0));
    log::set_subscriber(nullptr);
    ASSERT_FALSE(got);
    auto events = sub->events_for("drova_llm::http::retry");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].field("retry_after"), "soon");
    // At WARN the INFO span itself is disabled.
    EXPECT_EQ(events[0].span, level == log::Level::Info ? "get_json_raw" : "");
  }
}

TEST(Senders, NonRetriedStatusesFailOnTheFirstAnswer) {
  struct Case {
    int status;
    ErrorKind kind;
  };
  const Case cases[] = {{400, ErrorKind::BadRequest}, {401, ErrorKind::Authentication},
                        {404, ErrorKind::NotFound},   {408, ErrorKind::Timeout},
                        {501, ErrorKind::ServerError}, {422, ErrorKind::BadRequest}};
  for (const auto& c : cases) {
    Fixture f;
    // The answer repeats and three retries are allowed, so a count of one means that the status
    // itself ruled out another attempt.
    script(f.fake, "/x", status_step(c.status), true);
    auto got = run(delete_json(f.client, f.fake.url("/x"), std::nullopt, {}, 3));
    ASSERT_FALSE(got) << c.status;
    EXPECT_EQ(got.error().kind(), c.kind) << c.status;
    EXPECT_EQ(f.fake.requests_to("/x").size(), 1u) << c.status;
  }
}

TEST(Senders, TransportFailuresAreNeverRetried) {
  Fixture f;
  // Relies on nothing listening on port 1, so the connection is refused before there is any
  // status.
  auto got = run(post_json_raw(f.client, "http://127.0.0.1:1/x", body_of("{}"), std::nullopt, {}, 5));
  ASSERT_FALSE(got);
  EXPECT_EQ(error_text(got.error()), "error sending request for url (http://127.0.0.1:1/x)");
  EXPECT_TRUE(f.sleeper->delays().empty());

  // The client's own timeout before the status: Network, one request.
  HttpClientOptions o;
  // Well below the 3 s that the server waits before it answers.
  o.timeout = 300ms;
  o.sleeper = f.sleeper;
  auto quick = testing::make_client(std::move(o));
  script(f.fake, "/slow", R"({"delay": 3, "body": "{}"})", true);
  // Uses the client with the short timeout, which shares the recording sleeper.
  got = run(post_json_raw(quick, f.fake.url("/slow"), body_of("{}"), std::nullopt, {}, 3));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::Network);
  EXPECT_EQ(f.fake.requests_to("/slow").size(), 1u);
}

// Here the status has already arrived and the body is what goes wrong. What the caller sees then
// depends on that status.
TEST(Senders, BodyFailures) {
  Fixture f;
  HttpClientOptions o;
  o.timeout = 400ms;
  auto quick = testing::make_client(std::move(o));
  // Timeout while a 2xx body is read: Network.
  script(f.fake, "/slow-ok", R"({"chunks": [{"data": "{\"a\""}, {"data": ": 1}", "delay": 3}]})");
  // The first chunk arrives at once and the second after 3 s, so the 400 ms run out in the middle
  // of the body.
  auto got = run(post_json_raw(quick, f.fake.url("/slow-ok"), body_of("{}"), std::nullopt, {}, 3));
  ASSERT_FALSE(got);
  EXPECT_EQ(error_text(got.error()), "request or response body error");
  // Timeout while a final error body is read: the status still decides.
  script(f.fake, "/slow-err",
         R"({"status": 400, "chunks": [{"data": "{\"err"}, {"data": "or\": 1}", "delay": 3}]})");
  // The body could not be read, so its failure is put in the place of the server's message while
  // the 400 still sets the kind.
  got = run(post_json_raw(quick, f.fake.url("/slow-err"), body_of("{}"), std::nullopt, {}, 3));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::BadRequest);
  EXPECT_EQ(error_text(got.error()), "bad request: (failed to read body: request or response body error)");

  // 2xx bodies that are not exactly one JSON document.
  for (std::string bad : {R"({"status": 204})", R"({"body": "{\"a\": 1} x"})", R"({"body": "   "})",
                          R"({"body": "[1, 2"})"}) {
    // In turn: no body at all, text after the document, blanks alone, and an array that is never
    // closed. Each gives the same error.
    script(f.fake, "/bad", bad);
    auto r = run(delete_json(f.client, f.fake.url("/bad"), std::nullopt, {}, 3));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(error_text(r.error()), "error decoding response body") << bad;
  }
  // Whitespace on both sides of a single document is allowed.
  script(f.fake, "/ws", R"({"body": " \n {\"a\": 1} \n "})");
  auto ws = run(get_json_raw(f.client, f.fake.url("/ws"), std::nullopt, {}, 0));
  ASSERT_TRUE(ws);
  EXPECT_EQ(json::to_string(*ws), R"({"a":1})");
}

TEST(Senders, BytesComeBackUnchangedAndErrorTextIsRepaired) {
  Fixture f;
  // The count of 13 keeps the zero byte in the middle. The base64 text in the scripts below
  // encodes the same 13 bytes.
  const std::string raw("\xFF\xFE\x00\x80 binary \xC3", 13);
  script(f.fake, "/bin", R"({"body_b64": "//4AgCBiaW5hcnkgww=="})");
  auto got = run(post_binary(f.client, f.fake.url("/bin"), body_of("{}"), std::nullopt, {}, 0));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, raw);
  // Scripted again, as the first request has used up the single step.
  script(f.fake, "/bin", R"({"body_b64": "//4AgCBiaW5hcnkgww=="})");
  got = run(get_binary(f.client, f.fake.url("/bin"), std::nullopt, {}, 0));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, raw);
  // An error body that is not UTF-8: U+FFFD for each bad sequence.
  script(f.fake, "/bin", R"({"status": 404, "body_b64": "YmFkIP8gYnl0ZSDA"})");  // "bad \xFF byte \xC0"
  got = run(get_binary(f.client, f.fake.url("/bin"), std::nullopt, {}, 0));
  ASSERT_FALSE(got);
  // The body is not JSON, so its repaired text serves as the message as it stands.
  EXPECT_EQ(error_text(got.error()), "not found: bad \xEF\xBF\xBD byte \xEF\xBF\xBD");
}

// The echo path returns the request's headers in the answer, which lets the test see the names,
// order and repeats that were sent.
TEST(Senders, HeadersAreAppendedInOrder) {
  Fixture f;
  auto got = run(post_json_raw(f.client, f.fake.url("/echo"), body_of(R"({"q": 1})"),
                               Header{"Authorization", "Bearer k"},
                               {{"authorization", "Other"}, {"X-Provider", "p"}, {"X-Provider", "q"}}, 0));
  ASSERT_TRUE(got) << error_text(got.error());
  std::vector<std::string> seen;
  for (const auto& h : *got->find("headers")->as_array()) {
    std::string name = *(*h.as_array())[0].as_string();
    // These are added in sending and are not part of what the test passes in.
    if (name == "Host" || name == "Accept" || name == "Content-Length") continue;
    seen.push_back(name + ": " + *(*h.as_array())[1].as_string());
  }
  // Names differing only in case are not merged, repeated ones are not folded, and the separate
  // authorization argument comes before the extra headers.
  EXPECT_EQ(seen, (std::vector<std::string>{"Content-Type: application/json", "Authorization: Bearer k",
                                            "authorization: Other", "X-Provider: p", "X-Provider: q"}));
  // Base64 of {"q": 1} including its space: the body goes out byte for byte and is not parsed and
  // written again.
  EXPECT_EQ(*got->find("body_b64")->as_string(), "eyJxIjogMX0=");
}

// A line break in a value would start a new header line on the wire. The request is refused while
// it is being built, and three allowed retries make no difference.
TEST(Senders, HeaderInjectionIsRefusedWithNothingSent) {
  Fixture f;
  auto got = run(post_json_raw(f.client, f.fake.url("/echo"), body_of("{}"), std::nullopt,
                               {{"X-Evil", "a\nHost: other"}}, 3));
  ASSERT_FALSE(got);
  EXPECT_EQ(error_text(got.error()), "builder error");
  // The same holds for the authorization argument, even with the line break at the very end.
  got = run(post_json_raw(f.client, f.fake.url("/echo"), body_of("{}"), Header{"Authorization", "Bearer k\r\n"}, {},
                          3));
  ASSERT_FALSE(got);
  // Looks at requests to any path; the reset in Fixture makes an empty list meaningful.
  EXPECT_TRUE(f.fake.requests().empty());
}

TEST(Senders, MultipartIsSentOnceAndParsesBack) {
  Fixture f;
  MultipartForm form;
  // The bytes include a zero, invalid UTF-8 and a line that looks like a part delimiter, any of
  // which could cut the file short if it were handled as text.
  static const char kAudio[] = "RIFF\x00\x01\xFF\xFE\r\n--not-a-boundary\r\n\x80";
  // sizeof keeps the embedded zero, and the - 1 drops the terminator.
  const std::string audio(kAudio, sizeof kAudio - 1);
  form.text("purpose", "batch").text("note", "h\xC3\xA9llo").file("file", audio, "a b\".wav", "audio/wav");
  auto got = run(post_multipart(f.client, f.fake.url("/echo-multipart"), form, Header{"Authorization", "Bearer k"}, {}));
  ASSERT_TRUE(got) << error_text(got.error());
  EXPECT_TRUE(got->find("content_type")->as_string()->starts_with("multipart/form-data; boundary="));
  const auto& parts = *got->find("parts")->as_array();
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(*parts[0].find("name")->as_string(), "purpose");
  // A plain text field has no filename, which is how it differs from a file part.
  EXPECT_TRUE(parts[0].find("filename")->is_null());
  EXPECT_EQ(*parts[0].find("data_b64")->as_string(), "YmF0Y2g=");
  EXPECT_EQ(*parts[1].find("data_b64")->as_string(), "aMOpbGxv");
  EXPECT_EQ(*parts[2].find("name")->as_string(), "file");
  EXPECT_EQ(*parts[2].find("filename")->as_string(), "a b%22.wav");  // the quote is escaped, not cut
  EXPECT_EQ(*parts[2].find("content_type")->as_string(), "audio/wav");
  EXPECT_EQ(*parts[2].find("data_b64")->as_string(), "UklGRgAB//4NCi0tbm90LWEtYm91bmRhcnkNCoA=");

  // 429 and 503 are not retried.
  for (int status : {429, 503}) {
    // Clears the previous status's script and request, so the count of one applies to this status.
    f.fake.reset();
    script(f.fake, "/up", status_step(status, kErr, R"([["Retry-After", "1"]])"), true);
    MultipartForm one;
    one.text("a", "b");
    auto r = run(post_multipart(f.client, f.fake.url("/up"), one, std::nullopt, {}));
    ASSERT_FALSE(r);
    EXPECT_EQ(f.fake.requests_to("/up").size(), 1u);
  }
  // Retry-After asked for 1 s, but no wait was even requested.
  EXPECT_TRUE(f.sleeper->delays().empty());
}

// Cancelling while the loop waits between attempts stops it: no further request.
TEST(Senders, CancellingDuringARetryWaitSendsNothingMore) {
  auto& fake = shared_fake();
  fake.reset();
  // This sleeper really waits, so the retry loop stays between two attempts until it is cancelled.
  auto parked = std::make_shared<testing::ParkingSleeper>();
  HttpClientOptions o;
  o.sleeper = parked;
  auto client = testing::make_client(std::move(o));
  script(fake, "/x", status_step(503), true);
  auto running = testing::start(post_json_raw(client, fake.url("/x"), body_of("{}"), std::nullopt, {}, 3));
  // Polls for up to 5 s until the wait has begun. Cancelling earlier could hit the request itself,
  // which is not the case under test.
  for (int i = 0; i < 500 && parked->started() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(parked->started(), 1);
  running.handle.cancel();
  auto got = running.get(10s);
  ASSERT_FALSE(got);
  EXPECT_TRUE(is_cancelled(got.error()));
  // Leaves time for a stray second request to arrive. The script would answer it, and the count
  // would then be 2.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(fake.requests_to("/x").size(), 1u);
}

}  // namespace
}  // namespace drova::http
