/*
 * Converts between the OpenAI chat form and Cohere's, for requests, whole answers and stream
 * events. The provider's methods hand over to free functions that keep no state between calls.
 * Requests and answers are edited in place, whereas each stream event is parsed alone and gives
 * one chunk, nothing or an error. One immutable provider instance serves all callers of
 * cohere_provider.
 */
#include "core/provider/cohere.h"

#include <chrono>
#include <limits>

#include "core/provider/model_match.h"

namespace drova::provider {

namespace {

// A count is only a non-negative JSON integer; anything else counts as 0.
std::uint64_t count_at(const json::Value* v) { return v != nullptr && v->is_u64() ? *v->as_u64() : 0; }

// Counts come from the server; a sum past the type's range stays at its top
// instead of wrapping to a small number.
std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
  // The comparison is made before adding, and max - b cannot wrap. With a = max and b = 1, a
  // exceeds max - 1 and the top value is returned.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Prompt and completion counts of `holder` (a value of another kind gives 0, 0).
model::Usage usage_from(const json::Value& holder, std::string_view in_key, std::string_view out_key) {
  std::uint64_t prompt = count_at(holder.find(in_key));
  std::uint64_t completion = count_at(holder.find(out_key));
  return model::Usage{prompt, completion, saturating_sum(prompt, completion), std::nullopt};
}

// Accepts null, so a lookup result can be passed in directly; a value that is not a string gives
// an empty text too.
std::string string_or_empty(const json::Value* v) {
  const std::string* s = v != nullptr ? v->as_string() : nullptr;
  return s != nullptr ? *s : std::string();
}

// The tool-call index keeps its low 32 bits, as the wire record holds it.
std::uint32_t tool_index(const json::Value& event) {
  return static_cast<std::uint32_t>(count_at(event.find("index")));
}

// Starts every chunk with exactly one choice, index 0 and no finish reason; callers may rely on
// choices[0]. The time is taken at conversion, so chunks of one stream can differ in it.
model::ChatCompletionChunk chunk_with(model::StreamDelta delta) {
  model::ChatCompletionChunk chunk;
  chunk.object = "chat.completion.chunk";
  chunk.created = cohere::unix_time_secs();
  chunk.choices.push_back(model::StreamChoice{0, std::move(delta), std::nullopt});
  return chunk;
}

}  // namespace

namespace cohere {

std::uint64_t unix_time_secs() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  // Tested before the cast, which would turn a negative time into a huge unsigned number.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace cohere

// Bare "command-" names are recognised as well as the explicit "cohere/" prefix.
bool CohereProvider::matches_model(std::string_view model) const {
  return model.starts_with("command-") || model.starts_with("cohere/");
}

std::string_view CohereProvider::strip_model_prefix(std::string_view model) const {
  return strip_fixed_prefix(model, "cohere/");
}

Result<void> CohereProvider::transform_request(json::Value& body) const {
  cohere_transform_request(body);
  return {};
}

Result<void> CohereProvider::transform_response(json::Value& body) const {
  cohere_transform_response(body);
  return {};
}

Result<std::optional<model::ChatCompletionChunk>> CohereProvider::parse_stream_event(std::string_view data) const {
  return cohere_parse_stream_event(data);
}

// The instance is created on the first call, and the language makes that initialisation safe
// between threads. Later calls return the same shared, const object.
ProviderPtr cohere_provider() {
  static const ProviderPtr kShared = std::make_shared<const CohereProvider>();
  return kShared;
}

// Only "stream_options" is removed; a body that is not an object is left as it is.
void cohere_transform_request(json::Value& body) {
  if (json::Object* object = body.as_object()) object->erase("stream_options");
}

// Used for stream chunks, which hold the enum. Whole answers have the text renamed instead, in
// cohere_transform_response.
model::FinishReason cohere_finish_reason(std::string_view reason) {
  if (reason == "COMPLETE") return model::FinishReason::Stop;
  if (reason == "MAX_TOKENS") return model::FinishReason::Length;
  if (reason == "TOOL_CALL") return model::FinishReason::ToolCalls;
  return model::FinishReason::Other;
}

// A null body becomes an empty object and still gets "object" and "created"; an array or a scalar
// is returned unchanged. Members already present are kept, so an answer already in OpenAI form
// keeps its own usage and time.
void cohere_transform_response(json::Value& body) {
  if (body.is_null()) body = json::Object();
  json::Object* object = body.as_object();
  if (object == nullptr) return;

  if (json::Value* choices = body.find("choices"); choices != nullptr && choices->is_array()) {
    for (json::Value& choice : *choices->as_array()) {
      json::Value* reason = choice.find("finish_reason");
      std::string* text = reason != nullptr ? reason->as_string() : nullptr;
      // Choices without a string reason, for instance a null one, are left as they are.
      if (text == nullptr) continue;
      // Only Cohere's own texts are renamed; the response decoder judges the rest.
      if (*text == "COMPLETE") *text = "stop";
      else if (*text == "MAX_TOKENS") *text = "length";
      else if (*text == "TOOL_CALL") *text = "tool_calls";
    }
  }
  if (!object->contains("usage")) {
    if (const json::Value* tokens = body.find("tokens")) {
      // The counts are copied out before "usage" is inserted, so `tokens` is no longer needed once
      // the object changes. Input 10 and output 5 give a total of 15.
      model::Usage counts = usage_from(*tokens, "input_tokens", "output_tokens");
      json::Object usage;
      usage.emplace("completion_tokens", counts.completion_tokens);
      usage.emplace("prompt_tokens", counts.prompt_tokens);
      usage.emplace("total_tokens", counts.total_tokens);
      object->insert_or_assign("usage", std::move(usage));
    }
  }
  if (!object->contains("object")) object->emplace("object", "chat.completion");
  if (!object->contains("created")) object->emplace("created", cohere::unix_time_secs());
}

// Malformed JSON is an error; an event without a string "type", or of a type not handled below,
// gives an empty optional and no chunk.
Result<std::optional<model::ChatCompletionChunk>> cohere_parse_stream_event(std::string_view data) {
  auto parsed = json::parse(data);
  if (!parsed) return std::unexpected(LlmError::streaming("failed to parse Cohere SSE event: " + parsed.error().to_string()));
  const json::Value& event = *parsed;
  const json::Value* type_value = event.find("type");
  const std::string* type = type_value != nullptr ? type_value->as_string() : nullptr;
  if (type == nullptr) return std::optional<model::ChatCompletionChunk>();

  model::StreamDelta delta;
  if (*type == "stream-start") {
    delta.role = "assistant";
    model::ChatCompletionChunk chunk = chunk_with(std::move(delta));
    // Only the start event puts the generation id into a chunk; the later ones do not set it.
    chunk.id = string_or_empty(event.find("generation_id"));
    return chunk;
  }
  if (*type == "content-delta") {
    // A missing text gives empty content, not absent content.
    delta.content = string_or_empty(event.pointer("/delta/text"));
    return chunk_with(std::move(delta));
  }
  if (*type == "tool-call-start") {
    model::StreamToolCall call;
    call.index = tool_index(event);
    call.id = string_or_empty(event.pointer("/delta/id"));
    call.call_type = model::ToolType::Function;
    // The call's id and name arrive here, with arguments left unset. The deltas that follow do the
    // opposite: they carry pieces of arguments and no name, and the shared index links them to
    // this call.
    call.function = model::StreamFunctionCall{string_or_empty(event.pointer("/delta/function/name")), std::nullopt};
    delta.tool_calls = std::vector<model::StreamToolCall>{std::move(call)};
    return chunk_with(std::move(delta));
  }
  if (*type == "tool-call-delta") {
    model::StreamToolCall call;
    call.index = tool_index(event);
    call.function =
        model::StreamFunctionCall{std::nullopt, string_or_empty(event.pointer("/delta/function/arguments"))};
    delta.tool_calls = std::vector<model::StreamToolCall>{std::move(call)};
    return chunk_with(std::move(delta));
  }
  if (*type == "stream-end") {
    model::ChatCompletionChunk chunk = chunk_with(std::move(delta));
    // Without a string reason the choice keeps its unset finish reason; a text that is present but
    // unknown becomes Other.
    if (const json::Value* reason = event.find("finish_reason"); reason != nullptr && reason->is_string())
      chunk.choices[0].finish_reason = cohere_finish_reason(*reason->as_string());
    // Usage is set only when the event has billed units, so unset usage stays distinct from counts
    // of zero.
    if (const json::Value* billed = event.pointer("/usage/billed_units"))
      chunk.usage = usage_from(*billed, "input_tokens", "output_tokens");
    return chunk;
  }
  return std::optional<model::ChatCompletionChunk>();
}

}  // namespace drova::provider
