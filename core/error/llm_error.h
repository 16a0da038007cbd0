// drova::LlmError: the single error type of the library, and Result<T>.
//
// An error is one of 17 kinds (tag order below is part of the contract: the
// Python mapping and the error-type names depend on it), each with its own
// payload. `llm_error_to_string` renders the message text. Plain value; safe to
// move between threads, never shared while in use.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json/error.h"

namespace drova {

// A failure of the HTTP client, rendered like the HTTP client's own error text.
struct TransportError {
  enum class Kind : std::uint8_t { Builder, Request, Redirect, Body, Decode, Upgrade, Status };
  Kind kind = Kind::Request;
  std::uint16_t status = 0;  // only for Kind::Status
  std::string url;           // empty when the failure belongs to no request

  std::string to_string() const;
};

enum class ErrorKind : std::uint8_t {
  Authentication = 0,
  RateLimited,
  BadRequest,
  ContextWindowExceeded,
  ContentPolicy,
  NotFound,
  ServerError,
  ServiceUnavailable,
  Timeout,
  Network,
  Streaming,
  EndpointNotSupported,
  InvalidHeader,
  Serialization,
  BudgetExceeded,
  HookRejected,
  InternalError,
};
inline constexpr int kErrorKindCount = 17;

// The fixed name of a kind ("Authentication", ..., "InternalError").
std::string_view error_kind_name(ErrorKind kind);

namespace error {
struct Authentication { std::string message; std::uint16_t status = 0; };
struct RateLimited { std::string message; std::optional<std::chrono::nanoseconds> retry_after; };
struct BadRequest { std::string message; std::uint16_t status = 0; };
struct ContextWindowExceeded { std::string message; };
struct ContentPolicy { std::string message; };
struct NotFound { std::string message; };
struct ServerError { std::string message; std::uint16_t status = 0; };
struct ServiceUnavailable { std::string message; std::uint16_t status = 0; };
struct Timeout {};
struct Network { TransportError error; };
struct Streaming { std::string message; };
struct EndpointNotSupported { std::string provider; std::string endpoint; };
struct InvalidHeader { std::string name; std::string reason; };
struct Serialization { json::Error error; };
struct BudgetExceeded { std::string message; std::optional<std::string> detail; };
struct HookRejected { std::string message; };
struct InternalError { std::string message; };
}  // namespace error

class LlmError {
 public:
  // Alternatives in tag order: payload.index() is the tag.
  using Payload = std::variant<error::Authentication, error::RateLimited, error::BadRequest,
                               error::ContextWindowExceeded, error::ContentPolicy, error::NotFound,
                               error::ServerError, error::ServiceUnavailable, error::Timeout,
                               error::Network, error::Streaming, error::EndpointNotSupported,
                               error::InvalidHeader, error::Serialization, error::BudgetExceeded,
                               error::HookRejected, error::InternalError>;

  template <typename P>
    requires std::is_constructible_v<Payload, P&&>
  LlmError(P&& payload) : payload_(std::forward<P>(payload)) {}  // NOLINT: implicit by design

  static LlmError authentication(std::string message, std::uint16_t status) {
    return error::Authentication{std::move(message), status};
  }
  static LlmError rate_limited(std::string message,
                               std::optional<std::chrono::nanoseconds> retry_after = std::nullopt) {
    return error::RateLimited{std::move(message), retry_after};
  }
  static LlmError bad_request(std::string message, std::uint16_t status = 400) {
    return error::BadRequest{std::move(message), status};
  }
  static LlmError context_window_exceeded(std::string message) {
    return error::ContextWindowExceeded{std::move(message)};
  }
  static LlmError content_policy(std::string message) { return error::ContentPolicy{std::move(message)}; }
  static LlmError not_found(std::string message) { return error::NotFound{std::move(message)}; }
  static LlmError server_error(std::string message, std::uint16_t status = 500) {
    return error::ServerError{std::move(message), status};
  }
  static LlmError service_unavailable(std::string message, std::uint16_t status = 503) {
    return error::ServiceUnavailable{std::move(message), status};
  }
  static LlmError timeout() { return error::Timeout{}; }
  static LlmError network(TransportError error) { return error::Network{std::move(error)}; }
  static LlmError streaming(std::string message) { return error::Streaming{std::move(message)}; }
  static LlmError endpoint_not_supported(std::string provider, std::string endpoint) {
    return error::EndpointNotSupported{std::move(provider), std::move(endpoint)};
  }
  static LlmError invalid_header(std::string name, std::string reason) {
    return error::InvalidHeader{std::move(name), std::move(reason)};
  }
  static LlmError serialization(json::Error error) { return error::Serialization{std::move(error)}; }
  static LlmError budget_exceeded(std::string message, std::optional<std::string> detail = std::nullopt) {
    return error::BudgetExceeded{std::move(message), std::move(detail)};
  }
  static LlmError hook_rejected(std::string message) { return error::HookRejected{std::move(message)}; }
  static LlmError internal(std::string message) { return error::InternalError{std::move(message)}; }

  ErrorKind kind() const { return static_cast<ErrorKind>(payload_.index()); }
  std::string_view name() const { return error_kind_name(kind()); }
  const Payload& payload() const { return payload_; }
  Payload& payload() { return payload_; }

  template <typename P>
  const P* get() const { return std::get_if<P>(&payload_); }

  // The HTTP status kept by Authentication, BadRequest, ServerError and
  // ServiceUnavailable; empty for every other kind.
  std::optional<std::uint16_t> status() const;

  // The message field of kinds that have one (empty view otherwise).
  std::string_view message() const;

 private:
  Payload payload_;
};

template <typename T>
using Result = std::expected<T, LlmError>;

// Writes the error's message text into `out` (appending).
void llm_error_to_string(const LlmError& error, std::string& out);
std::string llm_error_to_string(const LlmError& error);

// The quoted form of a header name: double quotes around it, with \" \\ \t \r \n \0
// and \u{..} (lowercase hex) for other control or non-printable characters.
std::string quote_header_name(std::string_view name);

// "Debug" rendering of a string shared by error texts: `"..."` with escapes as
// quote_header_name gives them. Valid UTF-8 is decoded so that non-printable code
// points show as \u{..}; invalid bytes show as \u{fffd}.
void append_debug_quoted(std::string& out, std::string_view text);

}  // namespace drova
