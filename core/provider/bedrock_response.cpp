// Bedrock Converse answers and stream events -> OpenAI chat form.
#include <chrono>
#include <cstdint>

#include "core/log/log.h"
#include "core/provider/bedrock.h"

namespace drova::provider {

namespace {

using json::Array;
using json::Object;
using json::Value;

// A count when the value is a non-negative JSON integer, else 0.
std::uint64_t count_of(const Value* v) {
  if (v == nullptr || !v->is_u64()) return 0;
  return *v->as_u64();
}

// Null in gives null out, so lookups can be nested without a test at each level, as in
// member(member(delta, "toolUse"), "input").
const Value* member(const Value* v, std::string_view key) { return v ? v->find(key) : nullptr; }

// The total is computed from the two counts, not read from the answer: 12 in and 30 out give 42. A
// null `usage` gives three zeros.
Value usage_object(const Value* usage) {
  std::uint64_t in = count_of(member(usage, "inputTokens"));
  std::uint64_t out = count_of(member(usage, "outputTokens"));
  return Value(Object{{"prompt_tokens", Value(in)}, {"completion_tokens", Value(out)}, {"total_tokens", Value(in + out)}});
}

// A clock set before 1970 gives 0; the plain cast would turn the negative count into a huge
// number.
std::uint64_t now_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

}  // namespace

// Reasons not named here, such as "end_turn", become "stop". The returned views point at literals,
// so they outlive the text passed in.
std::string_view bedrock_finish_reason(std::string_view stop_reason) {
  if (stop_reason == "tool_use") return "tool_calls";
  if (stop_reason == "max_tokens") return "length";
  if (stop_reason == "content_filtered" || stop_reason == "guardrail_intervened") return "content_filter";
  return "stop";
}

// The reverse of the request side: the "input" value is written back to a JSON string, so
// {"city":"Oslo"} becomes text, and a missing input becomes "{}". Blocks without "toolUse" are
// skipped; a missing id or name becomes null.
std::vector<json::Value> bedrock_extract_tool_calls(const json::Array& blocks) {
  std::vector<Value> calls;
  for (const Value& block : blocks) {
    const Value* tool = block.find("toolUse");
    if (tool == nullptr) continue;
    const Value* id = tool->find("toolUseId");
    const Value* name = tool->find("name");
    const Value* input = tool->find("input");
    Object function{{"name", name ? *name : Value()}, {"arguments", Value(input ? json::to_string(*input) : "{}")}};
    calls.push_back(Value(Object{{"id", id ? *id : Value()}, {"type", Value("function")}, {"function", Value(std::move(function))}}));
  }
  return calls;
}

// Copes with a partial body: a missing stop reason reads as a normal end, missing content as no
// blocks, and missing usage as zeros.
void bedrock_transform_response(json::Value& body) {
  const std::string* stop = body.find("stopReason") ? body.find("stopReason")->as_string() : nullptr;
  std::string_view finish = bedrock_finish_reason(stop ? std::string_view(*stop) : "end_turn");

  // Gives the `blocks` reference something lasting to bind to when there is no content, so the
  // array need not be copied in either case.
  static const Array kNoBlocks;
  const Value* content = body.pointer("/output/message/content");
  const Array& blocks = content && content->as_array() ? *content->as_array() : kNoBlocks;
  // Text blocks are joined without a separator: "Hel" and "lo" give "Hello".
  std::string text;
  for (const Value& block : blocks)
    if (const Value* t = block.find("text"); t && t->as_string()) text.append(*t->as_string());
  std::vector<Value> calls = bedrock_extract_tool_calls(blocks);

  // An answer without text has null content, and "tool_calls" appears only when there are calls.
  Object message{{"role", Value("assistant")}, {"content", text.empty() ? Value() : Value(std::move(text))}};
  if (!calls.empty()) message["tool_calls"] = Value(Array(std::make_move_iterator(calls.begin()), std::make_move_iterator(calls.end())));

  // The first id present is used as it stands; the fixed text is the last resort.
  Value id = body.find("requestId")        ? *body.find("requestId")
             : body.find("conversationId") ? *body.find("conversationId")
                                           : Value("bedrock-resp");
  const Value* usage = body.find("usage");
  Value usage_value = usage_object(usage && usage->is_object() ? usage : nullptr);

  Object choice{{"index", Value(0)}, {"message", Value(std::move(message))}, {"finish_reason", Value(finish)}};
  Object out{{"id", std::move(id)},
             {"object", Value("chat.completion")},
             {"created", Value(now_seconds())},
             {"model", Value("")},
             {"choices", Value(Array{Value(std::move(choice))})},
             {"usage", std::move(usage_value)}};
  // Must stay last, since `blocks` and `usage` refer into the old body. `finish` would survive the
  // assignment, as it views a literal.
  body = Value(std::move(out));
}

namespace {

// Builds a chunk with one choice when there is a delta, else with empty choices. `finish` sits
// inside the choice, so it has an effect only together with a delta.
Value chunk_object(std::optional<Value> delta, std::optional<std::string_view> finish, std::optional<Value> usage) {
  Array choices;
  if (delta) {
    choices.push_back(Value(Object{{"index", Value(0)},
                                   {"delta", std::move(*delta)},
                                   {"finish_reason", finish ? Value(*finish) : Value()}}));
  }
  Object chunk{{"id", Value("bedrock-stream")},
               {"object", Value("chat.completion.chunk")},
               {"created", Value(0)},
               {"model", Value("")},
               {"choices", Value(std::move(choices))}};
  if (usage) chunk["usage"] = std::move(*usage);
  return Value(std::move(chunk));
}

// Goes through the shared chunk deserializer, so a converted event is checked like one read from
// the wire. The result has two layers: an error ends in the outer one, while an empty optional
// inside it means an event with nothing to pass on.
Result<std::optional<model::ChatCompletionChunk>> to_chunk(Value object) {
  auto chunk = model::deserialize_chat_completion_chunk(std::move(object));
  if (!chunk) return std::unexpected(LlmError::streaming("Bedrock chunk deserialization error: " + chunk.error().to_string()));
  return std::optional<model::ChatCompletionChunk>(std::move(*chunk));
}

Value tool_delta(Object call) { return Value(Object{{"tool_calls", Value(Array{Value(std::move(call))})}}); }

}  // namespace

// Each event is converted on its own, with no state kept between calls. The payload is parsed
// before the type is looked at, so malformed JSON is an error even for an event type that would be
// skipped.
Result<std::optional<model::ChatCompletionChunk>> bedrock_stream_event_to_chunk(std::string_view event_type,
                                                                                 std::string_view payload) {
  auto parsed = json::parse(payload);
  if (!parsed) return std::unexpected(LlmError::streaming("Bedrock stream event parse error: " + parsed.error().to_string()));
  const Value& event = *parsed;
  auto string_at = [](const Value* v) { return v ? v->as_string() : nullptr; };

  if (event_type == "messageStart") {
    const std::string* role = string_at(event.find("role"));
    return to_chunk(chunk_object(Value(Object{{"role", Value(role ? *role : "assistant")}}), std::nullopt, std::nullopt));
  }
  if (event_type == "contentBlockStart" || event_type == "contentBlockDelta") {
    // The content block's index serves as the tool-call index, which lets a reader match argument
    // pieces to the call they belong to. With text in block 0 and a tool in block 1, the call has
    // index 1.
    std::uint64_t index = count_of(event.find("contentBlockIndex"));
    if (event_type == "contentBlockStart") {
      const Value* tool = member(event.find("start"), "toolUse");
      // The start of a block that is not a tool use holds nothing to pass on.
      if (tool == nullptr) return std::optional<model::ChatCompletionChunk>();
      const std::string* id = string_at(tool->find("toolUseId"));
      const std::string* name = string_at(tool->find("name"));
      // The id and name are sent once, here, with empty arguments. Later deltas carry only the
      // index and a piece of the arguments, to be appended in order.
      Object call{{"index", Value(index)},
                  {"id", Value(id ? *id : "")},
                  {"type", Value("function")},
                  {"function", Value(Object{{"name", Value(name ? *name : "")}, {"arguments", Value("")}})}};
      return to_chunk(chunk_object(tool_delta(std::move(call)), std::nullopt, std::nullopt));
    }
    // Text is tried first, then tool input; a delta of another shape is logged at debug level and
    // skipped, so it does not break the stream.
    const Value* delta = event.find("delta");
    if (const std::string* text = string_at(member(delta, "text")))
      return to_chunk(chunk_object(Value(Object{{"content", Value(*text)}}), std::nullopt, std::nullopt));
    if (const std::string* input = string_at(member(member(delta, "toolUse"), "input"))) {
      Object call{{"index", Value(index)}, {"function", Value(Object{{"arguments", Value(*input)}})}};
      return to_chunk(chunk_object(tool_delta(std::move(call)), std::nullopt, std::nullopt));
    }
    if (log::enabled(log::Level::Debug, kBedrockLogTarget))
      log::event(log::Level::Debug, kBedrockLogTarget, "Bedrock contentBlockDelta with unrecognized delta shape; skipping",
                 {{"content_block_index", index}});
    return std::optional<model::ChatCompletionChunk>();
  }
  if (event_type == "messageStop") {
    const std::string* stop = string_at(event.find("stopReason"));
    // The empty delta is needed: without one chunk_object makes no choice, and the finish reason
    // would be lost.
    return to_chunk(chunk_object(Value(Object{}), bedrock_finish_reason(stop ? std::string_view(*stop) : "end_turn"),
                                 std::nullopt));
  }
  if (event_type == "metadata") {
    const Value* usage = event.find("usage");
    // Usage travels in a chunk with empty choices, as OpenAI sends it at the end of a stream.
    return to_chunk(chunk_object(std::nullopt, std::nullopt, usage_object(usage && usage->is_object() ? usage : nullptr)));
  }
  return std::optional<model::ChatCompletionChunk>();
}

}  // namespace drova::provider
