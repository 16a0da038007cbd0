/*
 * Turns library errors into text and reads the fields that several payload kinds share.
 * llm_error_to_string visits the payload held by an LlmError and appends a fixed prefix and that
 * payload's own text; network failures are rendered by TransportError::to_string, and header names
 * pass through append_debug_quoted. The functions that take an output string append to it, so
 * whatever the caller already wrote there stays in front. The lookup tables are constant and
 * nothing else is shared between calls.
 */
#include "core/error/llm_error.h"

#include <utf8proc.h>

#include <array>

namespace drova {

namespace {

// Indexed by the numeric value of ErrorKind, so the order here must follow the enum: Timeout is 8
// and picks the ninth entry. One name too many does not compile, but one too few leaves an empty
// view at the end without any diagnostic.
constexpr std::array<std::string_view, kErrorKindCount> kKindNames = {
    "Authentication", "RateLimited",    "BadRequest",         "ContextWindowExceeded",
    "ContentPolicy",  "NotFound",       "ServerError",        "ServiceUnavailable",
    "Timeout",        "Network",        "Streaming",          "EndpointNotSupported",
    "InvalidHeader",  "Serialization",  "BudgetExceeded",     "HookRejected",
    "InternalError",
};

// A status that is not listed gives an empty view, which TransportError::to_string takes as the
// sign to print the number alone. The views refer to string literals, so they stay valid for the
// whole run.
std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

void append_hex_escape(std::string& out, std::uint32_t cp) {
  static constexpr char kHex[] = "0123456789abcdef";
  // A 32-bit value has at most eight hex digits, so the buffer cannot overflow; it holds no
  // terminator.
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kHex[cp & 0xF];
    cp >>= 4;
  } while (cp != 0);
  out += "\\u{";
  while (n > 0) out += buf[--n];
  out += '}';
}

// A code point shown raw by the debug rendering: printable and not one that
// extends the previous grapheme.
bool shown_raw(std::int32_t cp) {
  // The plain space belongs to category ZS, which the switch below rejects, so it has to be
  // accepted first. Other ZS characters, such as the no-break space U+00A0, are still escaped.
  if (cp == ' ') return true;
  const utf8proc_property_t* p = utf8proc_get_property(cp);
  switch (p->category) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_ZS:
      return false;
    default:
      break;
  }
  return p->boundclass != UTF8PROC_BOUNDCLASS_EXTEND;
}

}  // namespace

// The kind chooses the opening words, and the URL suffix is added for any kind as long as url is
// not empty. The status field is read for Kind::Status alone.
std::string TransportError::to_string() const {
  std::string out;
  switch (kind) {
    case Kind::Builder: out = "builder error"; break;
    case Kind::Request: out = "error sending request"; break;
    case Kind::Redirect: out = "error following redirect"; break;
    case Kind::Body: out = "request or response body error"; break;
    case Kind::Decode: out = "error decoding response body"; break;
    case Kind::Upgrade: out = "error upgrading connection"; break;
    case Kind::Status: {
      // Everything outside 400 to 499 takes the server wording. A 404 becomes "HTTP status client
      // error (404 Not Found)", while an unlisted 599 becomes "HTTP status server error (599)".
      out = status >= 400 && status <= 499 ? "HTTP status client error (" : "HTTP status server error (";
      // A 16-bit status has at most five digits, so eight bytes hold it with its terminator;
      // shorter numbers are padded to three digits.
      char code[8];
      std::snprintf(code, sizeof code, "%03u", static_cast<unsigned>(status));
      out += code;
      std::string_view reason = reason_phrase(status);
      if (!reason.empty()) {
        out += ' ';
        out += reason;
      }
      out += ')';
      break;
    }
  }
  if (!url.empty()) {
    out += " for url (";
    out += url;
    out += ')';
  }
  return out;
}

std::string_view error_kind_name(ErrorKind kind) {
  // The bounds check covers values cast into the enum from outside its range: they give an empty
  // name instead of a read past the table.
  auto i = static_cast<std::size_t>(kind);
  return i < kKindNames.size() ? kKindNames[i] : std::string_view{};
}

// At most one of these lookups succeeds, since the variant holds a single alternative. RateLimited
// and NotFound store no status and so give nullopt, even when they were built from a 429 or a 404
// answer.
std::optional<std::uint16_t> LlmError::status() const {
  if (auto* p = get<error::Authentication>()) return p->status;
  if (auto* p = get<error::BadRequest>()) return p->status;
  if (auto* p = get<error::ServerError>()) return p->status;
  if (auto* p = get<error::ServiceUnavailable>()) return p->status;
  return std::nullopt;
}

// Whether a payload has a message is settled at compile time by its fields, so a new kind with
// such a field needs no change here. The returned view points into this error's payload and must
// not be used after the error is destroyed, moved from or modified.
std::string_view LlmError::message() const {
  return std::visit(
      [](const auto& p) -> std::string_view {
        if constexpr (requires { p.message; }) {
          return p.message;
        } else {
          return {};
        }
      },
      payload_);
}

void append_debug_quoted(std::string& out, std::string_view text) {
  out += '"';
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t pos = 0;
  const auto len = static_cast<utf8proc_ssize_t>(text.size());
  while (pos < len) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(bytes + pos, len - pos, &cp);
    if (n <= 0) {
      append_hex_escape(out, 0xFFFD);
      ++pos;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (shown_raw(cp)) {
          // Copies the original n bytes of the character, so nothing has to be encoded again.
          out.append(text.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(n)));
        } else {
          append_hex_escape(out, static_cast<std::uint32_t>(cp));
        }
    }
    pos += n;
  }
  out += '"';
}

std::string quote_header_name(std::string_view name) {
  std::string out;
  append_debug_quoted(out, name);
  return out;
}

// Branches on the payload's exact type at compile time. There is no final else, so a payload type
// added to the variant without a branch here still compiles and appends nothing.
void llm_error_to_string(const LlmError& err, std::string& out) {
  using namespace error;
  std::visit(
      [&out](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Authentication>) {
          out += "authentication failed: ";
          out += p.message;
        } else if constexpr (std::is_same_v<P, RateLimited>) {
          out += "rate limited: ";
          out += p.message;
        } else if constexpr (std::is_same_v<P, BadRequest>) {
          out += "bad request: ";
          out += p.message;
        } else if constexpr (std::is_same_v<P, ContextWindowExceeded>) {
          out += "context window exceeded: ";
          out += p.message;
        } else if constexpr (std::is_same_v<P, ContentPolicy>) {
          out += "content policy violation: ";
          out += p.message;
        } else if constexpr (std::is_same_v<P, NotFound>) {
          out += "not found: ";
          out += p.message;
        } else if constexpr (std::is_same_v<P, ServerError>) {
          out += "server error: ";
          out += p.message;
        } else if constexpr (std::is_same_v<P, ServiceUnavailable>) {
          out += "service unavailable: ";
          out += p.message;
        } else if constexpr (std::is_same_v<P, Timeout>) {
          out += "request timeout";
        } else if constexpr (std::is_same_v<P, Network>) {
          // No prefix is added, because the transport text already says which step failed.
          out += p.error.to_string();
        } else if constexpr (std::is_same_v<P, Streaming>) {
          out += "streaming error: ";
          out += p.message;
        } else if constexpr (std::is_same_v<P, EndpointNotSupported>) {
          out += "provider ";
          out += p.provider;
          out += " does not support ";
          out += p.endpoint;
        } else if constexpr (std::is_same_v<P, InvalidHeader>) {
          out += "invalid header ";
          // Quoting keeps control characters in a rejected name from breaking up the message: a
          // newline inside the name shows as \n.
          append_debug_quoted(out, p.name);
          out += ": ";
          out += p.reason;
        } else if constexpr (std::is_same_v<P, Serialization>) {
          out += "serialization error: ";
          out += p.error.to_string();
        } else if constexpr (std::is_same_v<P, BudgetExceeded>) {
          // Only the message is printed; the payload's optional detail has to be read from the
          // payload itself.
          out += "budget exceeded: ";
          out += p.message;
        } else if constexpr (std::is_same_v<P, HookRejected>) {
          out += "hook rejected: ";
          out += p.message;
        } else if constexpr (std::is_same_v<P, InternalError>) {
          out += "internal error: ";
          out += p.message;
        }
      },
      err.payload());
}

std::string llm_error_to_string(const LlmError& err) {
  std::string out;
  llm_error_to_string(err, out);
  return out;
}

}  // namespace drova
