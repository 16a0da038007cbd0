// A Messages API answer rewritten into a chat completion.
#include <chrono>

#include "core/provider/anthropic.h"

namespace drova::provider {

namespace {

std::uint64_t now_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before the epoch gives 0 instead of wrapping to a huge unsigned number.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// A token count: a non-negative integer, else 0.
std::uint64_t count(const json::Value* usage, std::string_view key) {
  const json::Value* v = usage ? usage->find(key) : nullptr;
  if (v == nullptr || !v->is_integer()) return 0;
  return v->as_u64().value_or(0);
}

}  // namespace

// Reasons not listed, such as "end_turn" and "stop_sequence", count as a normal stop. The returned
// views refer to string literals, so they outlive the argument. The stream's message_delta uses
// the same mapping.
std::string_view anthropic_finish_reason(std::string_view stop_reason) {
  if (stop_reason == "tool_use") return "tool_calls";
  if (stop_reason == "max_tokens") return "length";
  if (stop_reason == "refusal" || stop_reason == "content_filtered") return "content_filter";
  return "stop";
}

json::Array anthropic_extract_tool_calls(const json::Array& blocks) {
  json::Array calls;
  for (const json::Value& block : blocks) {
    const json::Value* type = block.find("type");
    const std::string* kind = type ? type->as_string() : nullptr;
    // Blocks without a string type are skipped like text blocks, so the calls keep the order of
    // the blocks they came from.
    if (kind == nullptr || (*kind != "tool_use" && *kind != "server_tool_use")) continue;
    const json::Value* id = block.find("id");
    const json::Value* name = block.find("name");
    const json::Value* input = block.find("input");
    json::Object function;
    function.emplace("name", name ? *name : json::Value(""));
    // Chat completions carry arguments as JSON text, not as an object: an input of {"x": 1}
    // becomes a string holding that JSON. A missing input becomes "{}", so the string still
    // parses.
    function.emplace("arguments", input ? json::to_string(*input) : std::string("{}"));
    json::Object call;
    call.emplace("id", id ? *id : json::Value(""));
    call.emplace("type", "function");
    call.emplace("function", std::move(function));
    calls.push_back(std::move(call));
  }
  return calls;
}

Result<void> anthropic_transform_response(json::Value& body) {
  // Only a Messages answer carries "stop_reason"; anything else (an error
  // object, an answer already in chat form) is decoded as it is.
  if (!body.is_object() || body.find("stop_reason") == nullptr) return {};
  // These pointers, like the later ones, look into the body, which is why the answer is built in a
  // separate object and assigned only at the end.
  const json::Value* id = body.find("id");
  const json::Value* model = body.find("model");

  // Stays unset when "content" is not an array, which makes the message content null. Otherwise
  // the text blocks are joined without a separator, and an answer with neither text nor tools gets
  // an empty string.
  std::optional<std::string> text;
  json::Array tool_calls;
  if (const json::Value* content = body.find("content"); content && content->is_array()) {
    std::string joined;
    for (const json::Value& block : *content->as_array()) {
      const json::Value* type = block.find("type");
      const json::Value* block_text = block.find("text");
      if (type && type->is_string() && *type->as_string() == "text" && block_text && block_text->is_string())
        joined += *block_text->as_string();
    }
    tool_calls = anthropic_extract_tool_calls(*content->as_array());
    // A tool-only answer has no text rather than an empty one.
    if (tool_calls.empty() || !joined.empty()) text = std::move(joined);
  }

  const json::Value* stop = body.find("stop_reason");
  // The key is known to exist, but its value may be null or another type; that is read as
  // "end_turn" and so reported as "stop".
  std::string_view stop_reason = stop->is_string() ? std::string_view(*stop->as_string()) : "end_turn";
  std::string_view finish = anthropic_finish_reason(stop_reason);

  const json::Value* usage = body.find("usage");
  // The API counts cached input apart from "input_tokens", so the three are added. With 10 fresh,
  // 20 written to the cache and 70 read from it, the prompt is 100; with 5 output tokens the total
  // is 105.
  std::uint64_t prompt = count(usage, "input_tokens") + count(usage, "cache_creation_input_tokens") +
                         count(usage, "cache_read_input_tokens");
  std::uint64_t completion = count(usage, "output_tokens");

  json::Object message;
  message.emplace("role", "assistant");
  message.emplace("content", text ? json::Value(std::move(*text)) : json::Value());
  if (!tool_calls.empty()) message.emplace("tool_calls", std::move(tool_calls));

  json::Object choice;
  choice.emplace("index", 0);
  choice.emplace("message", std::move(message));
  choice.emplace("finish_reason", std::string(finish));

  json::Object usage_out;
  usage_out.emplace("prompt_tokens", prompt);
  usage_out.emplace("completion_tokens", completion);
  usage_out.emplace("total_tokens", prompt + completion);

  json::Object out;
  out.emplace("id", id ? *id : json::Value(""));
  out.emplace("object", "chat.completion");
  out.emplace("created", now_seconds());
  out.emplace("model", model ? *model : json::Value(""));
  out.emplace("choices", json::Array{std::move(choice)});
  out.emplace("usage", std::move(usage_out));
  // Replaces the whole body, so the values taken from it above must have been copied by now.
  // Nothing after this may use `id`, `model`, `stop` or `usage`.
  body = std::move(out);
  return {};
}

}  // namespace drova::provider
