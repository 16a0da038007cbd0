// drova::http::error_from_response: the LlmError of a final non-2xx answer.
//
// Reads the body as {"error": {"message": ..., "code": ...}} (other members
// ignored); a body that does not have that form is the message as a whole.
// The status picks the kind. Pure function; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/error/llm_error.h"
#include "core/http/retry.h"

namespace drova::http {

LlmError error_from_response(std::uint16_t status, std::string_view body, std::optional<RetryAfter> retry_after);

}  // namespace drova::http
