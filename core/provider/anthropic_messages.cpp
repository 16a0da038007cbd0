// OpenAI conversation messages in the Messages API's block form.
#include <utility>

#include "core/log/log.h"
#include "core/provider/anthropic.h"
#include "core/provider/data_url.h"

namespace drova::provider {

namespace {

constexpr std::string_view kLogTarget = "drova_llm::provider::anthropic";

// Returns null unless the member exists and is a string, which lets callers treat a wrong type
// like an absent key.
const std::string* string_at(const json::Value& value, std::string_view key) {
  const json::Value* member = value.find(key);
  return member ? member->as_string() : nullptr;
}

// Like string_at, but follows a JSON Pointer path such as "/function/name"; a missing target also
// gives null.
const std::string* string_pointer(const json::Value& value, std::string_view pointer) {
  const json::Value* target = value.pointer(pointer);
  return target ? target->as_string() : nullptr;
}

// Turns absence into "", so a block keeps its expected keys even when the message lacks the value.
std::string string_or_empty(const std::string* s) { return s ? *s : std::string(); }

json::Value text_block(std::string text) {
  json::Object block;
  block.emplace("type", "text");
  block.emplace("text", std::move(text));
  return block;
}

// Copies the message's or part's "cache_control", whatever its value, onto `block`.
void carry_cache_control(const json::Value& from, json::Value& block) {
  // Blocks are built from scratch, so a marker not copied here would be lost. Without a marker no
  // key is added.
  if (const json::Value* cache = from.find("cache_control")) block["cache_control"] = *cache;
}

json::Value turn(std::string_view role, json::Array blocks) {
  json::Object out;
  out.emplace("role", std::string(role));
  out.emplace("content", std::move(blocks));
  return out;
}

// Builds one text block from string content, or converts an array part by part, leaving out parts
// that yield nothing. A message-level cache marker is applied last and so replaces one that the
// final part brought along.
json::Value convert_user(const json::Value& message) {
  json::Array blocks;
  const json::Value* content = message.find("content");
  if (content == nullptr) {
  } else if (const std::string* text = content->as_string()) {
    blocks.push_back(text_block(*text));
  } else if (const json::Array* parts = content->as_array()) {
    for (const json::Value& part : *parts)
      if (std::optional<json::Value> block = anthropic_convert_user_content(part)) blocks.push_back(std::move(*block));
  } else {
    // Content that is neither string nor array is sent as its JSON text, so the number 42 becomes
    // "42".
    blocks.push_back(text_block(json::to_string(*content)));
  }
  // The message's marker ends the cached prefix at its last block.
  if (!blocks.empty()) carry_cache_control(message, blocks.back());
  return turn("user", std::move(blocks));
}

json::Value tool_result_block(std::string tool_use_id, json::Array content) {
  json::Object block;
  block.emplace("type", "tool_result");
  // Tool and function results both pass through here, so this one call cleans the ids of both.
  block.emplace("tool_use_id", sanitize_tool_call_id(std::move(tool_use_id)));
  block.emplace("content", std::move(content));
  return block;
}

// A tool's answer travels as a user turn holding a single tool_result block, with the cache marker
// on that outer block rather than on the content inside it.
json::Value convert_tool(const json::Value& message) {
  json::Array content;
  const json::Value* given = message.find("content");
  if (given != nullptr && given->is_string()) {
    content.push_back(text_block(*given->as_string()));
  } else if (given != nullptr && given->is_array()) {
    // Each element yields exactly one block, in order. Anything but an image is reduced to its
    // "text" string, or to "" when it has none.
    for (const json::Value& element : *given->as_array()) {
      const std::string* type = string_at(element, "type");
      if (type && *type == "image_url") {
        const std::string* url = string_pointer(element, "/image_url/url");
        content.push_back(anthropic_image_block(url ? std::string_view(*url) : std::string_view()));
      } else {
        content.push_back(text_block(string_or_empty(string_at(element, "text"))));
      }
    }
  } else {
    // Missing or other content still gives one empty text block, so the result has a content
    // entry.
    content.push_back(text_block(std::string()));
  }
  json::Value block = tool_result_block(string_or_empty(string_at(message, "tool_call_id")), std::move(content));
  carry_cache_control(message, block);
  return turn("user", json::Array{std::move(block)});
}

// The function's `name` stands in for the call id and is cleaned in the same way: "get.weather"
// goes out as "get_weather". Content that is not a string becomes empty text.
json::Value convert_function(const json::Value& message) {
  json::Array content{text_block(string_or_empty(string_at(message, "content")))};
  return turn("user",
              json::Array{tool_result_block(string_or_empty(string_at(message, "name")), std::move(content))});
}

json::Value tool_use_block(const json::Value& call) {
  json::Object block;
  block.emplace("type", "tool_use");
  // The id goes out as the model gave it; only tool results' ids are cleaned.
  block.emplace("id", string_or_empty(string_at(call, "id")));
  block.emplace("name", string_or_empty(string_pointer(call, "/function/name")));
  const std::string* arguments = string_pointer(call, "/function/arguments");
  // Arguments arrive as JSON text, while `input` holds a value: the string "{\"n\":1}" becomes the
  // object {"n":1}. Absent arguments, and text that does not parse, end as an empty object, so one
  // bad call does not fail the whole request.
  auto input = json::parse(arguments ? std::string_view(*arguments) : std::string_view("{}"));
  block.emplace("input", input ? std::move(*input) : json::Value(json::Object{}));
  return block;
}

json::Value convert_assistant(const json::Value& message) {
  json::Array blocks;
  // Text comes before the tool calls. Empty text is skipped here, so a turn made up only of calls
  // carries no blank block.
  if (const std::string* text = string_at(message, "content"); text && !text->empty()) {
    json::Value block = text_block(*text);
    carry_cache_control(message, block);
    blocks.push_back(std::move(block));
  }
  if (const json::Value* calls = message.find("tool_calls"); calls && calls->is_array())
    for (const json::Value& call : *calls->as_array()) blocks.push_back(tool_use_block(call));
  // The API refuses an assistant turn without content.
  if (blocks.empty()) blocks.push_back(text_block(std::string()));
  return turn("assistant", std::move(blocks));
}

json::Value base64_source(std::string_view media_type, std::string_view data) {
  json::Object source;
  source.emplace("type", "base64");
  source.emplace("media_type", std::string(media_type));
  source.emplace("data", std::string(data));
  return source;
}

}  // namespace

// The converters only read the message and build a new value. A message without a string role, or
// with a role not listed here such as "system", is moved back out unchanged.
json::Value anthropic_convert_messages(json::Value message) {
  const std::string* role = string_at(message, "role");
  if (role == nullptr) return message;
  if (*role == "user") return convert_user(message);
  if (*role == "assistant") return convert_assistant(message);
  if (*role == "tool") return convert_tool(message);
  if (*role == "function") return convert_function(message);
  return message;
}

std::optional<json::Value> anthropic_convert_user_content(const json::Value& part) {
  const std::string* type = string_at(part, "type");
  // An empty result tells convert_user to leave the part out; it is not an error.
  if (type == nullptr) return std::nullopt;
  json::Value block;
  if (*type == "text") {
    block = text_block(string_or_empty(string_at(part, "text")));
  } else if (*type == "image_url") {
    const std::string* url = string_pointer(part, "/image_url/url");
    if (url == nullptr) return std::nullopt;
    block = anthropic_image_block(*url);
  } else if (*type == "document") {
    const std::string* data = string_pointer(part, "/document/data");
    if (data == nullptr) return std::nullopt;
    const std::string* media_type = string_pointer(part, "/document/media_type");
    json::Object document;
    document.emplace("type", "document");
    // The data is copied as given, without decoding or checking it. When no media type string is
    // present, PDF is assumed.
    document.emplace("source", base64_source(media_type ? std::string_view(*media_type) : "application/pdf", *data));
    block = std::move(document);
  } else {
    log::event(log::Level::Warn, kLogTarget, "unrecognized user content part type; falling back to text",
               {{"part_type", *type}});
    // Here {"type": "note", "text": "hi"} becomes a text block, while a part with missing or empty
    // text is dropped.
    const std::string* text = string_at(part, "text");
    if (text == nullptr || text->empty()) return std::nullopt;
    return text_block(*text);
  }
  carry_cache_control(part, block);
  return block;
}

json::Value anthropic_image_block(std::string_view url) {
  json::Object block;
  block.emplace("type", "image");
  std::size_t comma = url.find(',');
  // Both tests are needed: an ordinary URL may contain a comma, and a "data:" URL without one has
  // no payload to split off.
  if (url.size() >= 5 && url.starts_with("data:") && comma != std::string_view::npos) {
    // For "data:image/png;base64,AAAA" the split is at the first comma: "data:image/png;base64"
    // goes through the two helpers to give the media type, and "AAAA" is the data.
    std::string_view media_type = trim_base64_suffix(strip_data_url_prefix(url.substr(0, comma)));
    block.emplace("source", base64_source(media_type, url.substr(comma + 1)));
  } else {
    json::Object source;
    source.emplace("type", "url");
    source.emplace("url", std::string(url));
    block.emplace("source", std::move(source));
  }
  return block;
}

std::string sanitize_tool_call_id(std::string id) {
  auto allowed = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  };
  // This first pass only looks, so an id that is already valid returns without building a second
  // string.
  bool clean = true;
  for (unsigned char c : id)
    if (!allowed(c)) {
      clean = false;
      break;
    }
  if (clean) return id;
  // One '_' per character: a UTF-8 sequence counts once, a stray byte alone.
  std::string out;
  // A replaced run of one or more bytes shrinks to one '_', so the output never outgrows the input
  // and one reservation is enough.
  out.reserve(id.size());
  for (std::size_t i = 0; i < id.size();) {
    auto c = static_cast<unsigned char>(id[i]);
    if (allowed(c)) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The lead byte gives the expected sequence length: 0xC3 means 2, 0xE2 means 3, 0xF0 means 4.
    // A stray continuation byte such as 0x80 counts as 1.
    std::size_t length = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // Bytes from 0xF8 up also pass the 0xE0 test above and would get 3; they start no UTF-8
    // sequence, so they count alone.
    if (c >= 0xF8) length = 1;
    // Only continuation bytes are consumed, up to the expected length and the end of the string. A
    // cut-off sequence therefore does not swallow its neighbour: 0xE2 followed by 'a' gives "_a".
    std::size_t j = i + 1;
    while (j < id.size() && j < i + length && (static_cast<unsigned char>(id[j]) & 0xC0) == 0x80) ++j;
    out += '_';
    // `j` is at least i + 1, so the loop always advances. As a whole, "call é.1" becomes
    // "call___1".
    i = j;
  }
  return out;
}

}  // namespace drova::provider
