/*
 * Supplies the headers, model matching and shared instance of the Anthropic provider, and forwards
 * body and stream translation to free functions. The beta header is worked out from the request
 * body on each call by looking for thinking, tool types, cache markers and document blocks. It
 * describes the translated body, so transform_request has to come before request_headers.
 */
#include "core/provider/anthropic.h"

#include <array>
#include <vector>

#include "core/provider/model_match.h"

namespace drova::provider {

namespace {

// Gives null both for a missing key and for a member that is not a string, so one test covers
// both.
const std::string* string_member(const json::Value& value, std::string_view key) {
  const json::Value* member = value.find(key);
  return member ? member->as_string() : nullptr;
}

// Matches the dated type exactly. An empty result means the tool needs no beta name. The views
// point at string literals, so they may outlive the body.
std::string_view beta_of_tool_type(std::string_view type) {
  if (type == "computer_use_20250124" || type == "computer_20241022") return "computer-use-2025-01-24";
  if (type == "code_execution_20250522") return "code-execution-2025-05-22";
  if (type == "web_search_20250305") return "web-search-2025-03-05";
  return {};
}

// Searches only the direct blocks of each message's content array, unlike has_cache_control, which
// descends to any depth. String content is passed over.
bool has_document_block(const json::Value& body) {
  const json::Value* messages = body.find("messages");
  if (!messages || !messages->is_array()) return false;
  for (const json::Value& message : *messages->as_array()) {
    const json::Value* content = message.find("content");
    if (!content || !content->is_array()) continue;
    for (const json::Value& block : *content->as_array()) {
      const std::string* type = string_member(block, "type");
      if (type && *type == "document") return true;
    }
  }
  return false;
}

}  // namespace

std::optional<Header> AnthropicProvider::auth_header(std::string_view key) const {
  return Header{"x-api-key", std::string(key)};
}

const HeaderList& AnthropicProvider::static_headers() const {
  static const HeaderList kHeaders = {{"anthropic-version", "2023-06-01"}};
  return kHeaders;
}

HeaderList AnthropicProvider::request_headers(const json::Value& body) const {
  std::string value = anthropic_beta_value(body);
  // With no beta in use the header is left out rather than sent blank.
  if (value.empty()) return {};
  return {{"anthropic-beta", std::move(value)}};
}

bool AnthropicProvider::matches_model(std::string_view model) const {
  return model.starts_with("claude-") || model.starts_with("anthropic/");
}

std::string_view AnthropicProvider::strip_model_prefix(std::string_view model) const {
  return strip_fixed_prefix(model, "anthropic/");
}

Result<void> AnthropicProvider::transform_request(json::Value& body) const { return anthropic_transform_request(body); }

Result<void> AnthropicProvider::transform_response(json::Value& body) const {
  return anthropic_transform_response(body);
}

Result<std::optional<model::ChatCompletionChunk>> AnthropicProvider::parse_stream_event(std::string_view data) const {
  return anthropic_parse_stream_event(data);
}

ProviderPtr anthropic_provider() {
  // The static is initialised once even when threads race here; later calls copy the same pointer.
  static const ProviderPtr kShared = std::make_shared<const AnthropicProvider>();
  return kShared;
}

// Depth-first search that stops at the first hit. The key alone decides, whatever value it holds.
bool has_cache_control(const json::Value& value) {
  if (const json::Object* object = value.as_object()) {
    if (object->contains("cache_control")) return true;
    for (const auto& [key, member] : *object)
      if (has_cache_control(member)) return true;
    return false;
  }
  if (const json::Array* array = value.as_array()) {
    for (const json::Value& entry : *array)
      if (has_cache_control(entry)) return true;
  }
  return false;
}

std::string anthropic_beta_value(const json::Value& body) {
  // Fixed order: thinking, the tool betas in order of first use, caching, PDFs.
  std::vector<std::string_view> names;
  // Keeps first-use order and drops repeats: computer_20241022 and computer_use_20250124 in one
  // request add a single name.
  auto add = [&names](std::string_view name) {
    for (std::string_view n : names)
      if (n == name) return;
    names.push_back(name);
  };
  if (body.is_object()) {
    // Presence is enough: {"type": "disabled"} adds the name too.
    if (body.find("thinking")) add("thinking-2025-04-14");
    if (const json::Value* tools = body.find("tools"); tools && tools->is_array()) {
      for (const json::Value& tool : *tools->as_array()) {
        const std::string* type = string_member(tool, "type");
        if (!type) continue;
        if (std::string_view beta = beta_of_tool_type(*type); !beta.empty()) add(beta);
      }
    }
  }
  if (has_cache_control(body)) add("prompt-caching-2024-07-31");
  if (has_document_block(body)) add("pdfs-2024-09-25");
  std::string out;
  // Thinking plus a web search tool gives "thinking-2025-04-14,web-search-2025-03-05".
  for (std::string_view name : names) {
    if (!out.empty()) out += ',';
    out += name;
  }
  return out;
}

}  // namespace drova::provider
