// The curl multi handle behind HttpClient, driven by the runtime.
//
// Everything that touches curl runs on the Core's strand: the multi handle,
// the easy handles, every curl callback and every Transfer field. Coroutines
// on other executors reach a transfer only by posting to that strand, and
// are resumed by posts to their own executors, never inline from curl.

#include <asio/bind_executor.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <unistd.h>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "core/http/client.h"
#include "core/http/crypto_provider.h"
#include "core/http/detail/completion.h"
#include "core/http/runtime.h"
#include "core/http/task.h"
#include "core/log/log.h"

namespace drova::http {

namespace {

constexpr std::string_view kTarget = "drova_llm::http::transport";
constexpr long kMaxIdleConnections = 4096;
// Easy handles kept for reuse: a burst of this many needs no new ones.
constexpr std::size_t kIdleEasyHandles = 1024;

using Strand = asio::strand<asio::io_context::executor_type>;

// The three errors below mark how far a call got: Builder when the request could not be set up,
// Request when no response head arrived, Body when the head arrived but the body failed or grew
// too large. Only Request carries the URL.
LlmError builder_error() { return LlmError::network(TransportError{TransportError::Kind::Builder, 0, {}}); }

LlmError request_error(const std::string& url) {
  return LlmError::network(TransportError{TransportError::Kind::Request, 0, url});
}

LlmError body_error() { return LlmError::network(TransportError{TransportError::Kind::Body, 0, {}}); }

struct ResponseHead {
  std::uint16_t status = 0;
  HeaderList headers;
};

}  // namespace

namespace detail {

// Readiness watch on one curl socket. The sockets map and each pending wait share it, so a handler
// that fires after the map entry is gone still finds valid memory and reads removed to learn that
// the socket is no longer its own.
struct SocketWatch {
  SocketWatch(asio::io_context& io, curl_socket_t s) : desc(io), fd(s) {}
  // curl owns the socket: hand it back, never close it.
  ~SocketWatch() { release(); }
  // Cancelling completes pending waits with an error; releasing then detaches the descriptor
  // number without closing it. The is_open test makes a second call, as from the destructor, do
  // nothing.
  void release() {
    if (desc.is_open()) {
      asio::error_code ec;
      desc.cancel(ec);
      (void)desc.release();
    }
  }

  asio::posix::stream_descriptor desc;
  curl_socket_t fd;
  int what = 0;  // CURL_POLL_IN / OUT / INOUT
  bool reading = false;
  bool writing = false;
  bool removed = false;
};

// State of one request, from send until its body is read or abandoned. While curl runs it, the
// Core's active map and the core pointer here keep both objects alive; detach erases the map entry
// and so breaks that cycle. curl holds raw pointers to this object, so it must not be moved or
// freed before detach.
class Transfer {
 public:
  Transfer(std::shared_ptr<Core> c, Request r, std::size_t stream_limit, std::size_t body_limit)
      : core(std::move(c)), request(std::move(r)), stream_limit(stream_limit), body_limit(body_limit) {}

  std::shared_ptr<Core> core;
  Request request;  // keeps the body and form alive while curl reads them
  std::size_t stream_limit;
  std::size_t body_limit;

  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  curl_mime* mime = nullptr;
  struct PartSource {
    const std::string* data;
    std::size_t offset;
  };
  std::vector<PartSource> part_sources;
  char errbuf[CURL_ERROR_SIZE] = {};

  // Response side.
  std::uint16_t status = 0;
  HeaderList headers;
  bool head_done = false;
  std::string queued;    // body bytes received and not yet taken
  bool collect = false;  // read_all: keep everything, never pause
  bool paused = false;
  bool finished = false;  // the body has ended, failed or been abandoned
  bool too_large = false;
  std::optional<LlmError> failure;
  bool in_multi = false;
  bool wake_pending = false;

  Completion<Result<ResponseHead>> head_waiter;
  Completion<Result<std::optional<std::string>>> piece_waiter;
  Completion<Result<std::string>> all_waiter;
};

// Holds the multi handle of one client and moves data between curl and the waiters. curl callbacks
// only record state and queue wakes; waiters are completed once curl has returned. Socket and
// timer handlers hold weak pointers, so a pending wait does not keep the Core alive.
class Core : public std::enable_shared_from_this<Core> {
 public:
  Core(const HttpClientOptions& options, CURLM* multi, asio::io_context& lane)
      : io(lane), strand(asio::make_strand(lane)), multi(multi), timer(lane), options(options) {}

  ~Core() {
    // Normally closed on the strand; a Core that was never closed (process
    // exit) keeps its curl handles rather than cleaning up off the strand.
    sockets.clear();
  }

  asio::io_context& io;  // the lane whose thread drives this client
  Strand strand;
  CURLM* multi;
  asio::steady_timer timer;
  HttpClientOptions options;  // the copy the transfers read (timeout, TLS, version)
  std::unordered_map<curl_socket_t, std::shared_ptr<SocketWatch>> sockets;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> active;
  std::vector<CURL*> idle;
  std::vector<std::shared_ptr<Transfer>> wakes;
  // closing asks for shutdown and closed says it has happened; between the two, running transfers
  // are allowed to end.
  bool closing = false;
  bool closed = false;
  bool timer_armed = false;
  bool kick_pending = false;  // a zero-timeout action is already posted

  void install_callbacks();
  void start(std::shared_ptr<Transfer> t, Completion<Result<ResponseHead>> done);
  void abandon(const std::shared_ptr<Transfer>& t, bool cancelled);
  void take_piece(const std::shared_ptr<Transfer>& t, Completion<Result<std::optional<std::string>>> c);
  void take_all(const std::shared_ptr<Transfer>& t, Completion<Result<std::string>> c);
  void close_when_idle();

  void wake(Transfer* t);
  void socket_action(curl_socket_t s, int events);
  void after_multi_call();

 private:
  bool configure_handle(CURL* e);
  Result<void> configure(Transfer& t);
  void finish(CURL* easy, CURLcode rc);
  void service(const std::shared_ptr<Transfer>& t);
  void resume(Transfer& t);
  void detach(Transfer& t);
  void arm(const std::shared_ptr<SocketWatch>& w);
  void close_now();

  static int on_socket(CURL* easy, curl_socket_t s, int what, void* userp, void* socketp);
  static int on_timer(CURLM* multi, long timeout_ms, void* userp);
  static int on_close_socket(void* clientp, curl_socket_t s);
  static std::size_t on_write(char* data, std::size_t size, std::size_t n, void* userp);
  static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* userp);
  static std::size_t on_part_read(char* buffer, std::size_t size, std::size_t n, void* arg);
};

void Core::install_callbacks() {
  curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Core::on_socket);
  curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Core::on_timer);
  curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  // The server's own SETTINGS_MAX_CONCURRENT_STREAMS still applies; a low cap
  // here only makes libcurl open a connection per transfer beyond it.
  curl_multi_setopt(multi, CURLMOPT_MAX_CONCURRENT_STREAMS, 1000L);
  // By default libcurl keeps only as many idle connections as transfers are
  // running, so a burst that ends in step closes (and for TLS re-handshakes)
  // most of its connections. Idle ones still expire after two minutes.
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kMaxIdleConnections);
}

// --- curl callbacks (all run on the strand, inside a curl_multi_* call) ---

int Core::on_socket(CURL*, curl_socket_t s, int what, void* userp, void*) {
  auto* core = static_cast<Core*>(userp);
  auto it = core->sockets.find(s);
  // curl no longer wants this socket watched. removed is set before the release, so a handler
  // already queued returns without using a descriptor number that may by then belong to another
  // socket.
  if (what == CURL_POLL_REMOVE) {
    if (it != core->sockets.end()) {
      it->second->removed = true;
      it->second->release();
      core->sockets.erase(it);
    }
    return 0;
  }
  if (core->closed) return 0;
  std::shared_ptr<SocketWatch> w;
  if (it == core->sockets.end()) {
    w = std::make_shared<SocketWatch>(core->io, s);
    asio::error_code ec;
    w->desc.assign(s, ec);
    if (ec) {
      log::event(log::Level::Error, kTarget, "cannot watch a curl socket", {{"error", ec.message()}});
      return -1;  // curl fails the transfers on this socket
    }
    core->sockets.emplace(s, w);
  } else {
    w = it->second;
  }
  w->what = what;
  core->arm(w);
  return 0;
}

// Starts a wait for each direction that curl wants and that has none pending. Each wait fires
// once, so its handler rearms it. The handler tests what again because interest may have changed
// meanwhile: a read wait left over after a switch to OUT fires, reports nothing and is not started
// again.
void Core::arm(const std::shared_ptr<SocketWatch>& w) {
  std::weak_ptr<Core> weak = weak_from_this();
  if ((w->what & CURL_POLL_IN) && !w->reading) {
    w->reading = true;
    w->desc.async_wait(asio::posix::stream_descriptor::wait_read,
                       asio::bind_executor(strand, [weak, w](const asio::error_code& ec) {
                         w->reading = false;
                         auto core = weak.lock();
                         if (!core || ec || w->removed) return;
                         if (w->what & CURL_POLL_IN) core->socket_action(w->fd, CURL_CSELECT_IN);
                         // socket_action can run on_socket or on_close_socket for this very
                         // socket, so removed is read again before rearming.
                         if (!w->removed) core->arm(w);
                       }));
  }
  if ((w->what & CURL_POLL_OUT) && !w->writing) {
    w->writing = true;
    w->desc.async_wait(asio::posix::stream_descriptor::wait_write,
                       asio::bind_executor(strand, [weak, w](const asio::error_code& ec) {
                         w->writing = false;
                         auto core = weak.lock();
                         if (!core || ec || w->removed) return;
                         if (w->what & CURL_POLL_OUT) core->socket_action(w->fd, CURL_CSELECT_OUT);
                         if (!w->removed) core->arm(w);
                       }));
  }
}

// curl keeps one timer per multi handle and replaces it through this callback. A negative timeout
// deletes it. Zero is posted rather than acted on here, since curl_multi_socket_action must not be
// called from inside a curl callback, and kick_pending merges repeated zeros into one post.
int Core::on_timer(CURLM*, long timeout_ms, void* userp) {
  auto* core = static_cast<Core*>(userp);
  if (timeout_ms <= 0) {
    if (core->timer_armed) {
      core->timer.cancel();
      core->timer_armed = false;
    }
    // "Now" needs no timer (and no timerfd update): a post will do.
    if (timeout_ms == 0 && !core->kick_pending) {
      core->kick_pending = true;
      std::weak_ptr<Core> weak = core->weak_from_this();
      asio::post(core->strand, [weak] {
        if (auto c = weak.lock()) {
          c->kick_pending = false;
          c->socket_action(CURL_SOCKET_TIMEOUT, 0);
        }
      });
    }
    return 0;
  }
  core->timer_armed = true;
  core->timer.expires_after(std::chrono::milliseconds(timeout_ms));
  std::weak_ptr<Core> weak = core->weak_from_this();
  core->timer.async_wait(asio::bind_executor(core->strand, [weak](const asio::error_code& ec) {
    if (ec) return;
    if (auto c = weak.lock()) {
      c->timer_armed = false;
      c->socket_action(CURL_SOCKET_TIMEOUT, 0);
    }
  }));
  return 0;
}

int Core::on_close_socket(void* clientp, curl_socket_t s) {
  // Stop watching before the descriptor number can be reused.
  auto* core = static_cast<Core*>(clientp);
  auto it = core->sockets.find(s);
  if (it != core->sockets.end()) {
    it->second->removed = true;
    it->second->release();
    core->sockets.erase(it);
  }
  return ::close(s);
}

// Returning 0 for a non-empty piece fails the transfer; pausing leaves the piece with curl. In
// stream mode the limit applies only to a non-empty queue, so a piece larger than the limit still
// gets through. With a limit of 65536 and 60000 bytes queued, a piece of 16384 would make 76384
// and is paused; once the queue has been taken it is accepted whole.
std::size_t Core::on_write(char* data, std::size_t size, std::size_t n, void* userp) {
  auto* t = static_cast<Transfer*>(userp);
  std::size_t len = size * n;
  if (t->collect) {
    if (t->queued.size() + len > t->body_limit) {
      t->too_large = true;
      return 0;  // fails the transfer with a write error
    }
  } else if (!t->queued.empty() && t->queued.size() + len > t->stream_limit) {
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE;  // curl hands the same bytes again on resume
  }
  t->queued.append(data, len);
  t->core->wake(t);
  return len;
}

// Called once per header line, line ending included. The list restarts at each status line, and
// the blank line that ends a block completes the head only for a code of 200 or more: a 100 block
// leaves head_done false, and the next status line clears whatever headers it brought.
std::size_t Core::on_header(char* data, std::size_t size, std::size_t n, void* userp) {
  auto* t = static_cast<Transfer*>(userp);
  std::size_t len = size * n;
  if (t->head_done) return len;  // trailers are not kept
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    t->headers.clear();  // a new header block (after 1xx)
    return len;
  }
  if (line.empty()) {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) {
      t->status = static_cast<std::uint16_t>(code);
      t->head_done = true;
      t->core->wake(t);
    }
    return len;
  }
  // A line starting with a space or tab continues the previous header: "X-A: one" followed by "
  // two" gives the value "one two".
  if ((line.front() == ' ' || line.front() == '\t') && !t->headers.empty()) {
    std::string_view more = line;
    while (!more.empty() && (more.front() == ' ' || more.front() == '\t')) more.remove_prefix(1);
    t->headers.back().second.append(" ").append(more);
    return len;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  t->headers.emplace_back(std::string(name), std::string(value));
  return len;
}

// Hands curl the next slice of a form part. With 100000 bytes of data and a 65536 byte buffer,
// successive calls return 65536, then 34464; a further call returns 0, which means the end of the
// data.
std::size_t Core::on_part_read(char* buffer, std::size_t size, std::size_t n, void* arg) {
  auto* src = static_cast<Transfer::PartSource*>(arg);
  std::size_t want = size * n;
  std::size_t left = src->data->size() - src->offset;
  std::size_t k = std::min(want, left);
  std::memcpy(buffer, src->data->data() + src->offset, k);
  src->offset += k;
  return k;
}

// --- strand-side operations ---

void Core::wake(Transfer* t) {
  // One entry per transfer is enough however many pieces arrive before after_multi_call serves it.
  // Queuing instead of completing here keeps waiters from being served inside a curl callback.
  if (t->wake_pending) return;
  // The map yields an owning pointer, which keeps the transfer alive until its batch is served; a
  // detached transfer is not found and gets no wake.
  auto it = active.find(t->easy);
  if (it == active.end()) return;
  t->wake_pending = true;
  wakes.push_back(it->second);
}

void Core::socket_action(curl_socket_t s, int events) {
  if (closed) return;
  int running = 0;
  curl_multi_socket_action(multi, s, events, &running);
  after_multi_call();
}

// Runs after calls into curl, outside its callbacks. Finished transfers are handled before the
// queued wakes, so finished and failure are already set when those are served. Closing comes last
// because close_now destroys multi, which the steps before it use.
void Core::after_multi_call() {
  int left = 0;
  // The handle and result are passed to finish by value because removing the handle from multi
  // invalidates msg.
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg == CURLMSG_DONE) finish(msg->easy_handle, msg->data.result);
  }
  // Serving a waiter may resume a paused transfer, which may queue more wakes.
  while (!wakes.empty()) {
    // The batch is moved out and each flag cleared before service, so that on_write, called
    // through resume, can queue the same transfer again for the next round.
    auto batch = std::move(wakes);
    wakes.clear();
    for (auto& t : batch) {
      t->wake_pending = false;
      service(t);
    }
  }
  close_when_idle();
}

// The options every transfer of this client shares, set once per easy handle
// (handles are reused without curl_easy_reset, which costs more than a small
// exchange's own work).
bool Core::configure_handle(CURL* e) {
  auto ok = [](CURLcode rc) { return rc == CURLE_OK; };
  bool good = true;
  good &= ok(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
  good &= ok(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  // Redirects are not followed: a 3xx answer comes back as the response itself.
  good &= ok(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L));
  good &= ok(curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L));
  good &= ok(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  // Keeps a proxy's CONNECT header block from reaching on_header ahead of the server's own.
  good &= ok(curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  good &= ok(curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L));
  good &= ok(curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L));
  if (options.ca_file) good &= ok(curl_easy_setopt(e, CURLOPT_CAINFO, options.ca_file->c_str()));
  if (options.ca_dir) good &= ok(curl_easy_setopt(e, CURLOPT_CAPATH, options.ca_dir->c_str()));
  if (options.http_version == HttpVersion::Http2) {
    // HTTP/2 is negotiated over TLS only; plain http URLs use HTTP/1.1. PIPEWAIT makes a transfer
    // wait to see whether an existing connection can be shared rather than open another at once.
    good &= ok(curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS)));
    good &= ok(curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L));
  } else {
    good &= ok(curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
  }
  // A zero timeout never reaches here; sub-millisecond rounds up, since 0
  // would mean "no timeout" to curl.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(options.timeout).count();
  // For example, 1.2 ms becomes 2 and 200 microseconds becomes 1. The limit covers the whole
  // transfer, so it also bounds a streamed body, however steadily its data arrives.
  long timeout_ms = ms > LONG_MAX ? LONG_MAX : static_cast<long>(std::max<std::int64_t>(ms, 1));
  good &= ok(curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeout_ms));
  good &= ok(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Core::on_write));
  good &= ok(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Core::on_header));
  good &= ok(curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &Core::on_close_socket));
  good &= ok(curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, this));
  return good;
}

// The options of one request.
Result<void> Core::configure(Transfer& t) {
  // Option failures are gathered in good and checked once at the end. An error return can leave
  // header_list or mime partly built; start then calls detach, which frees them.
  CURL* e = t.easy;
  const Request& r = t.request;
  auto ok = [](CURLcode rc) { return rc == CURLE_OK; };
  bool good = true;
  good &= ok(curl_easy_setopt(e, CURLOPT_PRIVATE, &t));
  good &= ok(curl_easy_setopt(e, CURLOPT_URL, r.url.c_str()));
  good &= ok(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf));
  good &= ok(curl_easy_setopt(e, CURLOPT_WRITEDATA, &t));
  good &= ok(curl_easy_setopt(e, CURLOPT_HEADERDATA, &t));

  // Request headers in order, then the default headers the request lacks.
  HeaderList all = r.headers;
  for (const auto& d : options.default_headers)
    if (!find_header(r.headers, d.first)) all.push_back(d);
  bool has_body = r.method == Method::Post;
  auto add = [&](const std::string& line) {
    // curl_slist_append returns null on failure and leaves the old list intact, so header_list is
    // replaced only on success and can still be freed.
    curl_slist* next = curl_slist_append(t.header_list, line.c_str());
    if (!next) good = false;
    else t.header_list = next;
  };
  for (const auto& [name, value] : all) {
    // "Name:" would make curl drop the header; "Name;" sends it empty.
    add(value.empty() ? name + ";" : name + ": " + value);
  }
  if (has_body) {
    // No 100-continue round trip, and no form-urlencoded guess by curl.
    if (!find_header(all, "Expect")) add("Expect:");
    // A bare "Name:" line removes a header that curl would add by itself. For a form, Content-Type
    // is left to curl, which writes the multipart boundary into it.
    if (!r.form && !find_header(all, "Content-Type")) add("Content-Type:");
  }
  good &= ok(curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list));

  // A reused handle keeps its last method: every request sets its own.
  good &= ok(curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr)));
  switch (r.method) {
    case Method::Get:
      good &= ok(curl_easy_setopt(e, CURLOPT_HTTPGET, 1L));
      break;
    case Method::Delete:
      good &= ok(curl_easy_setopt(e, CURLOPT_HTTPGET, 1L));
      good &= ok(curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "DELETE"));
      break;
    case Method::Post:
      if (r.form) {
        t.mime = curl_mime_init(e);
        if (!t.mime) return std::unexpected(builder_error());
        // The reservation is required: curl keeps the address of each element, and a reallocation
        // while parts are being added would leave the earlier addresses dangling.
        t.part_sources.reserve(r.form->parts().size());
        for (const auto& p : r.form->parts()) {
          curl_mimepart* part = curl_mime_addpart(t.mime);
          if (!part) return std::unexpected(builder_error());
          t.part_sources.push_back({&p.data, 0});
          good &= ok(curl_mime_name(part, p.name.c_str()));
          good &= ok(curl_mime_data_cb(part, static_cast<curl_off_t>(p.data.size()), &Core::on_part_read,
                                       nullptr, nullptr, &t.part_sources.back()));
          if (p.filename) good &= ok(curl_mime_filename(part, p.filename->c_str()));
          if (p.content_type) good &= ok(curl_mime_type(part, p.content_type->c_str()));
        }
        good &= ok(curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime));
      } else {
        // With null POSTFIELDS curl would ask a read callback for the body, so a POST without one
        // points at this empty string, which outlives the transfer.
        static const std::string kEmpty;
        const std::string& body = r.body ? *r.body : kEmpty;
        good &= ok(curl_easy_setopt(e, CURLOPT_POST, 1L));
        // curl does not copy POSTFIELDS; the body stays valid because the transfer holds the
        // request. The explicit size lets the body contain NUL bytes.
        good &= ok(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())));
        good &= ok(curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data()));
      }
      break;
  }
  if (!good) return std::unexpected(builder_error());
  return {};
}

// Begins a transfer on the strand. Each early exit also completes done, so the awaiting coroutine
// is not left hanging, and sets finished where it is not yet set, so a later abandon has nothing
// to detach.
void Core::start(std::shared_ptr<Transfer> t, Completion<Result<ResponseHead>> done) {
  if (t->finished) {  // cancelled before it reached the strand
    done.complete(std::unexpected(t->failure ? *t->failure : cancelled_error()));
    return;
  }
  if (closed) {
    t->finished = true;
    done.complete(std::unexpected(request_error(t->request.url)));
    return;
  }
  if (!idle.empty()) {
    t->easy = idle.back();
    idle.pop_back();
  } else {
    t->easy = curl_easy_init();
    if (t->easy && !configure_handle(t->easy)) {
      curl_easy_cleanup(t->easy);
      t->easy = nullptr;
    }
  }
  if (!t->easy) {
    t->finished = true;
    done.complete(std::unexpected(builder_error()));
    return;
  }
  if (auto r = configure(*t); !r) {
    // The handle was never added to multi, so in_multi is false and detach only resets and
    // recycles it.
    detach(*t);
    t->finished = true;
    done.complete(std::unexpected(r.error()));
    return;
  }
  // The waiter and the map entry must be in place before curl can run callbacks for this handle,
  // because wake looks the transfer up in active.
  t->head_waiter = std::move(done);
  active.emplace(t->easy, t);
  if (curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
    active.erase(t->easy);
    detach(*t);
    t->finished = true;
    t->head_waiter.complete(std::unexpected(builder_error()));
    return;
  }
  t->in_multi = true;
  after_multi_call();
}

// Turns curl's result into the transfer's final state. An HTTP error status is still CURLE_OK,
// since curl is not told to fail on it, so a 500 reaches the caller as an ordinary response.
// Otherwise head_done picks the error: a connection lost before the head gives Request, one lost
// after it gives Body.
void Core::finish(CURL* easy, CURLcode rc) {
  auto it = active.find(easy);
  if (it == active.end()) {
    curl_multi_remove_handle(multi, easy);
    return;
  }
  // This copy keeps the transfer alive through detach, which erases the map entry.
  std::shared_ptr<Transfer> t = it->second;
  // If curl reports success but on_header never completed a head, the status is taken from curl. A
  // code outside 200 to 999, such as 0, is treated as no answer.
  if (rc == CURLE_OK && !t->head_done) {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200 && code <= 999) {
      t->status = static_cast<std::uint16_t>(code);
      t->head_done = true;
    } else {
      rc = CURLE_GOT_NOTHING;
    }
  }
  if (rc != CURLE_OK) {
    std::string detail = t->errbuf[0] ? std::string(t->errbuf) : std::string(curl_easy_strerror(rc));
    // A piece refused by on_write shows up as a plain write error, so the log names the limit
    // instead. The detail goes to the log only, not into the returned error.
    if (t->too_large) detail = "response body exceeds " + std::to_string(t->body_limit) + " bytes";
    if (log::enabled(log::Level::Debug, kTarget)) {
      log::event(log::Level::Debug, kTarget, "transfer failed",
                 {{"curl_code", static_cast<std::int64_t>(rc)}, {"detail", detail}, {"url", t->request.url}});
    }
    if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL) t->failure = builder_error();
    else if (t->head_done) t->failure = body_error();
    else t->failure = request_error(t->request.url);
  }
  t->finished = true;
  detach(*t);
  service(t);
}

// Takes the easy handle out of the multi handle and back to the idle list.
void Core::detach(Transfer& t) {
  // A null easy means the transfer never got a handle or has already been detached, so repeated
  // calls do nothing.
  if (!t.easy) return;
  if (t.in_multi) {
    // The map entry may be the last other reference to the transfer, so callers must hold a
    // shared_ptr of their own across this call.
    active.erase(t.easy);
    curl_multi_remove_handle(multi, t.easy);
    t.in_multi = false;
  }
  // Drop every pointer into this transfer before its memory goes; the
  // shared options stay for the next request.
  CURL* e = t.easy;
  t.easy = nullptr;
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl_easy_setopt(e, CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, static_cast<char*>(nullptr));
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_PRIVATE, static_cast<void*>(nullptr));
  curl_easy_setopt(e, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
  curl_easy_setopt(e, CURLOPT_HEADERDATA, static_cast<void*>(nullptr));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  // With 1024 handles already idle, or once the Core is closed, the handle is freed instead. The
  // form and header list are freed only after this point, when the handle no longer refers to
  // them.
  if (idle.size() < kIdleEasyHandles && !closed) idle.push_back(e);
  else curl_easy_cleanup(e);
  if (t.mime) {
    curl_mime_free(t.mime);
    t.mime = nullptr;
  }
  if (t.header_list) {
    curl_slist_free_all(t.header_list);
    t.header_list = nullptr;
  }
}

void Core::resume(Transfer& t) {
  if (!t.paused || !t.easy) return;
  // Cleared before the call, because on_write may run inside it and pause the transfer again.
  t.paused = false;
  // May call on_write at once with the bytes refused before.
  curl_easy_pause(t.easy, CURLPAUSE_CONT);
}

// Matches what the transfer holds against whoever is waiting, and leaves a waiter registered when
// there is nothing to report yet. Piece reads get queued bytes before a failure: with 10 bytes
// queued and a broken connection, the first read gets the 10 bytes, the second the error, and a
// third an empty optional.
void Core::service(const std::shared_ptr<Transfer>& t) {
  if (t->head_waiter) {
    if (t->head_done) {
      t->head_waiter.complete(ResponseHead{t->status, std::move(t->headers)});
      t->headers.clear();
    } else if (t->finished) {
      t->head_waiter.complete(std::unexpected(t->failure ? *t->failure : request_error(t->request.url)));
    }
  }
  if (t->piece_waiter) {
    if (!t->queued.empty()) {
      std::string piece = std::move(t->queued);
      t->queued.clear();
      t->piece_waiter.complete(std::optional<std::string>(std::move(piece)));
      // Comes after the queue is emptied; with the old bytes still queued, on_write would refuse
      // the held piece and pause again.
      resume(*t);
    } else if (t->finished) {
      if (t->failure) {
        t->piece_waiter.complete(std::unexpected(*t->failure));
        t->failure.reset();  // reported once; the body then counts as ended
      } else {
        t->piece_waiter.complete(std::optional<std::string>());
      }
    }
  }
  // read_all gets a single answer, at the end; a failure is returned in place of the bytes
  // collected so far.
  if (t->all_waiter && t->finished) {
    if (t->failure) {
      t->all_waiter.complete(std::unexpected(*t->failure));
      t->failure.reset();
    } else {
      std::string all = std::move(t->queued);
      t->queued.clear();
      t->all_waiter.complete(std::move(all));
    }
  }
}

// Ends a transfer early, either cancelled or because its Response is gone. For one that has not
// started, finished and failure are left for start to find. For one already finished, only the
// unread bytes are dropped. With cancelled set, the waiters get the cancellation error directly
// instead of whatever service would choose.
void Core::abandon(const std::shared_ptr<Transfer>& t, bool cancelled) {
  if (!t->finished) {
    t->finished = true;
    if (cancelled) t->failure = cancelled_error();
    // Removing an unfinished transfer makes curl close its connection.
    detach(*t);
  }
  t->queued.clear();
  if (cancelled) {
    LlmError e = cancelled_error();
    t->head_waiter.complete(std::unexpected(e));
    t->piece_waiter.complete(std::unexpected(e));
    t->all_waiter.complete(std::unexpected(e));
  } else {
    service(t);
  }
  after_multi_call();
}

void Core::take_piece(const std::shared_ptr<Transfer>& t, Completion<Result<std::optional<std::string>>> c) {
  // Queued bytes, a failure or an ended body satisfy the waiter at once; otherwise it stays
  // registered until a wake or finish serves it.
  t->piece_waiter = std::move(c);
  service(t);
  after_multi_call();
}

void Core::take_all(const std::shared_ptr<Transfer>& t, Completion<Result<std::string>> c) {
  // From here on_write applies body_limit in place of stream_limit. Pieces already taken through
  // next_piece are no longer queued and do not count.
  t->collect = true;
  // Bytes queued in stream mode may already exceed body_limit. all_waiter is registered only after
  // the abandon, so the error set here is the one that the service call below reports.
  if (t->queued.size() > t->body_limit) {
    t->too_large = true;
    abandon(t, false);
    t->failure = body_error();
  }
  t->all_waiter = std::move(c);
  resume(*t);
  service(t);
  after_multi_call();
}

void Core::close_when_idle() {
  // Tested after each round of curl work, so the last transfer to leave active after closing is
  // set brings the shutdown about.
  if (closing && !closed && active.empty()) close_now();
}

void Core::close_now() {
  // Set first, so that curl callbacks made during the cleanup add no new watches.
  closed = true;
  timer.cancel();
  // Unhook every socket while its descriptor is still open, then let curl
  // close the pooled connections.
  for (auto& [fd, w] : sockets) {
    w->removed = true;
    w->release();
  }
  sockets.clear();
  for (CURL* e : idle) curl_easy_cleanup(e);
  idle.clear();
  curl_multi_cleanup(multi);
  multi = nullptr;
}

}  // namespace detail

// --- checks ---

Result<void> check_url(std::string_view url) {
  // Spaces and control characters are refused before parsing; bytes from 0x80 up are left to
  // curl's parser.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return std::unexpected(builder_error());
  CURLU* u = curl_url();
  if (!u) return std::unexpected(builder_error());
  std::string copy(url);
  // With flags of 0 curl insists on a scheme, so "host/v1" fails here, while the scheme test below
  // refuses others such as ftp.
  bool good = curl_url_set(u, CURLUPART_URL, copy.c_str(), 0) == CURLUE_OK;
  if (good) {
    char* scheme = nullptr;
    char* host = nullptr;
    good = curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
           curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    if (good) {
      std::string_view s(scheme);
      good = (s == "http" || s == "https") && host[0] != '\0';
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(u);
  if (!good) return std::unexpected(builder_error());
  return {};
}

// Covers the request's own headers; the client's defaults were checked once in create.
Result<void> check_headers(const HeaderList& headers) {
  for (const auto& [name, value] : headers)
    if (!is_valid_header_name(name) || !is_valid_header_value(value)) return std::unexpected(builder_error());
  return {};
}

// --- Response ---

namespace {

template <typename T, typename Start>
auto on_transfer_strand(const std::shared_ptr<detail::Transfer>& t, Start start) {
  // The cancel closure holds the transfer weakly so as not to prolong its life; if the transfer is
  // gone there is nothing left to abandon.
  std::weak_ptr<detail::Transfer> weak = t;
  auto core = t->core;
  return detail::async_on_strand<T>(
      core->strand, std::move(start),
      [weak, core] {
        if (auto t = weak.lock()) core->abandon(t, true);
      },
      asio::use_awaitable);
}

// Not a coroutine: g++ 12 mishandles closures built inside co_await
// expressions (they are destroyed twice), so awaitables are made here.
asio::awaitable<Result<ResponseHead>> start_transfer(const std::shared_ptr<detail::Transfer>& t) {
  return on_transfer_strand<Result<ResponseHead>>(
      t, [t](detail::Completion<Result<ResponseHead>> c) { t->core->start(t, std::move(c)); });
}

}  // namespace

Response::Response(std::shared_ptr<detail::Transfer> transfer, std::uint16_t status, HeaderList headers)
    : transfer_(std::move(transfer)), status_(status), headers_(std::move(headers)) {}

Response& Response::operator=(Response&& other) noexcept {
  if (this != &other) {
    // The response being replaced gives up its own transfer first; otherwise that transfer would
    // stay active with no reader.
    abandon();
    transfer_ = std::move(other.transfer_);
    status_ = other.status_;
    headers_ = std::move(other.headers_);
  }
  return *this;
}

Response::~Response() { abandon(); }

void Response::abandon() {
  if (!transfer_) return;
  // Moving transfer_ out makes later calls, the destructor's included, return at once. The closure
  // owns both objects, since this Response may be gone by the time it runs.
  auto t = std::move(transfer_);
  auto core = t->core;
  asio::post(core->strand, [core, t] { core->abandon(t, false); });
}

asio::awaitable<Result<std::optional<std::string>>> Response::next_piece() {
  // After abandon or a move, the body reads as ended. The lambda must stay free of captures,
  // because the closure is destroyed before the coroutine it returned runs.
  if (!transfer_) return []() -> asio::awaitable<Result<std::optional<std::string>>> {
    co_return std::optional<std::string>();
  }();
  auto t = transfer_;
  return on_transfer_strand<Result<std::optional<std::string>>>(
      t, [t](detail::Completion<Result<std::optional<std::string>>> c) { t->core->take_piece(t, std::move(c)); });
}

asio::awaitable<Result<std::string>> Response::read_all() {
  if (!transfer_) return []() -> asio::awaitable<Result<std::string>> { co_return std::string(); }();
  auto t = transfer_;
  return on_transfer_strand<Result<std::string>>(
      t, [t](detail::Completion<Result<std::string>> c) { t->core->take_all(t, std::move(c)); });
}

// --- HttpClient ---

namespace {

// Waits on the caller's executor and answers true when the full delay has passed, false when
// cancelled. A delay of zero or less starts no timer but still honours a stop request.
class TimerSleeper final : public Sleeper {
 public:
  asio::awaitable<bool> sleep(std::chrono::nanoseconds delay) override {
    if (delay <= std::chrono::nanoseconds::zero()) co_return !(co_await stop_requested());
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    asio::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
  }
};

// Abandons a transfer whose response was never handed out (the awaiting
// coroutine was destroyed or failed).
struct PendingTransfer {
  std::shared_ptr<detail::Transfer> t;
  ~PendingTransfer() {
    if (!t) return;
    auto core = t->core;
    asio::post(core->strand, [core, t = std::move(t)] { core->abandon(t, false); });
  }
};

}  // namespace

std::shared_ptr<Sleeper> timer_sleeper() {
  // The heap object is never destroyed, so static destruction at process exit cannot take it away
  // from a client still in use.
  static const std::shared_ptr<Sleeper>* shared = new std::shared_ptr<Sleeper>(std::make_shared<TimerSleeper>());
  return *shared;
}

Result<std::shared_ptr<HttpClient>> HttpClient::create(HttpClientOptions options) {
  HeaderList defaults;
  for (auto& h : options.default_headers) {
    if (!is_valid_header_name(h.first)) return std::unexpected(LlmError::invalid_header(h.first, "invalid header name"));
    if (!is_valid_header_value(h.second))
      return std::unexpected(LlmError::invalid_header(h.first, "invalid header value"));
    // The last default of a name wins and moves to the end: A: 1, B: 2, A: 3 becomes B: 2, A: 3.
    auto same = std::find_if(defaults.begin(), defaults.end(),
                             [&](const Header& d) { return header_name_equals(d.first, h.first); });
    if (same != defaults.end()) defaults.erase(same);
    defaults.push_back(std::move(h));
  }
  options.default_headers = std::move(defaults);
  if (!options.ca_file) {
    // The environment is consulted only when the option is unset, and an empty variable counts as
    // absent. This must precede the creation of Core, which takes its own copy of the options.
    if (const char* f = std::getenv("SSL_CERT_FILE"); f && *f) options.ca_file = f;
  }
  if (!options.ca_dir) {
    if (const char* d = std::getenv("SSL_CERT_DIR"); d && *d) options.ca_dir = d;
  }
  // With a limit of 1, a new piece is taken only when the queue is empty.
  if (options.stream_buffer_bytes == 0) options.stream_buffer_bytes = 1;

  install_crypto_provider();
  CURLM* multi = curl_multi_init();
  if (!multi) return std::unexpected(builder_error());
  auto core = std::make_shared<detail::Core>(options, multi, Runtime::get().next_lane());
  // The callbacks use weak_from_this, so they are installed only once a shared_ptr owns the Core.
  core->install_callbacks();
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(options), std::move(core)));
}

HttpClient::HttpClient(HttpClientOptions options, std::shared_ptr<detail::Core> core)
    : options_(std::move(options)), core_(std::move(core)) {
  sleeper_ = options_.sleeper ? options_.sleeper : timer_sleeper();
}

HttpClient::~HttpClient() {
  // The closing flag belongs to the strand, so the destructor only posts. Transfers still running
  // go on, and the Core closes when the last of them leaves active.
  auto core = core_;
  asio::post(core->strand, [core] {
    core->closing = true;
    core->close_when_idle();
  });
}

asio::strand<asio::io_context::executor_type> HttpClient::strand() const { return core_->strand; }

std::chrono::system_clock::time_point HttpClient::now() const {
  return options_.clock ? options_.clock() : std::chrono::system_clock::now();
}

// Checks the request before anything reaches the strand, then waits for the head only. The body
// collects in the transfer, held back by the stream limit, until the Response reads it.
asio::awaitable<Result<Response>> HttpClient::send(Request request) const {
  if (auto r = check_url(request.url); !r) co_return std::unexpected(r.error());
  if (auto r = check_headers(request.headers); !r) co_return std::unexpected(r.error());
  if (co_await stop_requested()) co_return std::unexpected(cancelled_error());
  if (options_.timeout <= std::chrono::nanoseconds::zero()) {
    // A zero budget is spent before the first byte.
    co_return std::unexpected(request_error(request.url));
  }
  auto core = core_;
  PendingTransfer pending{std::make_shared<detail::Transfer>(core, std::move(request), options_.stream_buffer_bytes,
                                                             options_.max_body_bytes)};
  auto t = pending.t;
  Result<ResponseHead> head = co_await start_transfer(t);
  if (!head) co_return std::unexpected(head.error());
  // From here the Response is responsible for abandoning the transfer; without this reset, pending
  // would cut off the body just handed out.
  pending.t.reset();
  co_return Response(std::move(t), head->status, std::move(head->headers));
}

std::string_view method_name(Method method) {
  switch (method) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Delete: return "DELETE";
  }
  return "GET";
}

}  // namespace drova::http
