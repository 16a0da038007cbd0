// An OpenAI chat request body rewritten into a Messages API body.
#include <array>
#include <utility>

#include "core/provider/anthropic.h"

namespace drova::provider {

namespace {

json::Value text_block(std::string text) {
  json::Object block;
  block.emplace("type", "text");
  block.emplace("text", std::move(text));
  return block;
}

// Removes `key` from `object` and hands back its value, if it was there.
std::optional<json::Value> take(json::Object& object, std::string_view key) {
  // The lookup hands out the value by move, so it must leave the map before the erase destroys it.
  // An absent key gives nullopt, while a key present with null gives a null value; translate_stop
  // and translate_tool_choice treat the two differently.
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  json::Value out = std::move(it->second);
  object.erase(it);
  return out;
}

// The view points into the message's own string, so it must not outlive the message or a change to
// its role. A missing or non-string role reads as empty, which makes two such messages count as
// the same role in merge_turns.
std::string_view role_of(const json::Value& message) {
  const json::Value* role = message.find("role");
  const std::string* text = role ? role->as_string() : nullptr;
  return text ? std::string_view(*text) : std::string_view();
}

// System and developer messages leave `messages` as system blocks.
json::Array extract_system(json::Array& messages) {
  json::Array blocks;
  json::Array rest;
  rest.reserve(messages.size());
  for (json::Value& message : messages) {
    std::string_view role = message.is_object() ? role_of(message) : std::string_view();
    // Other messages keep their relative order in `rest`, and an entry that is not an object lands
    // there too, because its role reads as empty.
    if (role != "system" && role != "developer") {
      rest.push_back(std::move(message));
      continue;
    }
    const json::Value* content = message.find("content");
    // A system message without content vanishes: it joins neither the blocks nor the remaining
    // messages.
    if (content == nullptr) continue;
    if (const std::string* text = content->as_string()) {
      if (text->empty()) continue;
      json::Value block = text_block(*text);
      // String content has no block of its own to carry a cache marker, so the one on the message
      // moves onto the new block.
      if (const json::Value* cache = message.find("cache_control")) block["cache_control"] = *cache;
      blocks.push_back(std::move(block));
    } else if (const json::Array* parts = content->as_array()) {
      for (const json::Value& part : *parts) blocks.push_back(part);
    }
  }
  messages = std::move(rest);
  return blocks;
}

// The blocks of a message's "content" as a merge sees them.
json::Array content_blocks(json::Value* content) {
  // The content is moved out, leaving the source hollow, so a caller must discard or overwrite it
  // afterwards. No content gives no blocks, and a value that is neither string nor array becomes
  // its JSON text: 5 turns into a text block "5".
  if (content == nullptr) return {};
  if (std::string* text = content->as_string()) return {text_block(std::move(*text))};
  if (json::Array* blocks = content->as_array()) return std::move(*blocks);
  return {text_block(json::to_string(*content))};
}

// Consecutive turns of one role become one turn: the API wants the roles to
// alternate, and tool results must share the user turn that follows them.
json::Array merge_turns(json::Array converted) {
  // Each message is compared with the last entry already written, so a run of any length collapses
  // into one. Roles user, assistant, user, user give three entries, the third holding the blocks
  // of both final messages in order.
  json::Array out;
  out.reserve(converted.size());
  for (json::Value& message : converted) {
    // A last entry that is not an object has nowhere to put content; the
    // entry is kept apart rather than lost.
    if (out.empty() || !out.back().is_object() || role_of(out.back()) != role_of(message)) {
      out.push_back(std::move(message));
      continue;
    }
    json::Array blocks = content_blocks(message.find("content"));
    json::Value& last = out.back();
    json::Value* content = last.find("content");
    if (content != nullptr && content->is_array()) {
      json::Array& into = *content->as_array();
      for (json::Value& b : blocks) into.push_back(std::move(b));
    } else {
      // The earlier content, perhaps a plain string, is turned into blocks first so that it stays
      // ahead of the new ones. From then on the entry holds an array, and a further turn of the
      // same role is appended in place above.
      json::Array into = content_blocks(content);
      for (json::Value& b : blocks) into.push_back(std::move(b));
      last["content"] = std::move(into);
    }
  }
  return out;
}

// The old key goes away whatever its type. A string "END" becomes the list ["END"], an array
// passes through unchanged, and anything else, null included, becomes an empty list.
void translate_stop(json::Object& body) {
  std::optional<json::Value> stop = take(body, "stop");
  if (!stop) return;
  if (stop->is_string()) {
    body["stop_sequences"] = json::Array{std::move(*stop)};
  } else if (stop->is_array()) {
    body["stop_sequences"] = std::move(*stop);
  } else {
    body["stop_sequences"] = json::Array{};
  }
}

json::Value typed(std::string_view type) {
  json::Object out;
  out.emplace("type", std::string(type));
  return out;
}

// Modes map as "required" to "any" and every other string except "none" to "auto". With "none"
// both the choice and the tools are gone, so translate_tools then finds nothing to convert.
void translate_tool_choice(json::Object& body) {
  std::optional<json::Value> choice = take(body, "tool_choice");
  if (!choice) return;
  if (const std::string* mode = choice->as_string()) {
    if (*mode == "none") {
      // The API has no "none"; offering no tools is its equivalent.
      body.erase("tools");
      return;
    }
    body["tool_choice"] = typed(*mode == "required" ? "any" : "auto");
    return;
  }
  // A named function is flattened: {"function": {"name": "f"}} becomes {"type": "tool", "name":
  // "f"}. A null choice, or an object without a string name, falls through to "auto".
  const json::Value* name = choice->pointer("/function/name");
  if (choice->is_object() && name && name->is_string()) {
    json::Value out = typed("tool");
    out["name"] = *name;
    body["tool_choice"] = std::move(out);
    return;
  }
  body["tool_choice"] = typed("auto");
}

// The match is exact, date suffix included. A tool type not listed here is rebuilt by
// function_tool, which keeps only the keys it knows, so a further server tool has to be added to
// the array to pass through intact.
bool is_server_tool(const json::Value& tool) {
  static constexpr std::array<std::string_view, 4> kTypes = {"web_search_20250305", "code_execution_20250522",
                                                             "computer_20241022", "computer_use_20250124"};
  const json::Value* type = tool.find("type");
  const std::string* text = type ? type->as_string() : nullptr;
  if (text == nullptr) return false;
  for (std::string_view t : kTypes)
    if (*text == t) return true;
  return false;
}

json::Value function_tool(const json::Value& tool) {
  const json::Value* function = tool.find("function");
  // A "function" that is not an object is treated as absent, so the lookups below need only one
  // null test and the result still gets a name and a schema.
  if (function && !function->is_object()) function = nullptr;
  json::Object out;
  const json::Value* name = function ? function->find("name") : nullptr;
  out.emplace("name", name ? *name : json::Value(""));
  if (const json::Value* description = function ? function->find("description") : nullptr)
    out.emplace("description", *description);
  json::Value schema;
  if (const json::Value* parameters = function ? function->find("parameters") : nullptr) {
    schema = *parameters;
    // An explicit null gives a bare object schema, while absent parameters also get an empty
    // "properties".
    if (schema.is_null()) {
      schema = typed("object");
    } else if (schema.is_object()) {
      const json::Value* type = schema.find("type");
      // The top level is forced to "object" even when another type was given; the other schema
      // keys stay as they were. For example, {"properties": {}} gains the type and keeps its
      // properties.
      if (!type || !type->is_string() || *type->as_string() != "object") schema["type"] = "object";
    }
  } else {
    schema = typed("object");
    schema["properties"] = json::Object{};
  }
  out.emplace("input_schema", std::move(schema));
  // A cache marker on the tool itself wins over one inside its function.
  if (const json::Value* cache = tool.find("cache_control")) {
    out.emplace("cache_control", *cache);
  } else if (const json::Value* inner = function ? function->find("cache_control") : nullptr) {
    out.emplace("cache_control", *inner);
  }
  return out;
}

void translate_tools(json::Object& body) {
  std::optional<json::Value> tools = take(body, "tools");
  // take has already removed the key, so a "tools" value that is not an array is dropped here
  // rather than forwarded.
  if (!tools || !tools->is_array()) return;
  json::Array out;
  out.reserve(tools->as_array()->size());
  for (json::Value& tool : *tools->as_array()) {
    if (is_server_tool(tool)) {
      out.push_back(std::move(tool));
    } else {
      out.push_back(function_tool(tool));
    }
  }
  body["tools"] = std::move(out);
}

// Any effort other than "low" or "high", including "medium" and unknown words, gets the middle
// budget.
std::uint64_t thinking_budget(std::string_view effort) {
  if (effort == "low") return 1024;
  if (effort == "high") return 16384;
  return 4096;
}

void translate_reasoning(json::Object& body) {
  std::optional<json::Value> effort_value = take(body, "reasoning_effort");
  std::string effort;
  if (effort_value && effort_value->is_string()) {
    effort = *effort_value->as_string();
  } else if (auto extra = body.find("extra_body"); extra != body.end()) {
    const json::Value* nested = extra->second.pointer("/reasoning_effort");
    if (!nested || !nested->is_string()) return;
    effort = *nested->as_string();
  } else {
    return;
  }
  std::uint64_t budget = thinking_budget(effort);
  json::Value thinking = typed("enabled");
  thinking["budget_tokens"] = budget;
  body["thinking"] = std::move(thinking);
  // The API wants room for the answer beyond the thinking budget.
  json::Value& max_tokens = body["max_tokens"];
  std::optional<std::uint64_t> current = max_tokens.as_u64();
  // The limit is only ever raised. With "low" the budget is 1024, so a max_tokens of 1000 becomes
  // 1025 and 4096 stays; with "high" the default of 4096 becomes 16385. A limit that is not an
  // unsigned integer is replaced as well.
  if (!current || *current < budget + 1) max_tokens = budget + 1;
}

void append_indent(std::string& out, std::size_t depth) { out.append(depth * 2, ' '); }

// Indented JSON text: two spaces per level, one member or element per line.
void write_indented(const json::Value& value, std::string& out, std::size_t depth) {
  if (const json::Object* object = value.as_object()) {
    if (object->empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    std::size_t i = 0;
    for (const auto& [key, member] : *object) {
      append_indent(out, depth + 1);
      json::append_quoted(out, key);
      out += ": ";
      write_indented(member, out, depth + 1);
      // The counter exists because iterating the object gives no position; it keeps the comma off
      // the last member.
      if (++i < object->size()) out += ',';
      out += '\n';
    }
    append_indent(out, depth);
    out += '}';
    return;
  }
  if (const json::Array* array = value.as_array()) {
    if (array->empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < array->size(); ++i) {
      append_indent(out, depth + 1);
      write_indented((*array)[i], out, depth + 1);
      if (i + 1 < array->size()) out += ',';
      out += '\n';
    }
    append_indent(out, depth);
    out += ']';
    return;
  }
  json::write(value, out);
}

// Returns nullopt when the format asks for no JSON, such as type "text", or when "json_schema" has
// no spec. A missing schema name becomes "output" and a missing schema is shown as {}.
std::optional<std::string> json_mode_instruction(const json::Value& format) {
  const json::Value* type = format.find("type");
  const std::string* kind = type ? type->as_string() : nullptr;
  if (kind == nullptr) return std::nullopt;
  if (*kind == "json_object") return "Respond with valid JSON only. Do not include any text outside the JSON object.";
  if (*kind != "json_schema") return std::nullopt;
  const json::Value* spec = format.find("json_schema");
  if (spec == nullptr) return std::nullopt;
  const json::Value* name = spec->find("name");
  const json::Value* schema = spec->find("schema");
  std::string out = "Respond with valid JSON matching the following schema named '";
  out += name && name->is_string() ? *name->as_string() : std::string("output");
  out += "':\n```json\n";
  write_indented(schema ? *schema : json::Value(json::Object{}), out, 0);
  out += "\n```\nDo not include any text outside the JSON object.";
  return out;
}

void translate_response_format(json::Object& body) {
  std::optional<json::Value> format = take(body, "response_format");
  if (!format) return;
  std::optional<std::string> instruction = json_mode_instruction(*format);
  if (!instruction) return;
  json::Value block = text_block(std::move(*instruction));
  // The instruction goes ahead of the caller's own system blocks, so this step must follow the one
  // that stores the result of extract_system; otherwise that assignment would overwrite it.
  auto system = body.find("system");
  if (system != body.end() && system->second.is_array()) {
    json::Array& blocks = *system->second.as_array();
    blocks.insert(blocks.begin(), std::move(block));
  } else {
    body["system"] = json::Array{std::move(block)};
  }
}

}  // namespace

Result<void> anthropic_transform_request(json::Value& body) {
  json::Object* object = body.as_object();
  // The default iterator stands in when the body is not an object. The test below checks the null
  // pointer first, so that iterator is never compared, and on failure the body is left untouched.
  auto messages_it = object ? object->find("messages") : json::Object::iterator();
  if (object == nullptr || messages_it == object->end() || !messages_it->second.is_array() ||
      messages_it->second.as_array()->empty())
    return std::unexpected(LlmError::bad_request("messages array must not be empty", 400));
  json::Object& out = *object;
  json::Array messages = std::move(*messages_it->second.as_array());
  out.erase(messages_it);

  // System messages leave before conversion, and merging comes last because it compares the roles
  // that conversion produced.
  json::Array system = extract_system(messages);
  if (!system.empty()) out["system"] = std::move(system);
  for (json::Value& message : messages) message = anthropic_convert_messages(std::move(message));
  out["messages"] = merge_turns(std::move(messages));

  if (!out.contains("max_tokens")) {
    auto it = out.find("max_completion_tokens");
    // The value is copied before "max_completion_tokens" is erased, and an existing "max_tokens"
    // takes precedence over it. The limit must be settled before translate_reasoning, which may
    // raise it.
    out["max_tokens"] = it != out.end() ? it->second : json::Value(std::uint64_t{4096});
  }
  out.erase("max_completion_tokens");

  translate_stop(out);
  translate_tool_choice(out);
  translate_tools(out);
  translate_reasoning(out);
  translate_response_format(out);
  // These keys are not forwarded. The loop runs after the translators because translate_reasoning
  // still reads "extra_body".
  for (std::string_view key : {"n", "presence_penalty", "frequency_penalty", "logit_bias", "stream_options",
                               "parallel_tool_calls", "service_tier", "user", "reasoning_effort", "extra_body"}) {
    if (auto it = out.find(key); it != out.end()) out.erase(it);
  }
  return {};
}

}  // namespace drova::provider
