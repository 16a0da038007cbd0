// drova::auth AWS Signature Version 4 ("AWS4-HMAC-SHA256") request signing.
//
// `sign_v4` signs one request for the header form used by every AWS service
// except S3: the URL path is normalised and percent-encoded once more in the
// canonical request, the payload hash is signed but not sent, and the
// session token (when there is one) is signed and sent. It signs the host of
// the URL, "x-amz-date", the session token and the extra headers the caller
// passes, and returns only the headers it adds. Built on OpenSSL (SHA-256,
// HMAC-SHA256). Pure apart from its arguments; thread-safe.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drova::auth {

struct AwsCredentials {
  std::string access_key_id;
  std::string secret_access_key;
  std::optional<std::string> session_token;
};

struct SigV4Request {
  std::string_view method;
  std::string_view url;  // absolute: scheme://host[:port][/path][?query]
  std::string_view payload;
  // Headers the request will carry and that are to be signed as well; the
  // signer does not return them.
  std::vector<std::pair<std::string, std::string>> headers;
};

struct SigV4Scope {
  std::string_view region;
  std::string_view service;
  std::chrono::system_clock::time_point time;
};

using SignedHeaders = std::vector<std::pair<std::string, std::string>>;

// "x-amz-date", "authorization" and, with a session token,
// "x-amz-security-token", in that order. Empty when the URL is not an
// absolute URL with a host.
std::optional<SignedHeaders> sign_v4(const AwsCredentials& credentials, const SigV4Request& request,
                                     const SigV4Scope& scope);

// The pieces of the signature, for tests and diagnostics.
struct SigV4Parts {
  std::string canonical_request;
  std::string string_to_sign;
  std::string signature;
  SignedHeaders headers;
};
std::optional<SigV4Parts> sign_v4_parts(const AwsCredentials& credentials, const SigV4Request& request,
                                        const SigV4Scope& scope);

// Lower-case hex of SHA-256(data).
std::string sha256_hex(std::string_view data);

}  // namespace drova::auth
