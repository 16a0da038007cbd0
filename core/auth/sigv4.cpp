/*
 * Signs an HTTP request with AWS Signature Version 4. sign_v4_parts splits the URL, gathers and
 * sorts the headers to sign, and joins method, path, query, headers and payload hash into the
 * canonical request. The hash of that text goes into the string to sign, which is signed with a
 * key derived from the secret by chained HMACs. The server rebuilds the same text from what it
 * receives, so the canonical helpers must yield exactly the bytes it will compute. sign_v4 takes
 * the same path and keeps only the headers.
 */
#include "core/auth/sigv4.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <ctime>

namespace drova::auth {

namespace {

constexpr std::string_view kAlgorithm = "AWS4-HMAC-SHA256";
constexpr char kHex[] = "0123456789abcdef";

// The high nibble comes first, so the byte 0xaf becomes "af". The protocol compares lower-case
// hex.
std::string to_hex(const unsigned char* data, std::size_t size) {
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(kHex[data[i] >> 4]);
    out.push_back(kHex[data[i] & 0x0f]);
  }
  return out;
}

using Digest = std::array<unsigned char, 32>;

// Gives nullopt when OpenSSL fails or the digest is not 32 bytes long, which lets the key
// derivation below stop at the first failed step.
std::optional<Digest> hmac(std::string_view key, std::string_view data) {
  Digest out{};
  unsigned int size = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
           data.size(), out.data(), &size) == nullptr ||
      size != out.size())
    return std::nullopt;
  return out;
}

// The view borrows the digest's bytes, so `d` must outlive it. It lets one HMAC result serve as
// the key of the next.
std::string_view view(const Digest& d) { return {reinterpret_cast<const char*>(d.data()), d.size()}; }

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Works on bytes, with the upper-case hex digits SigV4 asks for: a space becomes "%20". Paths pass
// keep_slash so that "/" goes on separating segments; in a query key or value it becomes "%2F".
void append_uri_encoded(std::string& out, std::string_view text, bool keep_slash) {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (unreserved(c) || (keep_slash && c == '/')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kUpper[c >> 4]);
      out.push_back(kUpper[c & 0x0f]);
    }
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text. A "%" without two hex digits after it is kept as it
    // stands, so "50%" and "%zz" come out unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// path and query point into the URL given to parse_url, which must outlive them. host is a copy
// because a port may be appended to it.
struct ParsedUrl {
  std::string host;  // with ":port" unless the port is the scheme's default
  std::string_view path;
  std::string_view query;
};

// Bytes that never stand unencoded in a URI.
bool forbidden_in_uri(unsigned char c) {
  return c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
         c == '{' || c == '|' || c == '}';
}

std::optional<ParsedUrl> parse_url(std::string_view url) {
  for (unsigned char c : url)
    if (forbidden_in_uri(c)) return std::nullopt;
  std::size_t colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view scheme = url.substr(0, colon);
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char c = scheme[i];
    bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    bool ok = alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::nullopt;
  }
  std::string_view rest = url.substr(colon + 3);
  // The fragment is never sent to the server. It is cut before the search for "/" and "?", so that
  // one inside it cannot end the authority.
  if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  std::size_t end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host = authority;
  std::string_view port;
  std::size_t port_colon = authority.rfind(':');
  // A "]" after the last colon means the colon belongs to a bracketed IPv6 address: "[::1]" has no
  // port, while "[::1]:8080" has port 8080.
  if (port_colon != std::string_view::npos && authority.find(']', port_colon) == std::string_view::npos) {
    host = authority.substr(0, port_colon);
    port = authority.substr(port_colon + 1);
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  ParsedUrl out;
  // As the Host header will carry it: the server signs what it receives.
  out.host.assign(host);
  // A bare colon, as in "h:", counts as the default port and is dropped from the host.
  bool default_port = port.empty() || (scheme == "https" && port == "443") || (scheme == "http" && port == "80");
  if (!default_port) out.host.append(":").append(port);
  std::size_t q = tail.find('?');
  out.path = tail.substr(0, q);
  out.query = q == std::string_view::npos ? std::string_view() : tail.substr(q + 1);
  return out;
}

// Dot segments resolved and empty segments dropped, then encoded once more
// (the path of the URL is already encoded once).
std::string canonical_path(std::string_view path) {
  // The segments act as a stack on which ".." pops and does nothing at the root. "/a/../b//c%20d/"
  // becomes "/b/c%20d/", then "/b/c%2520d/" after the second encoding. An empty path gives "/".
  std::vector<std::string_view> segments;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    std::string_view seg = path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segments.push_back(seg);
    }
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  std::string normalised = "/";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) normalised.push_back('/');
    normalised.append(segments[i]);
  }
  // The empty segment after a closing slash was dropped above, so the slash is put back. With no
  // segments the text is already "/".
  if (!segments.empty() && path.ends_with('/')) normalised.push_back('/');
  std::string out;
  append_uri_encoded(out, normalised, true);
  return out;
}

std::string canonical_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> params;
  std::size_t pos = 0;
  while (pos < query.size()) {
    std::size_t amp = query.find('&', pos);
    std::string_view item = query.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
    pos = amp == std::string_view::npos ? query.size() : amp + 1;
    if (item.empty()) continue;
    std::size_t eq = item.find('=');
    std::string key, value;
    // Decoding first brings differently escaped input to one form: "%7e" and "~" both end as "~".
    // A "+" is not read as a space and becomes "%2B".
    append_uri_encoded(key, percent_decode(item.substr(0, eq)), false);
    if (eq != std::string_view::npos) append_uri_encoded(value, percent_decode(item.substr(eq + 1)), false);
    params.emplace_back(std::move(key), std::move(value));
  }
  // Sorts the encoded text, by key and then by value. A parameter without "=" still gets one, so
  // "b=2&a" comes out as "a=&b=2".
  std::sort(params.begin(), params.end());
  std::string out;
  for (const auto& [k, v] : params) {
    if (!out.empty()) out.push_back('&');
    out.append(k).append("=").append(v);
  }
  return out;
}

// Trimmed, inner runs of spaces collapsed to one.
std::string canonical_header_value(std::string_view value) {
  std::string out;
  bool space = false;
  for (char c : value) {
    if (c == ' ' || c == '\t') {
      // The gap is only noted here and written before the next visible character, so blanks at
      // either end vanish: "  a   b " gives "a b".
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string amz_date(std::chrono::system_clock::time_point time) {
  std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // Sixteen characters, as in "YYYYMMDDTHHMMSSZ", and the terminating null.
  char buf[17];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

}  // namespace

std::string sha256_hex(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // A failed digest gives an empty string, which no successful call returns.
  if (EVP_Digest(data.data(), data.size(), out, &size, EVP_sha256(), nullptr) != 1) return {};
  return to_hex(out, size);
}

std::optional<SigV4Parts> sign_v4_parts(const AwsCredentials& credentials, const SigV4Request& request,
                                        const SigV4Scope& scope) {
  std::optional<ParsedUrl> url = parse_url(request.url);
  if (!url) return std::nullopt;
  std::string date_time = amz_date(scope.time);
  // Cut from the same timestamp, so the date in the credential scope and the signing key cannot
  // differ from the one in x-amz-date.
  std::string date = date_time.substr(0, 8);

  std::vector<std::pair<std::string, std::string>> signed_list;
  signed_list.emplace_back("host", url->host);
  signed_list.emplace_back("x-amz-date", date_time);
  if (credentials.session_token) signed_list.emplace_back("x-amz-security-token", *credentials.session_token);
  for (const auto& [name, value] : request.headers) {
    std::string n = lower(name);
    // The first, second and fourth names are supplied above from the URL, the scope and the
    // credentials, and a caller's copy would be merged into them. "authorization" is what this
    // function produces, so it cannot sign itself.
    if (n == "host" || n == "x-amz-date" || n == "authorization" || n == "x-amz-security-token") continue;
    signed_list.emplace_back(std::move(n), canonical_header_value(value));
  }
  // Names must be in order for the canonical form and for the merge below, which compares
  // neighbours only. The sort is stable so that the values of a repeated name keep the caller's
  // order.
  std::stable_sort(signed_list.begin(), signed_list.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // A name given twice is signed once, its values joined by commas.
  std::vector<std::pair<std::string, std::string>> merged;
  for (auto& h : signed_list) {
    if (!merged.empty() && merged.back().first == h.first)
      merged.back().second.append(",").append(h.second);
    else
      merged.push_back(std::move(h));
  }

  std::string canonical_headers, signed_names;
  for (const auto& [name, value] : merged) {
    canonical_headers.append(name).append(":").append(value).append("\n");
    if (!signed_names.empty()) signed_names.push_back(';');
    signed_names.append(name);
  }

  SigV4Parts parts;
  // Each line of canonical_headers already ends in a newline, so the one appended after it makes
  // the blank line the format needs before the signed names.
  parts.canonical_request.append(request.method)
      .append("\n")
      .append(canonical_path(url->path))
      .append("\n")
      .append(canonical_query(url->query))
      .append("\n")
      .append(canonical_headers)
      .append("\n")
      .append(signed_names)
      .append("\n")
      .append(sha256_hex(request.payload));

  std::string credential_scope;
  credential_scope.append(date).append("/").append(scope.region).append("/").append(scope.service).append(
      "/aws4_request");
  parts.string_to_sign.append(kAlgorithm)
      .append("\n")
      .append(date_time)
      .append("\n")
      .append(credential_scope)
      .append("\n")
      .append(sha256_hex(parts.canonical_request));

  // Each HMAC result keys the next step, so the signing key is bound to this date, region and
  // service. A failed step leaves the later ones empty, and only the final signature needs
  // testing.
  std::string secret = "AWS4" + credentials.secret_access_key;
  auto k_date = hmac(secret, date);
  auto k_region = k_date ? hmac(view(*k_date), scope.region) : std::nullopt;
  auto k_service = k_region ? hmac(view(*k_region), scope.service) : std::nullopt;
  auto k_signing = k_service ? hmac(view(*k_service), "aws4_request") : std::nullopt;
  auto signature = k_signing ? hmac(view(*k_signing), parts.string_to_sign) : std::nullopt;
  std::fill(secret.begin(), secret.end(), '\0');
  if (!signature) return std::nullopt;
  parts.signature = to_hex(signature->data(), signature->size());

  std::string authorization;
  authorization.append(kAlgorithm)
      .append(" Credential=")
      .append(credentials.access_key_id)
      .append("/")
      .append(credential_scope)
      .append(", SignedHeaders=")
      .append(signed_names)
      .append(", Signature=")
      .append(parts.signature);
  // date_time may be moved from only here, after its last use in the string to sign.
  parts.headers.emplace_back("x-amz-date", std::move(date_time));
  parts.headers.emplace_back("authorization", std::move(authorization));
  if (credentials.session_token) parts.headers.emplace_back("x-amz-security-token", *credentials.session_token);
  return parts;
}

std::optional<SignedHeaders> sign_v4(const AwsCredentials& credentials, const SigV4Request& request,
                                     const SigV4Scope& scope) {
  auto parts = sign_v4_parts(credentials, request, scope);
  if (!parts) return std::nullopt;
  return std::move(parts->headers);
}

}  // namespace drova::auth
