// The Gemini wire format shared by the Vertex AI and Google AI kinds.
//
// Requests: an OpenAI-format chat body becomes a generateContent body
// (contents, systemInstruction, generationConfig, tools, toolConfig and the
// extra_body passthroughs); an embeddings body becomes an embedContent body.
// Answers: generateContent, predict, embedContent and model-list bodies come
// back in the OpenAI shape. Stream events are generateContent bodies of their
// own, each turned into one chunk.
//
// Everything here is a pure rewrite of the value it is handed, except the
// process-wide tool-call counter that numbers the ids of converted function
// calls (one atomic word, so conversions may run on any threads at once).
// Malformed members are replaced by defaults or skipped, never reported.
#pragma once

#include <optional>
#include <string_view>

#include "core/error/llm_error.h"
#include "core/json/value.h"
#include "core/model/chat_response.h"

namespace drova::provider {

// Replaces `body` by its generateContent (or embedContent) form. Never fails.
Result<void> gemini_transform_request(json::Value& body);

// One element of a user message's content list as a Gemini part, or nothing
// when the element is skipped.
std::optional<json::Value> gemini_convert_content_part(const json::Value& element);

// Replaces a Gemini answer by a chat completion, an embeddings list or a
// model list (a body without candidates gives the blocked-prompt completion).
// Never fails.
Result<void> gemini_transform_response(json::Value& body);

// The OpenAI tool calls of the functionCall parts in `parts`, in part order;
// each takes the next number of the process-wide counter for its id.
json::Array gemini_extract_tool_calls(const json::Array& parts);

// One server-sent event's data: nothing for white space only, a chunk for a
// JSON value, LlmError::Streaming "failed to parse Gemini SSE data: ..." else.
Result<std::optional<model::ChatCompletionChunk>> gemini_parse_stream_event(std::string_view data);

}  // namespace drova::provider
