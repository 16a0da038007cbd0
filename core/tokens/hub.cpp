/*
 * Turns a repository, file name and revision into a local path and goes to the network only on a
 * cache miss. hub_download checks the names, asks cached_file, then loops over get_once, following
 * redirects itself so that it can decide at each hop whether the token goes along. The curl
 * callbacks fill a fresh Response for each request, while the commit id and etag are kept from the
 * first hop that sends them. The blob is stored first, then the snapshot entry, then the ref;
 * cached_file walks the same chain from the ref, so the order of these writes matters.
 */
#include "core/tokens/hub.h"

#include <curl/curl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <system_error>

namespace drova::tokens {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxRedirects = 10;
constexpr std::uint64_t kMaxFileBytes = 1ULL << 30;  // a definition is megabytes; refuse hostile streams

// A variable set to the empty string counts as unset, so an empty HF_HUB_CACHE falls through to
// HF_HOME.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// Repository ids: one or two names of [A-Za-z0-9._-], neither "." nor "..".
bool valid_name(std::string_view s) {
  // Names become path parts and URL segments. No slash passes the character check, and ".." is
  // refused anywhere, which also rejects a name such as "a..b".
  if (s.empty() || s.size() > 96 || s == "." || s == ".." || s.find("..") != std::string_view::npos) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.';
    if (!ok) return false;
  }
  return true;
}

// Only the first slash splits, so "a/b/c" leaves "b/c", whose slash valid_name refuses. An empty
// side, as in "/name", fails too.
bool valid_repo(std::string_view repo) {
  auto slash = repo.find('/');
  if (slash == std::string_view::npos) return valid_name(repo);
  return valid_name(repo.substr(0, slash)) && valid_name(repo.substr(slash + 1));
}

// Server-sent names (commit ids, etags) become file names only in this form.
std::optional<std::string> sanitize(std::string_view raw) {
  std::string s(raw);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  // The weak prefix must go before the quotes: W/"abc" becomes "abc" in quotes and then plain abc.
  // In the other order the quotes would not enclose the whole string and would stay, and
  // valid_name would refuse them.
  if (s.starts_with("W/")) s.erase(0, 2);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  if (s.size() > 128 || !valid_name(s)) return std::nullopt;
  return s;
}

// A missing file gives nullopt, an empty one an empty string, which cached_file then rejects
// through sanitize.
std::optional<std::string> read_small_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::nullopt;
  std::string s((std::istreambuf_iterator<char>(f)), {});
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string unique_suffix() {
  // The counter separates calls within one process and the process id separates processes; the
  // random number helps where process ids can repeat.
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  return std::to_string(::getpid()) + "." + std::to_string(counter++) + "." + std::to_string(rd());
}

// Writes `text` to `target` through a temporary file and a rename.
bool write_atomically(const fs::path& target, std::string_view text) {
  // The temporary name only extends the target's, so both lie in one directory and the rename
  // never crosses file systems.
  fs::path tmp = target;
  tmp += ".tmp." + unique_suffix();
  {
    // The inner scope destroys the stream, and so hands its buffer to the system, before the
    // rename gives the file its final name.
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!f) return false;
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) fs::remove(tmp, ec);
  return !ec;
}

struct Url {
  std::string scheme, authority, rest;  // rest starts with '/' (or is empty)
};

std::optional<Url> split_url(std::string_view url) {
  auto colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  Url u;
  u.scheme = std::string(url.substr(0, colon));
  for (char& c : u.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto start = colon + 3;
  // A URL without a path may go straight to its query or fragment, so rest can also begin with '?'
  // or '#'.
  auto slash = url.find_first_of("/?#", start);
  u.authority = std::string(url.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
  for (char& c : u.authority) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (slash != std::string_view::npos) u.rest = std::string(url.substr(slash));
  if (u.authority.empty() || (u.scheme != "http" && u.scheme != "https")) return std::nullopt;
  return u;
}

// The target of a redirect, relative references resolved against `base`.
std::optional<std::string> resolve_location(const std::string& base, std::string_view location) {
  if (location.find("://") != std::string_view::npos) return std::string(location);
  auto b = split_url(base);
  if (!b) return std::nullopt;
  // This test must precede the next one: "//host/x" also starts with a slash and would otherwise
  // be taken for a path on the base host.
  if (location.starts_with("//")) return b->scheme + ":" + std::string(location);
  if (location.starts_with("/")) return b->scheme + "://" + b->authority + std::string(location);
  // The query is cut first because a slash inside it would mislead rfind. With rest "/a/b?x=1" and
  // location "c", dir becomes "/a/b", then "/a/", and the result ends in "/a/c". Without any
  // slash, npos + 1 wraps to 0 and dir is empty, hence the fallback to "/".
  std::string dir = b->rest.substr(0, b->rest.find_first_of("?#"));
  dir = dir.substr(0, dir.rfind('/') + 1);
  if (dir.empty()) dir = "/";
  return b->scheme + "://" + b->authority + dir + std::string(location);
}

struct Response {
  long status = 0;
  std::string location;
  std::string commit;  // X-Repo-Commit
  std::string etag;    // X-Linked-Etag, else ETag
  std::uint64_t bytes = 0;
  bool too_large = false;
};

// The user pointer of both curl callbacks. It owns neither member; get_once keeps both valid until
// the transfer ends.
struct Transfer {
  Response* response;
  std::FILE* body;
};

// curl calls this for each header line, including the status line. Names are lowercased because
// HTTP header names ignore case. Returning anything but the full size would make curl abort the
// transfer.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* r = static_cast<Transfer*>(user)->response;
  std::string_view line(data, size * n);
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
    // X-Linked-Etag overwrites whatever is there, while ETag fills only an empty field, so the
    // linked value wins in whichever order the two arrive.
    if (name == "location") r->location = value;
    else if (name == "x-repo-commit") r->commit = value;
    else if (name == "x-linked-etag") r->etag = value;
    else if (name == "etag" && r->etag.empty()) r->etag = value;
  }
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // Bodies of redirects and errors land in the file too; they are truncated or discarded afterwards.
  t->response->bytes += size * n;
  // The count is checked before the write, so the file itself never grows past the limit.
  // Returning 0 makes curl stop with a write error, and the flag lets get_once name the real
  // cause.
  if (t->response->bytes > kMaxFileBytes) {
    t->response->too_large = true;
    return 0;
  }
  if (t->body && std::fwrite(data, size, n, t->body) != n) return 0;
  return size * n;
}

void init_curl_once() {
  // Global initialization is not thread-safe in every libcurl build; call_once makes concurrent
  // first downloads wait until it has finished.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One GET without following redirects; the body goes to `body` when 2xx.
std::expected<Response, std::string> get_once(const HubSettings& s, const std::string& url, bool send_token,
                                              std::FILE* body) {
  // A reply with an HTTP error status still returns a Response, and the caller judges the status.
  // The error branch covers failed transfers and the size limit.
  init_curl_once();
  CURL* curl = curl_easy_init();
  if (!curl) return std::unexpected("cannot create an HTTP handle");
  Response r;
  Transfer t{&r, body};
  curl_slist* headers = nullptr;
  std::string auth;
  if (send_token && s.token) {
    auth = "Authorization: Bearer " + *s.token;
    // curl copies the string into the list, but the list itself is only borrowed by the handle, so
    // it is freed after the transfer.
    headers = curl_slist_append(headers, auth.c_str());
  }
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Without this, libcurl may use signals to time out name resolution, which does not suit a
  // process with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // curl reads 0 as its default for the connect timeout and as no limit for the total one, so zero
  // or negative settings are raised to 1 ms.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<long long>(1, s.connect_timeout.count())));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, s.total_timeout.count())));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "drova-llm");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // This check comes before rc because the aborted write also sets rc, with a vaguer message.
  if (r.too_large) return std::unexpected("the file is larger than the 1 GiB limit");
  if (rc != CURLE_OK) return std::unexpected(std::string(errbuf[0] ? errbuf : curl_easy_strerror(rc)));
  return r;
}

fs::path repo_dir(const HubSettings& s, std::string_view repo) {
  std::string folder = "models--";
  for (char c : repo) {
    if (c == '/') folder += "--";
    else folder += c;
  }
  return s.cache_dir / folder;
}

std::optional<fs::path> cached_file(const fs::path& dir, std::string_view filename, std::string_view revision) {
  // The ref's text becomes a directory name, so it must pass sanitize as well. A branch stays at
  // the commit recorded here, since a hit makes no request.
  auto commit = read_small_file(dir / "refs" / std::string(revision));
  if (!commit || !sanitize(*commit)) return std::nullopt;
  fs::path p = dir / "snapshots" / *commit / std::string(filename);
  std::error_code ec;
  // A link whose blob is gone fails this test, so the file is downloaded again.
  if (fs::is_regular_file(p, ec)) return p;  // follows the link to the blob
  return std::nullopt;
}

}  // namespace

HubSettings HubSettings::from_environment() {
  HubSettings s;
  if (auto e = env("HF_ENDPOINT")) {
    s.endpoint = *e;
    while (!s.endpoint.empty() && s.endpoint.back() == '/') s.endpoint.pop_back();
  }
  s.token = env("HF_TOKEN");
  if (auto o = env("HF_HUB_OFFLINE")) {
    std::string v = *o;
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    s.offline = v == "1" || v == "true" || v == "yes" || v == "on";
  }
  // The first variable that is set wins. HF_HUB_CACHE is used as it stands, while the others get a
  // suffix: HF_HOME=/data gives /data/hub. Without any of them the cache is relative to the
  // working directory.
  if (auto c = env("HF_HUB_CACHE")) s.cache_dir = *c;
  else if (auto h = env("HF_HOME")) s.cache_dir = fs::path(*h) / "hub";
  else if (auto x = env("XDG_CACHE_HOME")) s.cache_dir = fs::path(*x) / "huggingface" / "hub";
  else if (auto home = env("HOME")) s.cache_dir = fs::path(*home) / ".cache" / "huggingface" / "hub";
  else s.cache_dir = fs::path(".cache") / "huggingface" / "hub";
  return s;
}

std::expected<fs::path, std::string> hub_download(const HubSettings& s, std::string_view repo, std::string_view filename,
                                                  std::string_view revision) {
  if (!valid_repo(repo)) return std::unexpected("invalid repository id '" + std::string(repo) + "'");
  // valid_name allows no slash, so files in subfolders and revisions such as "refs/pr/1" are
  // refused.
  if (!valid_name(filename) || !valid_name(revision)) {
    return std::unexpected("invalid file name or revision for '" + std::string(repo) + "'");
  }
  const fs::path dir = repo_dir(s, repo);
  // Looked up before the offline check, so offline mode still serves cached files.
  if (auto hit = cached_file(dir, filename, revision)) return *hit;
  if (s.offline) {
    return std::unexpected("offline mode is on (HF_HUB_OFFLINE) and " + std::string(filename) + " of " +
                           std::string(repo) + " is not in the cache at " + s.cache_dir.string());
  }
  auto origin = split_url(s.endpoint);
  if (!origin) return std::unexpected("invalid hub endpoint '" + s.endpoint + "'");

  std::error_code ec;
  fs::create_directories(dir / "blobs", ec);
  if (ec) return std::unexpected("cannot create " + (dir / "blobs").string() + ": " + ec.message());
  // The etag is not known yet, so the download gets a temporary name, already in the blobs
  // directory so that the later rename stays on one file system.
  fs::path tmp = dir / "blobs" / ("download.incomplete." + unique_suffix());
  std::FILE* body = std::fopen(tmp.c_str(), "wb");
  if (!body) return std::unexpected("cannot write " + tmp.string());
  // For failures before the blob is in place. The null check lets it run after body has been
  // closed.
  auto cleanup = [&] {
    if (body) std::fclose(body);
    body = nullptr;
    fs::remove(tmp, ec);
  };

  std::string url = s.endpoint + "/" + std::string(repo) + "/resolve/" + std::string(revision) + "/" +
                    std::string(filename);
  const std::string what = std::string(filename) + " of " + std::string(repo);
  std::string commit, etag;
  Response final;
  // Hops 0 to 9 may redirect and hop 10 must give the final answer, so at most 11 requests are
  // made.
  for (int hop = 0;; ++hop) {
    auto target = split_url(url);
    if (!target) {
      cleanup();
      return std::unexpected("refusing to fetch " + what + " from '" + url + "'");
    }
    // The token goes only to the hub itself, never to the storage it redirects to.
    bool same_origin = target->scheme == origin->scheme && target->authority == origin->authority;
    // Each hop starts with an empty file; otherwise the end of a longer redirect body could remain
    // behind the real data. fseek writes out the stdio buffer before ftruncate cuts the file.
    if (std::fseek(body, 0, SEEK_SET) != 0 || ::ftruncate(::fileno(body), 0) != 0) {
      cleanup();
      return std::unexpected("cannot write " + tmp.string());
    }
    auto r = get_once(s, url, same_origin, body);
    if (!r) {
      cleanup();
      return std::unexpected("cannot download " + what + " from " + s.endpoint + ": " + r.error());
    }
    // The first value wins because a later hop may be a storage host, whose own ETag must not
    // replace the one the hub gave.
    if (commit.empty()) commit = r->commit;
    if (etag.empty()) etag = r->etag;
    // 304 is no redirect to follow; it leaves the loop and ends in the general HTTP error below.
    if (r->status >= 300 && r->status < 400 && r->status != 304) {
      if (hop >= kMaxRedirects) {
        cleanup();
        return std::unexpected("too many redirects while downloading " + what);
      }
      auto next = resolve_location(url, r->location);
      // Location is tested for emptiness on its own, since resolve_location would turn an empty
      // one into the directory of the current URL.
      if (r->location.empty() || !next) {
        cleanup();
        return std::unexpected("the hub sent a redirect without a usable location for " + what);
      }
      url = *next;
      continue;
    }
    final = *r;
    break;
  }
  if (final.status == 401 || final.status == 403) {
    cleanup();
    return std::unexpected("access to " + what + " was refused (HTTP " + std::to_string(final.status) +
                           "); the repository may need a token in HF_TOKEN");
  }
  if (final.status == 404) {
    cleanup();
    return std::unexpected(what + " was not found on " + s.endpoint);
  }
  if (final.status < 200 || final.status >= 300) {
    cleanup();
    return std::unexpected("downloading " + what + " failed with HTTP " + std::to_string(final.status));
  }
  // Buffered bytes may reach the disk only here, so a full disk can show up this late; both calls
  // must succeed before the file becomes a blob.
  if (std::fflush(body) != 0 || std::fclose(body) != 0) {
    body = nullptr;
    cleanup();
    return std::unexpected("cannot write " + tmp.string());
  }
  body = nullptr;
  auto safe_commit = sanitize(commit);
  auto safe_etag = sanitize(etag);
  // A missing header leaves an empty string, which sanitize refuses, so a complete body is still
  // discarded without both values.
  if (!safe_commit || !safe_etag) {
    cleanup();
    return std::unexpected("the hub answered for " + what + " without a usable commit id and etag");
  }

  fs::path blob = dir / "blobs" / *safe_etag;
  // Replaces a blob of the same etag, for instance from a concurrent download. From here on tmp no
  // longer exists, so later failures do not call cleanup.
  fs::rename(tmp, blob, ec);
  if (ec) {
    cleanup();
    return std::unexpected("cannot store " + blob.string() + ": " + ec.message());
  }
  fs::path snapshot_dir = dir / "snapshots" / *safe_commit;
  fs::create_directories(snapshot_dir, ec);
  fs::create_directories(dir / "refs", ec);
  fs::path link = snapshot_dir / std::string(filename);
  fs::path link_tmp = link;
  link_tmp += ".tmp." + unique_suffix();
  // The target is relative to the link's own directory: from snapshots/{commit}, two steps up lead
  // to the repository directory. The cache can therefore be moved as a whole. The link is made
  // under a temporary name because create_symlink fails on an existing one, while rename replaces
  // it.
  fs::create_symlink(fs::path("..") / ".." / "blobs" / *safe_etag, link_tmp, ec);
  if (ec) fs::copy_file(blob, link_tmp, fs::copy_options::overwrite_existing, ec);  // no links on this file system
  if (!ec) fs::rename(link_tmp, link, ec);
  if (ec) {
    fs::remove(link_tmp, ec);
    return std::unexpected("cannot store " + link.string() + ": " + ec.message());
  }
  // Written last, because cached_file starts from the ref: a new commit named here earlier would
  // point to a snapshot that lacks the file.
  if (!write_atomically(dir / "refs" / std::string(revision), *safe_commit)) {
    return std::unexpected("cannot write " + (dir / "refs" / std::string(revision)).string());
  }
  return link;
}

}  // namespace drova::tokens
