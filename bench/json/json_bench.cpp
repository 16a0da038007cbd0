// JSON codec throughput: parsing into a Value, decoding straight from text
// into declared records, decoding from a parsed Value, and writing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.h"
#include "json/json_docs.h"

namespace drova::bench {
namespace {

namespace json = drova::json;

// Chat records shaped like the client's core records.
enum class FinishReason { Stop, Length, ToolCalls, ContentFilter, FunctionCall, Other };
// The unnamed pointer parameter serves only to pick the overload by type, and its value can't be
// read. A json_enum or json_record taking const T* is how each type below is tied to its JSON
// form, so a new type needs its own overload beside it.
constexpr auto json_enum(const FinishReason*) {
  // Each enumerator is paired with its JSON string. The response document uses two of the six:
  // "tool_calls" for choices whose index is divisible by 3 and "stop" for the rest. The stream
  // chunk gives null instead.
  return json::enumeration<FinishReason>({{FinishReason::Stop, "stop"},
                                          {FinishReason::Length, "length"},
                                          {FinishReason::ToolCalls, "tool_calls"},
                                          {FinishReason::ContentFilter, "content_filter"},
                                          {FinishReason::FunctionCall, "function_call"},
                                          {FinishReason::Other, "other"}})
      .core_catch_all(FinishReason::Other);
}
enum class ToolType { Function };
constexpr auto json_enum(const ToolType*) { return json::enumeration<ToolType>({{ToolType::Function, "function"}}); }

// In the response document arguments is itself JSON, escaped inside a string. It stays text here:
// decoding undoes one level of escaping and yields {"city":"Zürich",...} without building a nested
// object.
struct FunctionCall {
  std::string name;
  std::string arguments;
};
constexpr auto json_record(const FunctionCall*) {
  return json::record<FunctionCall>("FunctionCall", json::field(&FunctionCall::name, "name"),
                                    json::field(&FunctionCall::arguments, "arguments"));
}
struct ToolCall {
  std::string id;
  // The member is named call_type but is bound to the JSON key "type" in json_record below, so
  // renaming one does not rename the other.
  ToolType call_type = ToolType::Function;
  FunctionCall function;
};
constexpr auto json_record(const ToolCall*) {
  return json::record<ToolCall>("ToolCall", json::field(&ToolCall::id, "id"), json::field(&ToolCall::call_type, "type"),
                                json::field(&ToolCall::function, "function"));
}
// Every member is optional because the choices differ in what they carry. The generated messages
// give content and a null refusal, and those at index 0, 3, 6 and so on add a one-element
// tool_calls list. They have no name or function_call, and their role key has no member here.
struct AssistantMessage {
  std::optional<std::string> content;
  std::optional<std::string> name;
  // Optional around the vector keeps "no list" distinct from "an empty list".
  std::optional<std::vector<ToolCall>> tool_calls;
  std::optional<std::string> refusal;
  std::optional<FunctionCall> function_call;
};
constexpr auto json_record(const AssistantMessage*) {
  return json::record<AssistantMessage>(
      "AssistantMessage", json::field(&AssistantMessage::content, "content").core_default(),
      json::field(&AssistantMessage::name, "name").core_default(),
      json::field(&AssistantMessage::tool_calls, "tool_calls").core_default(),
      json::field(&AssistantMessage::refusal, "refusal").core_default(),
      json::field(&AssistantMessage::function_call, "function_call").core_default());
}
// The three fields are declared without core_default, and the response document supplies all three
// in every choice. It also writes a logprobs key, which no field claims, so decoding includes
// getting past undeclared input.
struct Choice {
  std::uint32_t index = 0;
  AssistantMessage message;
  std::optional<FinishReason> finish_reason;
};
constexpr auto json_record(const Choice*) {
  return json::record<Choice>("Choice", json::field(&Choice::index, "index"), json::field(&Choice::message, "message"),
                              json::field(&Choice::finish_reason, "finish_reason"));
}
struct PromptTokensDetails {
  std::uint64_t cached_tokens = 0;
  std::uint64_t audio_tokens = 0;
};
constexpr auto json_record(const PromptTokensDetails*) {
  return json::record<PromptTokensDetails>(
      "PromptTokensDetails", json::field(&PromptTokensDetails::cached_tokens, "cached_tokens").core_default(),
      json::field(&PromptTokensDetails::audio_tokens, "audio_tokens").core_default());
}
// The response document fills these with 1234 prompt and 250000 completion tokens, 251234 in
// total, plus a nested prompt_tokens_details. Its completion_tokens_details object has no field
// here, so a whole undeclared object is part of the decoding input.
struct Usage {
  std::uint64_t prompt_tokens = 0;
  std::uint64_t completion_tokens = 0;
  std::uint64_t total_tokens = 0;
  std::optional<PromptTokensDetails> prompt_tokens_details;
};
constexpr auto json_record(const Usage*) {
  return json::record<Usage>("Usage", json::field(&Usage::prompt_tokens, "prompt_tokens").core_default(),
                             json::field(&Usage::completion_tokens, "completion_tokens").core_default(),
                             json::field(&Usage::total_tokens, "total_tokens").core_default(),
                             json::field(&Usage::prompt_tokens_details, "prompt_tokens_details").core_default());
}
// Record for document 0. Nearly all of that document's megabyte sits in choices, so the time
// measured with this type is mostly the cost of strings and of growing the vector, and hardly that
// of the top-level fields.
struct ChatCompletionResponse {
  std::string id;
  std::string object;
  std::uint64_t created = 0;
  std::string model;
  std::vector<Choice> choices;
  std::optional<Usage> usage;
  std::optional<std::string> system_fingerprint;
  std::optional<std::string> service_tier;
};
constexpr auto json_record(const ChatCompletionResponse*) {
  using R = ChatCompletionResponse;
  return json::record<R>("ChatCompletionResponse", json::field(&R::id, "id"), json::field(&R::object, "object"),
                         json::field(&R::created, "created"), json::field(&R::model, "model"),
                         json::field(&R::choices, "choices"), json::field(&R::usage, "usage").core_default(),
                         json::field(&R::system_fingerprint, "system_fingerprint").core_default(),
                         json::field(&R::service_tier, "service_tier").core_default());
}

struct StreamFunctionCall {
  std::optional<std::string> name;
  std::optional<std::string> arguments;
};
constexpr auto json_record(const StreamFunctionCall*) {
  return json::record<StreamFunctionCall>("StreamFunctionCall",
                                          json::field(&StreamFunctionCall::name, "name").core_default(),
                                          json::field(&StreamFunctionCall::arguments, "arguments").core_default());
}
// A partial counterpart of ToolCall: everything except index may be missing, and call_type starts
// unset instead of as Function, so a fragment that omits the type can be told from one that states
// it. The chunk document has no tool calls, so these runs leave the type unpopulated.
struct StreamToolCall {
  std::uint32_t index = 0;
  std::optional<std::string> id;
  std::optional<ToolType> call_type;
  std::optional<StreamFunctionCall> function;
};
constexpr auto json_record(const StreamToolCall*) {
  return json::record<StreamToolCall>("StreamToolCall", json::field(&StreamToolCall::index, "index"),
                                      json::field(&StreamToolCall::id, "id").core_default(),
                                      json::field(&StreamToolCall::call_type, "type").core_default(),
                                      json::field(&StreamToolCall::function, "function").core_default());
}
// The chunk document's delta holds only content, so its decoding covers the case where most
// declared fields are absent.
struct StreamDelta {
  std::optional<std::string> role;
  std::optional<std::string> content;
  std::optional<std::vector<StreamToolCall>> tool_calls;
  std::optional<StreamFunctionCall> function_call;
  std::optional<std::string> refusal;
};
constexpr auto json_record(const StreamDelta*) {
  return json::record<StreamDelta>("StreamDelta", json::field(&StreamDelta::role, "role").core_default(),
                                   json::field(&StreamDelta::content, "content").core_default(),
                                   json::field(&StreamDelta::tool_calls, "tool_calls").core_default(),
                                   json::field(&StreamDelta::function_call, "function_call").core_default(),
                                   json::field(&StreamDelta::refusal, "refusal").core_default());
}
struct StreamChoice {
  std::uint32_t index = 0;
  StreamDelta delta;
  std::optional<FinishReason> finish_reason;
};
constexpr auto json_record(const StreamChoice*) {
  return json::record<StreamChoice>("StreamChoice", json::field(&StreamChoice::index, "index"),
                                    json::field(&StreamChoice::delta, "delta"),
                                    json::field(&StreamChoice::finish_reason, "finish_reason"));
}
// Record for document 1. It has the same top-level keys as ChatCompletionResponse, but its choices
// hold deltas. The chunk text puts system_fingerprint before choices while the record lists it
// after, has usage as null and leaves out service_tier, so decoding meets keys out of declared
// order, null and missing.
struct ChatCompletionChunk {
  std::string id;
  std::string object;
  std::uint64_t created = 0;
  std::string model;
  std::vector<StreamChoice> choices;
  std::optional<Usage> usage;
  std::optional<std::string> system_fingerprint;
  std::optional<std::string> service_tier;
};
constexpr auto json_record(const ChatCompletionChunk*) {
  using R = ChatCompletionChunk;
  return json::record<R>("ChatCompletionChunk", json::field(&R::id, "id"), json::field(&R::object, "object"),
                         json::field(&R::created, "created"), json::field(&R::model, "model"),
                         json::field(&R::choices, "choices"), json::field(&R::usage, "usage").core_default(),
                         json::field(&R::system_fingerprint, "system_fingerprint").core_default(),
                         json::field(&R::service_tier, "service_tier").core_default());
}

// Both texts are built on the first call, whichever one is asked for, and then live until the
// program ends, so the returned reference stays valid. Benchmarks call this before their timed
// loop, which keeps generating the megabyte out of the measurement. Any value other than 0 selects
// the chunk.
const std::string& doc(int which) {
  static const std::string chat = chat_completion_doc();
  static const std::string chunk = stream_chunk_doc();
  return which == 0 ? chat : chunk;
}

// Call this after the loop, when iterations() is the number of passes run. Throughput is based on
// the source text: 1000 passes over a 300-byte text count as 300,000 bytes.
void set_label(benchmark::State& state, int which) {
  state.SetLabel(which == 0 ? "chat_completion" : "stream_chunk");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc(which).size()));
}

void BM_ParseValue(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& text = doc(which);
  for (auto _ : state) {
    auto v = json::parse(text);
    if (!v) state.SkipWithError("parse failed");
    // Keeps the compiler from discarding a result nobody reads. The value is destroyed at the end
    // of each pass, so freeing the tree is part of the measured time.
    benchmark::DoNotOptimize(v);
  }
  set_label(state, which);
}
BENCHMARK(BM_ParseValue)->Arg(0)->Arg(1);

// T can't be deduced and has to fit the document chosen by which; the caller below keeps the two
// paired.
template <class T>
void decode_record(benchmark::State& state, int which) {
  const std::string& text = doc(which);
  for (auto _ : state) {
    auto r = json::decode_text<T>(text, json::Family::Core);
    if (!r) state.SkipWithError(r.error().to_string().c_str());
    benchmark::DoNotOptimize(r);
  }
  set_label(state, which);
}
// Turns the runtime argument into a compile-time record type: 0 decodes the response, anything
// else the chunk.
void BM_DecodeRecordFromText(benchmark::State& state) {
  if (state.range(0) == 0) {
    decode_record<ChatCompletionResponse>(state, 0);
  } else {
    decode_record<ChatCompletionChunk>(state, 1);
  }
}
BENCHMARK(BM_DecodeRecordFromText)->Arg(0)->Arg(1);

// The text is parsed once before the loop, so only the step from Value to record is timed. Bytes
// are still counted from the source text, which makes the rate comparable with decoding document 0
// straight from text.
void BM_DecodeRecordFromValue(benchmark::State& state) {
  const json::Value value = *json::parse(doc(0));
  for (auto _ : state) {
    auto r = json::decode_value<ChatCompletionResponse>(value);
    if (!r) state.SkipWithError(r.error().to_string().c_str());
    benchmark::DoNotOptimize(r);
  }
  set_label(state, 0);
}
BENCHMARK(BM_DecodeRecordFromValue);

void BM_WriteValue(benchmark::State& state) {
  const json::Value value = *json::parse(doc(0));
  std::string out;
  for (auto _ : state) {
    // The string lives outside the loop and clear() leaves its storage in place in practice, so
    // after the first pass the timing shows writing, not repeated buffer growth.
    out.clear();
    json::write(value, out);
    benchmark::DoNotOptimize(out.data());
  }
  // The byte count is the source document's size, not out.size(), so the rate holds per input byte
  // even where the written form has another length.
  set_label(state, 0);
}
BENCHMARK(BM_WriteValue);

}  // namespace
}  // namespace drova::bench
