// OpenAI chat body -> Bedrock Converse body.
#include <string>

#include "core/provider/bedrock.h"

namespace drova::provider {

namespace {

using json::Array;
using json::Object;
using json::Value;

// Null covers both an absent key and a member that is not a string, so callers need one test. The
// pointer refers into `v` and is good only while `v` is left unchanged.
const std::string* string_at(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m ? m->as_string() : nullptr;
}

// Accepts null, so the result of a lookup can be passed straight in. The fallback replaces a
// missing or non-string value, but not an empty string.
std::string string_or(const Value* v, std::string_view fallback = {}) {
  const std::string* s = v ? v->as_string() : nullptr;
  return s ? *s : std::string(fallback);
}

Value copy_or_null(const Value* v) { return v ? *v : Value(); }

Value text_block(std::string text) { return Value(Object{{"text", Value(std::move(text))}}); }

// "image/png" -> "png"; the part after the first '/' up to a second one, or
// `fallback` when there is no '/'.
std::string format_of(std::string_view media_type, std::string_view fallback) {
  // "image/png/x" gives "png" and "png" alone gives the fallback. Without a second '/', find
  // returns npos and substr takes the whole rest.
  std::size_t slash = media_type.find('/');
  if (slash == std::string_view::npos) return std::string(fallback);
  std::string_view rest = media_type.substr(slash + 1);
  return std::string(rest.substr(0, rest.find('/')));
}

// Requires a URL that begins with "data:", which the caller tests; the fixed offset below depends
// on it.
Value image_block(std::string_view url) {
  std::string_view rest = url.substr(5);  // after "data:"
  // For "data:image/png;base64,QUJD" the rest is "image/png;base64,QUJD", the ';' is at 9, the
  // media type is "image/png" and the payload "QUJD".
  std::size_t semi = rest.find(';');
  std::string_view media_type = rest.substr(0, semi);
  std::string_view payload;
  if (semi != std::string_view::npos) {
    std::string_view after = rest.substr(semi + 1);
    // The payload is passed on as base64 text, not decoded. It stays empty unless "base64,"
    // directly follows the first ';'.
    if (after.starts_with("base64,")) payload = after.substr(7);
  }
  Object source{{"bytes", Value(payload)}};
  Object image{{"format", Value(format_of(media_type, "jpeg"))}, {"source", Value(std::move(source))}};
  return Value(Object{{"image", Value(std::move(image))}});
}

// OpenAI holds the arguments as a string of JSON, Converse as a JSON value, so the string is
// parsed here. Missing, non-string or unparsable arguments leave the empty object as input.
Value tool_use_block(const Value& call) {
  Value input = Value(Object{});
  if (const Value* args = call.pointer("/function/arguments"); args && args->as_string()) {
    if (auto parsed = json::parse(*args->as_string())) input = std::move(*parsed);
  }
  Object tool_use{{"toolUseId", copy_or_null(call.find("id"))},
                  {"name", copy_or_null(call.pointer("/function/name"))},
                  {"input", std::move(input)}};
  return Value(Object{{"toolUse", Value(std::move(tool_use))}});
}

Value converse_message(std::string_view role, Array content) {
  return Value(Object{{"role", Value(role)}, {"content", Value(std::move(content))}});
}

// Pretty-prints with two spaces per level. The caller has already placed the output where the
// value starts; `depth` is the level its closing bracket returns to. {"type":"object"} at depth 0
// becomes three lines, the middle one indented by two spaces. Empty containers stay on one line,
// and scalars are left to json::write.
void write_indented(const Value& v, std::string& out, int depth) {
  auto newline = [&out](int d) {
    out.push_back('\n');
    out.append(static_cast<std::size_t>(d) * 2, ' ');
  };
  if (const Array* a = v.as_array()) {
    if (a->empty()) {
      out.append("[]");
      return;
    }
    out.push_back('[');
    for (std::size_t i = 0; i < a->size(); ++i) {
      newline(depth + 1);
      write_indented((*a)[i], out, depth + 1);
      if (i + 1 < a->size()) out.push_back(',');
    }
    newline(depth);
    out.push_back(']');
    return;
  }
  if (const Object* o = v.as_object()) {
    if (o->empty()) {
      out.append("{}");
      return;
    }
    out.push_back('{');
    std::size_t i = 0;
    for (const auto& [key, member] : *o) {
      newline(depth + 1);
      json::append_quoted(out, key);
      out.append(": ");
      write_indented(member, out, depth + 1);
      if (++i < o->size()) out.push_back(',');
    }
    newline(depth);
    out.push_back('}');
    return;
  }
  json::write(v, out);
}

constexpr std::string_view kJsonOnly = "You MUST respond with valid JSON only. No other text.";

std::string schema_instruction(const Value& schema) {
  std::string text = "You MUST respond with valid JSON only that conforms to this schema:\n```json\n";
  write_indented(schema, text, 0);
  text.append("\n```\nNo other text outside the JSON.");
  return text;
}

// Sorts one message into the two lists Converse keeps apart: system and developer texts go to
// `system`, user, assistant and tool turns to `messages`. A message with another role, or with
// none, adds nothing.
void convert_message(const Value& message, Array& messages, Array& system) {
  std::string role = string_or(message.find("role"));
  const Value* content = message.find("content");
  if (role == "system" || role == "developer") {
    if (content == nullptr) return;
    if (const std::string* s = content->as_string()) {
      system.push_back(text_block(*s));
    } else if (const Array* parts = content->as_array()) {
      // Each part with a string "text" becomes its own system block, whatever its "type" says;
      // other parts are passed over.
      for (const Value& part : *parts)
        if (const std::string* t = part.is_object() ? string_at(part, "text") : nullptr) system.push_back(text_block(*t));
    }
  } else if (role == "user") {
    Array blocks;
    if (content != nullptr && content->as_string())
      blocks.push_back(text_block(*content->as_string()));
    else if (content != nullptr && content->as_array())
      blocks = bedrock_convert_content_parts(*content->as_array());
    else
      blocks.push_back(text_block(""));
    messages.push_back(converse_message("user", std::move(blocks)));
  } else if (role == "assistant") {
    // Text comes first, then one toolUse block per call. Empty text is left out, as a turn made
    // only of calls often has null or empty content.
    Array blocks;
    if (const std::string* s = content ? content->as_string() : nullptr; s && !s->empty())
      blocks.push_back(text_block(*s));
    if (const Value* calls = message.find("tool_calls"); calls && calls->as_array())
      for (const Value& call : *calls->as_array()) blocks.push_back(tool_use_block(call));
    // A turn with neither text nor calls still gets one block, so the content array is not empty.
    if (blocks.empty()) blocks.push_back(text_block(""));
    messages.push_back(converse_message("assistant", std::move(blocks)));
  } else if (role == "tool") {
    // Converse has no tool role: a result travels as a user message, tied to its call by
    // toolUseId, the same id tool_use_block sent. An absent or non-boolean "is_error" counts as
    // success.
    const Value* is_error = message.find("is_error");
    bool error = is_error && is_error->as_bool().value_or(false);
    Object result{{"toolUseId", Value(string_or(message.find("tool_call_id")))},
                  {"content", Value(Array{text_block(string_or(content))})},
                  {"status", Value(error ? "error" : "success")}};
    messages.push_back(converse_message("user", Array{Value(Object{{"toolResult", Value(std::move(result))}})}));
  }
}

}  // namespace

// Parts without a string "type", or of a type not handled below, are left out, so the result can
// be shorter than the input or empty.
json::Array bedrock_convert_content_parts(const json::Array& parts) {
  Array blocks;
  for (const Value& part : parts) {
    const std::string* type = part.is_object() ? string_at(part, "type") : nullptr;
    if (type == nullptr) continue;
    if (*type == "text") {
      blocks.push_back(text_block(string_or(part.find("text"))));
    } else if (*type == "image_url") {
      std::string url = string_or(part.pointer("/image_url/url"));
      // Only data URLs carry their bytes along. Another URL is passed on as plain text, since
      // nothing is fetched here.
      blocks.push_back(url.starts_with("data:") ? image_block(url) : text_block(std::move(url)));
    } else if (*type == "document") {
      std::string data = string_or(part.pointer("/document/data"));
      std::string media_type = string_or(part.pointer("/document/media_type"), "application/pdf");
      Object source{{"bytes", Value(std::move(data))}};
      // The format comes from the media type, so the default "application/pdf" gives "pdf". Every
      // document gets the same name, "doc".
      Object document{{"format", Value(format_of(media_type, "pdf"))},
                      {"name", Value("doc")},
                      {"source", Value(std::move(source))}};
      blocks.push_back(Value(Object{{"document", Value(std::move(document))}}));
    }
  }
  return blocks;
}

// Builds a new body instead of editing the old one, so members not read here, such as "model" or
// "stream", do not reach Bedrock. A body that is not an object becomes one with an empty
// "messages" array.
void bedrock_transform_request(json::Value& body) {
  Array messages;
  Array system;
  Object out;
  if (Object* in = body.as_object()) {
    if (auto it = in->find("messages"); it != in->end() && it->second.is_array()) {
      // The conversation is moved out to avoid a copy, and its emptied member erased; the rest of
      // `body` stays in place for the lookups below.
      Array conversation = std::move(*it->second.as_array());
      in->erase(it);
      for (const Value& message : conversation)
        if (message.is_object()) convert_message(message, messages, system);
    }

    Object inference;
    // When both limits are present, "max_tokens" wins.
    if (const Value* v = body.find("max_tokens"))
      inference["maxTokens"] = *v;
    else if (const Value* w = body.find("max_completion_tokens"))
      inference["maxTokens"] = *w;
    if (const Value* v = body.find("temperature")) inference["temperature"] = *v;
    if (const Value* v = body.find("top_p")) inference["topP"] = *v;
    // Converse takes a list here: a single "END" becomes ["END"], an array is kept, and a value of
    // another kind gives an empty list.
    if (const Value* v = body.find("stop")) {
      if (v->is_string())
        inference["stopSequences"] = Value(Array{*v});
      else if (v->is_array())
        inference["stopSequences"] = *v;
      else
        inference["stopSequences"] = Value(Array{});
    }
    if (!inference.empty()) out["inferenceConfig"] = Value(std::move(inference));

    if (const Value* tools = body.find("tools"); tools && tools->as_array()) {
      Array specs;
      for (const Value& tool : *tools->as_array()) {
        // A function declared without parameters gets the schema {"type":"object"}.
        const Value* params = tool.pointer("/function/parameters");
        Object spec{{"name", copy_or_null(tool.pointer("/function/name"))},
                    {"description", copy_or_null(tool.pointer("/function/description"))},
                    {"inputSchema", Value(Object{{"json", params ? *params : Value(Object{{"type", "object"}})}})}};
        specs.push_back(Value(Object{{"toolSpec", Value(std::move(spec))}}));
      }
      out["toolConfig"] = Value(Object{{"tools", Value(std::move(specs))}});
    }

    // The named effort turns into a token budget: "low" is 1024, "high" 16384, and another text,
    // "medium" included, 4096. Without a string here, thinking is not requested.
    if (const std::string* effort = string_at(body, "reasoning_effort")) {
      std::uint64_t budget = *effort == "low" ? 1024 : *effort == "high" ? 16384 : 4096;
      Object thinking{{"type", Value("enabled")}, {"budget_tokens", Value(budget)}};
      out["additionalModelRequestFields"] = Value(Object{{"thinking", Value(std::move(thinking))}});
    }

    // JSON output is asked for in words, as a system block placed after the conversation's own
    // system texts. A "json_schema" format without a schema falls back to the general instruction.
    if (const Value* format = body.find("response_format"); format && format->is_object()) {
      if (const std::string* type = string_at(*format, "type")) {
        if (*type == "json_object") {
          system.push_back(text_block(std::string(kJsonOnly)));
        } else if (*type == "json_schema") {
          const Value* js = format->find("json_schema");
          const Value* schema = js && js->is_object() ? js->find("schema") : nullptr;
          system.push_back(text_block(schema ? schema_instruction(*schema) : std::string(kJsonOnly)));
        }
      }
    }

    // The guardrail settings are the only part of "extra_body" carried over.
    if (const Value* extra = body.find("extra_body"); extra && extra->is_object())
      if (const Value* guardrail = extra->find("guardrailConfig")) out["guardrailConfig"] = *guardrail;
  }
  out["messages"] = Value(std::move(messages));
  if (!system.empty()) out["system"] = Value(std::move(system));
  // Must come last: the lookups above return pointers into the old body, which this assignment
  // replaces.
  body = Value(std::move(out));
}

}  // namespace drova::provider
