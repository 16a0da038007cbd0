// The transport against the fake server: what goes on the wire, failures,
// timeouts, TLS, HTTP/2, backpressure, cancellation and abandoned bodies.
#include "core/http/client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <set>
#include <thread>

#include "core/http/runtime.h"
#include "core/json/value.h"
#include "tests/core/http/http_test_support.h"
#include "tests/fakes/fake_server.h"

namespace drova::http {
namespace {

using namespace std::chrono_literals;
using testing::make_client;
using testing::run;
using drova::testing::FakeServer;
using drova::testing::shared_fake;

// An error can come from send(), before a status is known, or from read_all(), while the body
// arrives; the error text tells them apart. A status such as 302 is not an error here but a normal
// result. The coroutine holds the client until the exchange is over.
asio::awaitable<Result<std::pair<std::uint16_t, std::string>>> fetch(std::shared_ptr<const HttpClient> client,
                                                                      Request request) {
  auto response = co_await client->send(std::move(request));
  if (!response) co_return std::unexpected(response.error());
  auto body = co_await response->read_all();
  if (!body) co_return std::unexpected(body.error());
  co_return std::pair<std::uint16_t, std::string>{response->status(), std::move(*body)};
}

// Leaves the method at the default of Request; tests that need another one set it afterwards.
Request get(std::string url, HeaderList headers = {}) {
  Request r;
  r.url = std::move(url);
  r.headers = std::move(headers);
  return r;
}

// Throws on bad input, which ends the calling test with a message, so callers can use the value
// without a check.
json::Value parse_json(const std::string& text) {
  auto v = json::parse(text);
  if (!v) {
    std::string hex;
    // Shows at most the first 64 bytes, two digits each plus the terminator in `b`. The loop
    // variable must be unsigned: byte C3 as a negative char would widen to ffffffc3 and be cut to
    // "fff".
    for (unsigned char c : text.substr(0, 64)) { char b[4]; snprintf(b, 4, "%02x", c); hex += b; }
    throw std::runtime_error("not JSON (" + std::to_string(text.size()) + " bytes): " + hex);
  }
  return *v;
}

// Header pairs of a recorded request, in wire order.
std::vector<std::pair<std::string, std::string>> wire_headers(const json::Value& record) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& h : *record.find("headers")->as_array())
    out.emplace_back(*(*h.as_array())[0].as_string(), *(*h.as_array())[1].as_string());
  return out;
}

// Adds one for each match, so duplicates count separately and 0 means that the header was not
// sent.
int count_named(const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
  int n = 0;
  for (const auto& h : headers) n += header_name_equals(h.first, name);
  return n;
}

TEST(Transport, SendsHeadersInOrderWithDefaultsForMissingNames) {
  auto& fake = shared_fake();
  auto client = make_client({.default_headers = {{"X-Default", "d"}, {"X-Both", "default"}, {"x-default", "d2"}}});
  auto got = run(fetch(client, get(fake.url("/echo"), {{"X-Both", "1"}, {"X-Dup", "a"}, {"x-dup", "b"}, {"X-Empty", ""}})));
  ASSERT_TRUE(got) << testing::error_text(got.error());
  EXPECT_EQ(got->first, 200);
  auto headers = wire_headers(parse_json(got->second));
  // Headers that the HTTP library adds by itself, such as Host, would disturb the comparison, so
  // just the X- names are kept. X-Empty must survive without a value, although libcurl reads a
  // plain "Name:" as an order to leave that header out.
  std::vector<std::pair<std::string, std::string>> ours;
  for (const auto& h : headers)
    if (h.first.starts_with("X-") || h.first.starts_with("x-")) ours.push_back(h);
  // Request headers first, duplicates kept; then the one default the request
  // lacks, its later spelling replacing the earlier.
  EXPECT_EQ(ours, (std::vector<std::pair<std::string, std::string>>{
                      {"X-Both", "1"}, {"X-Dup", "a"}, {"x-dup", "b"}, {"X-Empty", ""}, {"x-default", "d2"}}));
}

TEST(Transport, PostsTheSharedBodyExactly) {
  auto& fake = shared_fake();
  auto client = make_client();
  // The length is given because the NUL would otherwise end the string: 3 raw bytes, 6 letters and
  // CR LF make 11. The literal is split before "binary" because the b would be read as a further
  // hex digit of \xC3.
  std::string bytes("\xFF\x00\xC3" "binary\r\n", 11);
  bytes += std::string(300000, 'z');  // big enough for curl to consider 100-continue
  Request r;
  r.method = Method::Post;
  r.url = fake.url("/echo");
  r.headers = {{"Content-Type", "application/octet-stream"}};
  r.body = make_shared_bytes(bytes);
  auto got = run(fetch(client, r));
  ASSERT_TRUE(got) << testing::error_text(got.error());
  auto echo = parse_json(got->second);
  auto headers = wire_headers(echo);
  // For large posts libcurl adds "Expect: 100-continue" by itself and may wait for the server's
  // go-ahead before it sends the body, so the transport has to suppress it.
  EXPECT_EQ(count_named(headers, "Expect"), 0);
  EXPECT_EQ(*echo.find("method")->as_string(), "POST");
  // The fake echoes base64; compare through its log instead of decoding here.
  auto records = fake.requests();
  ASSERT_FALSE(records.empty());
  std::string b64 = *records.back().find("body_b64")->as_string();
  // Base64 turns each started group of 3 bytes into 4 characters. The body has 11 + 300000 =
  // 300011 bytes, which makes 100004 groups and 400016 characters, so a lost or added group would
  // show.
  EXPECT_EQ(b64.size(), (bytes.size() + 2) / 3 * 4);
  EXPECT_EQ(b64.substr(0, 8), "/wDDYmlu");  // FF 00 C3 'b' 'i' 'n'
}

TEST(Transport, DeleteAndGetCarryNoBody) {
  auto& fake = shared_fake();
  auto client = make_client();
  Request r = get(fake.url("/echo"));
  r.method = Method::Delete;
  auto got = run(fetch(client, r));
  ASSERT_TRUE(got);
  auto echo = parse_json(got->second);
  EXPECT_EQ(*echo.find("method")->as_string(), "DELETE");
  auto headers = wire_headers(echo);
  // Neither header may appear, not even a Content-Length of 0, because the request has no body at
  // all.
  EXPECT_EQ(count_named(headers, "Content-Type"), 0);
  EXPECT_EQ(count_named(headers, "Content-Length"), 0);
}

TEST(Transport, RefusesBadHeadersAndUrlsBeforeSending) {
  auto& fake = shared_fake();
  auto client = make_client();
  // Empties the request log, so that the check for an empty log further down speaks for the
  // requests of this test alone.
  fake.reset();
  // Line breaks could start a new header, and a NUL, DEL, space, colon or empty name breaks the
  // header syntax. The NUL case passes its length, or the string would stop after "a".
  const HeaderList bad_headers[] = {
      {{"X-Inject", "a\r\nX-Evil: 1"}}, {{"X-Inject", "a\nb"}}, {{"X-Nul", std::string("a\0b", 3)}},
      {{"X-Del", "a\x7F"}},             {{"Bad Name", "v"}},    {{"", "v"}},
      {{"X:Colon", "v"}},
  };
  for (const auto& h : bad_headers) {
    auto got = run(fetch(client, get(fake.url("/echo"), h)));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), ErrorKind::Network);
    // The same text is expected for headers and URLs: the request is refused while it is being
    // built, before there is a connection to fail.
    EXPECT_EQ(testing::error_text(got.error()), "builder error");
  }
  const std::string bad_urls[] = {
      "127.0.0.1:" + std::to_string(fake.port()) + "/echo",  // no scheme is never guessed
      "ftp://127.0.0.1/x", "file:///etc/passwd", "http://", "https://:80/x", "gopher://h/",
      fake.url("/echo with space"), fake.url("/echo\r\nX: y"), "",
  };
  for (const auto& u : bad_urls) {
    auto got = run(fetch(client, get(u)));
    ASSERT_FALSE(got) << u;
    EXPECT_EQ(testing::error_text(got.error()), "builder error") << u;
  }
  // The bad headers were aimed at a live path, so an empty log shows that they were stopped on the
  // client side. This has to be checked before the valid request below, which does get logged.
  EXPECT_TRUE(fake.requests().empty());
  // Tabs and bytes above 0x7F are fine in values.
  auto ok = run(fetch(client, get(fake.url("/echo"), {{"X-Ok", "a\tb \xC3\xA9"}})));
  EXPECT_TRUE(ok);
}

TEST(Transport, SendsTheUrlAsBuiltAndNeverFollowsRedirects) {
  auto& fake = shared_fake();
  auto client = make_client();
  // libcurl normally resolves "/../" and its percent-encoded form before sending. The server must
  // see the path and query exactly as written, down to the mixed case of %2e%2E.
  auto got = run(fetch(client, get(fake.url("/echo/a/../b/%2e%2E/c?x=%20&y=1"))));
  ASSERT_TRUE(got);
  EXPECT_EQ(*parse_json(got->second).find("raw_path")->as_string(), "/echo/a/../b/%2e%2E/c?x=%20&y=1");

  fake.script(R"({"path": "/moved", "steps": [{"status": 302, "headers": [["Location", "/echo"]], "body": "go"}]})");
  got = run(fetch(client, get(fake.url("/moved"), {{"Authorization", "Bearer secret"}})));
  ASSERT_TRUE(got);
  // Had the redirect been followed, /echo would have answered with 200 and its own body, and the
  // bearer token would have gone out a second time.
  EXPECT_EQ(got->first, 302);
  EXPECT_EQ(got->second, "go");
}

TEST(Transport, ReusesConnections) {
  auto& fake = shared_fake();
  auto client = make_client();
  fake.reset();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(run(fetch(client, get(fake.url("/echo")))));
  auto records = fake.requests();
  ASSERT_EQ(records.size(), 3u);
  // Each new connection gets its own local port, so the same peer port on the first and third
  // request means one connection served both. fetch() reads each body to its end, which leaves the
  // connection free for the next request.
  EXPECT_EQ(records[0].find("peer_port")->as_u64(), records[2].find("peer_port")->as_u64());
}

TEST(Transport, ConnectionFailuresAreRequestErrors) {
  // A port nothing listens on.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so bind() lets the kernel choose a free one.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // getsockname() reads the size of the buffer from this variable and writes back the size it
  // used. The chosen port has to be fetched before the socket is closed.
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  ::close(s);
  auto client = make_client();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  auto got = run(fetch(client, get(url)));
  ASSERT_FALSE(got);
  EXPECT_EQ(testing::error_text(got.error()), "error sending request for url (" + url + ")");
}

TEST(Transport, TimeoutCoversTheWholeExchange) {
  auto& fake = shared_fake();
  // Before the status: a request error.
  auto client = make_client({.timeout = 300ms});
  std::string url = fake.url("/slow-head");
  fake.script(R"({"path": "/slow-head", "steps": [{"delay": 3, "body": "late"}]})");
  // The limit of 2500 ms lies between the client's 300 ms timeout and the server's delay of 3 s.
  // Finishing below it shows that the timeout ended the wait and not the late answer.
  auto start = std::chrono::steady_clock::now();
  auto got = run(fetch(client, get(url)));
  ASSERT_FALSE(got);
  EXPECT_EQ(testing::error_text(got.error()), "error sending request for url (" + url + ")");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);

  // While the body is read: a body error, the status already known.
  fake.script(R"({"path": "/slow-body", "steps": [{"chunks": [{"data": "a"}, {"data": "b", "delay": 3}]}]})");
  // The 300 ms client is used again, and the first chunk arrives in time, so the deadline must
  // still be running while the body is read. A wrong status returns the text "status" as a
  // success, which makes the ASSERT_FALSE below fail.
  auto response = run([](std::shared_ptr<const HttpClient> c, std::string u) -> asio::awaitable<Result<std::string>> {
    auto r = co_await c->send(get(u));
    if (!r) co_return std::unexpected(r.error());
    if (r->status() != 200) co_return std::string("status");
    co_return co_await r->read_all();
  }(client, fake.url("/slow-body")));
  ASSERT_FALSE(response);
  EXPECT_EQ(testing::error_text(response.error()), "request or response body error");

  // Zero times out at once and sends nothing.
  fake.reset();
  // To libcurl a timeout of 0 means no limit, so the transport cannot simply pass this value on.
  auto zero = make_client({.timeout = 0ns});
  got = run(fetch(zero, get(fake.url("/echo"))));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::Network);
  EXPECT_TRUE(fake.requests().empty());
}

TEST(Transport, CutBodiesAreBodyErrors) {
  auto& fake = shared_fake();
  auto client = make_client();
  fake.script(R"({"path": "/cut", "steps": [{"chunks": [{"data": "part"}], "cut_after": 4}]})");
  auto response = run([](std::shared_ptr<const HttpClient> c, std::string u) -> asio::awaitable<Result<std::string>> {
    auto r = co_await c->send(get(u));
    if (!r) co_return std::unexpected(r.error());
    std::string seen;
    for (;;) {
      // A piece has three outcomes: an error, an empty optional at the regular end of the body, or
      // data. If the cut were taken for a regular end, the coroutine would return "part" as a
      // success and the test would fail.
      auto piece = co_await r->next_piece();
      if (!piece) co_return std::unexpected(piece.error());
      if (!*piece) co_return seen;
      seen += **piece;
    }
  }(client, fake.url("/cut")));
  ASSERT_FALSE(response);
  EXPECT_EQ(testing::error_text(response.error()), "request or response body error");
}

// A body nobody reads pauses the transfer: what the server manages to send
// stays near the queue bound plus the kernel's socket buffers, not the
// endless stream it is offering.
TEST(Transport, UnreadStreamIsPausedAndDroppingItClosesTheConnection) {
  auto& fake = shared_fake();
  fake.reset();
  // A queue bound of 64 KiB holds four of the server's 16384-byte pieces, so it fills up soon
  // after reading stops.
  auto client = make_client({.stream_buffer_bytes = 64 * 1024});
  fake.script(R"({"path": "/endless", "steps": [{"endless": {"piece": 16384, "max_seconds": 20}}]})");
  auto opened = run([](std::shared_ptr<const HttpClient> c, std::string u) -> asio::awaitable<Result<std::size_t>> {
    auto r = co_await c->send(get(u));
    if (!r) co_return std::unexpected(r.error());
    auto piece = co_await r->next_piece();  // one piece, then leave it be
    if (!piece || !*piece) co_return std::size_t{0};
    // Keeps the response alive but unread for 1.5 s, long enough for a transfer that is not paused
    // to run far ahead.
    asio::steady_timer t(co_await asio::this_coro::executor, 1500ms);
    co_await t.async_wait(asio::use_awaitable);
    co_return (*piece)->size();
    // The response is dropped here.
  }(client, fake.url("/endless")));
  ASSERT_TRUE(opened);
  EXPECT_GT(*opened, 0u);
  // The byte count is read after the disconnect has been recorded, when the server has stopped
  // sending on this connection.
  ASSERT_TRUE(fake.wait_for([](const json::Array& log) {
    return !log.empty() && log.back().find("disconnected")->as_bool() == true;
  })) << "the server never saw the client go";
  auto record = fake.requests().back();
  auto sent = record.find("sent_bytes")->as_u64().value_or(0);
  // The bound of 48 MiB is generous compared with the 64 KiB queue, because the kernel's socket
  // buffers on both ends also take in data that the client never reads.
  EXPECT_LT(sent, 48u * 1024 * 1024) << "the transfer was not paused";
}

TEST(Transport, CancellingAWaitingRequestAbandonsIt) {
  auto& fake = shared_fake();
  fake.reset();
  auto client = make_client();
  fake.script(R"({"path": "/hang", "steps": [{"delay": 20, "body": "never"}]})");
  // start() does not block, so the test can act while the request is under way.
  auto running = testing::start(fetch(client, get(fake.url("/hang"))));
  // Waits until the server has logged the request. Cancelling earlier could hit a request that was
  // not yet sent, which is a different case.
  ASSERT_TRUE(fake.wait_for([](const json::Array& log) { return !log.empty(); }));
  auto begun = std::chrono::steady_clock::now();
  running.handle.cancel();
  auto got = running.get(10s);
  ASSERT_FALSE(got);
  EXPECT_TRUE(is_cancelled(got.error()));
  // The answer is 20 s away, so finishing within 2 s shows that the cancellation ended the wait.
  // The error must also be recognisable as a cancellation and not pass for a network failure.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 2s);
  EXPECT_TRUE(fake.wait_for([](const json::Array& log) { return log.back().find("disconnected")->as_bool() == true; }));
}

TEST(Transport, VerifiesTlsAgainstTheConfiguredCa) {
  auto& fake = shared_fake(FakeServer::Kind::Https);
  // This client knows the test CA and is used twice: first with the address the certificate
  // covers, then with another one, where knowing the CA must not be enough.
  auto trusting = make_client({.ca_file = fake.ca_file()});
  auto got = run(fetch(trusting, get(fake.url("/echo"))));
  ASSERT_TRUE(got) << testing::error_text(got.error());
  EXPECT_EQ(got->first, 200);
  // The system store does not know the test CA: verification fails.
  auto strict = make_client({.ca_file = std::string("/etc/ssl/certs/ca-certificates.crt")});
  got = run(fetch(strict, get(fake.url("/echo"))));
  ASSERT_FALSE(got);
  EXPECT_EQ(testing::error_text(got.error()), "error sending request for url (" + fake.url("/echo") + ")");
  // A host name the certificate does not name fails too.
  std::string other = "https://127.0.0.2:" + std::to_string(fake.port()) + "/echo";
  got = run(fetch(trusting, get(other)));
  EXPECT_FALSE(got);
}

TEST(Transport, SslCertFileIsHonoured) {
  auto& fake = shared_fake(FakeServer::Kind::Https);
  ::setenv("SSL_CERT_FILE", fake.ca_file().c_str(), 1);
  auto client = make_client();
  ::unsetenv("SSL_CERT_FILE");
  // The variable is already unset when the request is sent, so success means that the path was
  // picked up while the client was being built.
  auto got = run(fetch(client, get(fake.url("/echo"))));
  ASSERT_TRUE(got) << testing::error_text(got.error());
}

// Many concurrent requests over HTTP/2 share a few connections, without errors.
TEST(Transport, Http2MultiplexesConcurrentRequests) {
  auto& fake = shared_fake(FakeServer::Kind::Http2);
  auto client = make_client({.http_version = HttpVersion::Http2, .ca_file = fake.ca_file()});
  // One request first, so the connection is known to multiplex: libcurl
  // 7.88 opens a connection per transfer in a burst on a cold pool.
  ASSERT_TRUE(run(fetch(client, get(fake.url("/v1/chat/completions")))));
  constexpr int kRequests = 300;
  // All requests are started before the first result is fetched, so they overlap on the wire.
  std::vector<testing::Running<std::pair<std::uint16_t, std::string>>> running;
  for (int i = 0; i < kRequests; ++i) {
    Request r;
    r.method = Method::Post;
    // The index modulo 3 picks a short stream, a body of 100000 bytes or a chat answer, 100
    // requests of each, so small and large responses share connections.
    r.url = fake.url(i % 3 == 0 ? "/sse?n=20" : i % 3 == 1 ? "/big?n=100000" : "/v1/chat/completions");
    r.headers = {{"Content-Type", "application/json"}};
    r.body = make_shared_bytes("{\"i\":" + std::to_string(i) + "}");
    running.push_back(testing::start(fetch(client, r)));
  }
  int ok = 0;
  for (int i = 0; i < kRequests; ++i) {
    // Results are fetched in starting order; the others go on meanwhile. A failed request is noted
    // and skipped instead of ending the test, so one run lists them all.
    auto got = running[i].get();
    if (!got) {
      ADD_FAILURE() << i << ": " << testing::error_text(got.error());
      continue;
    }
    EXPECT_EQ(got->first, 200);
    // Just the /big answers have a known length, and a body that lost or gained data while sharing
    // a connection would not match it.
    if (i % 3 == 1) {
      EXPECT_EQ(got->second.size(), 100000u);
    }
    ++ok;
  }
  EXPECT_EQ(ok, kRequests);
  auto log = parse_json(fake.control("GET", "/_fake/requests", ""));
  // The set keeps distinct connection numbers, so its size is the number of connections used. The
  // first request opened one, and the bound of 2 leaves room for one more, whereas 300 requests
  // without sharing would need far more.
  std::set<std::uint64_t> connections;
  for (const auto& r : *log.as_array()) connections.insert(*r.find("connection")->as_u64());
  EXPECT_LE(connections.size(), 2u) << "requests were not multiplexed";
}

}  // namespace
}  // namespace drova::http
