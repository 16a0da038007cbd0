/*
 * Translates JSON between the OpenAI shape and Gemini's in both directions, replacing the caller's
 * body with the result. A request becomes chat contents, or a single embeddings content when it
 * has "input" but no "messages". An answer is recognised by its top-level keys and becomes an
 * embeddings list, a model list or a chat completion, with a content-filtered completion as the
 * fallback. A stream event goes through the same answer translation first and is then repacked as
 * a typed chunk. The only mutable state shared between calls is the atomic counter that numbers
 * tool call ids.
 */
#include "core/provider/gemini.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "core/provider/data_url.h"

namespace drova::provider {

namespace {

// The completion id when an answer carries no "responseId"; blocked prompts use it in any case.
constexpr std::string_view kDefaultId = "gemini-resp";

const json::Value* at(const json::Value& v, std::string_view pointer) { return v.pointer(pointer); }

// Null means either that the path is missing or that the value there is not a string, so callers
// handle both cases alike.
const std::string* string_at(const json::Value& v, std::string_view pointer) {
  const json::Value* p = v.pointer(pointer);
  return p ? p->as_string() : nullptr;
}

// Turns a missing field into an explicit JSON null, so the key is still written.
json::Value copy_or_null(const json::Value* v) { return v ? *v : json::Value(); }

json::Value text_part(std::string text) { return json::Object{{"text", std::move(text)}}; }

// Takes `key` out of `object`; null (and false) when it is absent.
std::pair<json::Value, bool> take(json::Object& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return {json::Value(), false};
  // The value must be moved out before the erase, which destroys the element the iterator points
  // to.
  json::Value v = std::move(it->second);
  object.erase(it);
  return {std::move(v), true};
}

// --- Requests ------------------------------------------------------------------

// The first text of an embeddings "input": a string, or the first element of
// a list when that is a string; otherwise empty.
std::string first_input_text(const json::Value& input) {
  if (const std::string* s = input.as_string()) return *s;
  if (const json::Array* list = input.as_array(); list != nullptr && !list->empty())
    if (const std::string* s = list->front().as_string()) return *s;
  return {};
}

// OpenAI carries the arguments as JSON text and Gemini as a value, so the text "{\"x\":1}" becomes
// the object {"x":1}. Missing arguments, or text that does not parse, leave the empty object set
// at the start.
json::Value function_call_part(const json::Value& call) {
  json::Value args = json::Object{};
  if (const std::string* text = string_at(call, "/function/arguments")) {
    if (auto parsed = json::parse(*text)) args = std::move(*parsed);
  }
  return json::Object{
      {"functionCall", json::Object{{"name", copy_or_null(at(call, "/function/name"))}, {"args", std::move(args)}}}};
}

// A tool result (or a legacy function result) as a user content holding one
// function-response part.
json::Value function_response_content(const json::Object& message) {
  std::string name = "tool";
  if (auto it = message.find("name"); it != message.end())
    if (const std::string* s = it->second.as_string()) name = *s;
  auto content = message.find("content");
  // Content of whatever JSON type goes under "result" as it is, and missing content becomes null,
  // so the response is an object in either case.
  json::Value result = content == message.end() ? json::Value() : content->second;
  json::Value part = json::Object{
      {"functionResponse", json::Object{{"name", std::move(name)}, {"response", json::Object{{"result", std::move(result)}}}}}};
  return json::Object{{"role", "user"}, {"parts", json::Array{std::move(part)}}};
}

// Appends what one message contributes to `contents` or `system_parts`.
void convert_message(const json::Value& value, json::Array& contents, json::Array& system_parts) {
  const json::Object* message = value.as_object();
  // A message that is not an object, or has no string role, adds nothing and raises no error.
  if (message == nullptr) return;
  auto role_it = message->find("role");
  if (role_it == message->end() || role_it->second.as_string() == nullptr) return;
  const std::string& role = *role_it->second.as_string();
  auto content_it = message->find("content");
  const json::Value* content = content_it == message->end() ? nullptr : &content_it->second;

  // These texts are kept apart from the turns because translate_chat sends them together as
  // "systemInstruction".
  if (role == "system" || role == "developer") {
    if (const std::string* s = content ? content->as_string() : nullptr) system_parts.push_back(text_part(*s));
    return;
  }
  if (role == "user") {
    json::Array parts;
    if (const std::string* s = content ? content->as_string() : nullptr) {
      parts.push_back(text_part(*s));
    } else if (const json::Array* list = content ? content->as_array() : nullptr) {
      // An element the converter has no mapping for is left out; the others keep their order.
      for (const json::Value& element : *list)
        if (auto part = gemini_convert_content_part(element)) parts.push_back(std::move(*part));
    } else {
      // Missing or null content still yields one empty text part, so the turn keeps its place in
      // the conversation.
      parts.push_back(text_part(""));
    }
    contents.push_back(json::Object{{"role", "user"}, {"parts", std::move(parts)}});
    return;
  }
  if (role == "assistant") {
    json::Array parts;
    // Empty text adds no part here, so a turn with content "" and one tool call yields the
    // function call alone.
    if (const std::string* s = content ? content->as_string() : nullptr; s != nullptr && !s->empty())
      parts.push_back(text_part(*s));
    if (auto calls = message->find("tool_calls"); calls != message->end())
      if (const json::Array* list = calls->second.as_array())
        for (const json::Value& call : *list) parts.push_back(function_call_part(call));
    // With neither text nor calls, an empty text part keeps the turn from having no parts.
    if (parts.empty()) parts.push_back(text_part(""));
    // Gemini names the assistant's side of the conversation "model".
    contents.push_back(json::Object{{"role", "model"}, {"parts", std::move(parts)}});
    return;
  }
  // A legacy "function" result is the same thing as a tool result; dropping
  // it would cut the model's own call off from its answer.
  if (role == "tool" || role == "function") contents.push_back(function_response_content(*message));
}

// Fills in a default for each absent field, so a tool without parameters is declared as taking a
// plain object. Fields that are present are copied without a type check.
json::Value function_declaration(const json::Value& tool) {
  const json::Value* name = at(tool, "/function/name");
  const json::Value* description = at(tool, "/function/description");
  const json::Value* parameters = at(tool, "/function/parameters");
  return json::Object{{"name", name ? *name : json::Value("unknown")},
                      {"description", description ? *description : json::Value("")},
                      {"parameters", parameters ? *parameters : json::Value(json::Object{{"type", "object"}})}};
}

std::optional<json::Value> function_calling_config(const json::Value& choice) {
  if (const std::string* s = choice.as_string()) {
    if (*s == "none") return json::Object{{"mode", "NONE"}};
    if (*s == "auto") return json::Object{{"mode", "AUTO"}};
    if (*s == "required") return json::Object{{"mode", "ANY"}};
    // An unknown word gives no config, and translate_chat then leaves "toolConfig" out.
    return std::nullopt;
  }
  // Forcing one function takes two settings: a choice naming "f" becomes mode ANY with the allowed
  // names ["f"].
  if (const std::string* name = string_at(choice, "/function/name"))
    return json::Object{{"mode", "ANY"}, {"allowedFunctionNames", json::Array{*name}}};
  return std::nullopt;
}

// Builds a new object from the fields it knows; other fields of the body, "model" for example, are
// not carried over. It uses `body` up, because "extra_body" and "messages" are moved out of it.
json::Object translate_chat(json::Object& body) {
  auto [extra, has_extra] = take(body, "extra_body");
  auto [messages, has_messages] = take(body, "messages");

  json::Array contents;
  json::Array system_parts;
  if (const json::Array* list = messages.as_array())
    for (const json::Value& m : *list) convert_message(m, contents, system_parts);

  json::Object config;
  // The newer name wins when both are present: max_completion_tokens 100 with max_tokens 50 gives
  // maxOutputTokens 100.
  if (auto it = body.find("max_completion_tokens"); it != body.end()) {
    config.emplace("maxOutputTokens", it->second);
  } else if (auto it2 = body.find("max_tokens"); it2 != body.end()) {
    config.emplace("maxOutputTokens", it2->second);
  }
  // Values are copied without a range check, and an absent field adds no key, so `config` can stay
  // empty and be left out below.
  if (auto it = body.find("temperature"); it != body.end()) config.emplace("temperature", it->second);
  if (auto it = body.find("top_p"); it != body.end()) config.emplace("topP", it->second);
  if (auto it = body.find("stop"); it != body.end()) {
    // "stopSequences" is a list, so the single string "END" becomes ["END"]; a value that is
    // neither string nor list gives an empty list.
    if (const std::string* s = it->second.as_string()) {
      config.emplace("stopSequences", json::Array{*s});
    } else if (it->second.is_array()) {
      config.emplace("stopSequences", it->second);
    } else {
      config.emplace("stopSequences", json::Array{});
    }
  }
  if (auto it = body.find("response_format"); it != body.end()) {
    const std::string* type = string_at(it->second, "/type");
    // Types other than the two below, "text" among them, set nothing.
    if (it->second.is_object() && type != nullptr) {
      if (*type == "json_object") {
        config.emplace("responseMimeType", "application/json");
      } else if (*type == "json_schema") {
        config.emplace("responseMimeType", "application/json");
        const json::Value* format = it->second.find("json_schema");
        // The schema itself sits one level down, under "schema". Without it the answer is still
        // requested as JSON through the MIME type set above.
        if (format != nullptr && format->is_object())
          if (const json::Value* schema = format->find("schema")) config.emplace("responseSchema", *schema);
      }
    }
  }

  // Unset means that "tools" is not written at all, which differs from a list that is present but
  // empty.
  std::optional<json::Array> tools;
  if (auto it = body.find("tools"); it != body.end()) {
    if (const json::Array* list = it->second.as_array()) {
      json::Array declarations;
      declarations.reserve(list->size());
      for (const json::Value& tool : *list) declarations.push_back(function_declaration(tool));
      // The functions share one tool entry: two OpenAI tools become one entry with two
      // declarations.
      tools = json::Array{json::Object{{"functionDeclarations", std::move(declarations)}}};
    }
  }
  std::optional<json::Value> calling;
  if (auto it = body.find("tool_choice"); it != body.end()) calling = function_calling_config(it->second);

  json::Object out;
  if (const json::Object* eb = extra.as_object()) {
    if (auto it = eb->find("safety_settings"); it != eb->end()) out.emplace("safetySettings", it->second);
    // Either key, or both together, adds one search entry after the function declarations. The
    // list may not exist yet, because a request can ask for search without giving tools.
    if (eb->contains("grounding_config") || eb->contains("google_search_retrieval")) {
      if (!tools) tools = json::Array{};
      tools->push_back(json::Object{{"google_search_retrieval", json::Object{}}});
    }
    if (auto it = eb->find("cached_content"); it != eb->end()) out.emplace("cachedContent", it->second);
  }

  // "contents" is written even when empty, while the keys below appear only when there is
  // something to put in them.
  out.emplace("contents", std::move(contents));
  if (!system_parts.empty()) out.emplace("systemInstruction", json::Object{{"parts", std::move(system_parts)}});
  if (!config.empty()) out.emplace("generationConfig", std::move(config));
  if (tools) out.emplace("tools", std::move(*tools));
  if (calling) out.emplace("toolConfig", json::Object{{"functionCallingConfig", std::move(*calling)}});
  return out;
}

// --- Answers -------------------------------------------------------------------

std::atomic<std::uint64_t> g_tool_call_counter{0};

std::uint64_t now_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a huge
  // number, hence the clamp to 0.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// A token count: a non-negative JSON integer, anything else counts as 0.
std::uint64_t count_at(const json::Value& body, std::string_view pointer) {
  const json::Value* v = body.pointer(pointer);
  // The null and type tests must come before the dereference; a missing path therefore counts as 0
  // too.
  return v != nullptr && v->is_u64() ? *v->as_u64() : 0;
}

// The total is computed here instead of being read from the answer: 12 prompt and 5 completion
// tokens give 17.
json::Value usage(std::uint64_t prompt, std::uint64_t completion) {
  return json::Object{
      {"prompt_tokens", prompt}, {"completion_tokens", completion}, {"total_tokens", prompt + completion}};
}

// The results are the OpenAI words that chunk_finish_reason reads back for streams, so a new word
// must be added there as well. A reason not listed here, like "STOP" itself, becomes "stop".
std::string_view map_finish_reason(std::string_view reason) {
  if (reason == "MAX_TOKENS") return "length";
  if (reason == "FUNCTION_CALL" || reason == "TOOL_CODE") return "tool_calls";
  for (std::string_view filtered : {"SAFETY", "RECITATION", "BLOCKLIST", "PROHIBITED_CONTENT", "SPII", "IMAGE_SAFETY"})
    if (reason == filtered) return "content_filter";
  return "stop";
}

// An element without values gets an empty list instead of being skipped, so the indexes still line
// up with the answer's order.
json::Value embedding_element(const json::Value* values, std::size_t index) {
  return json::Object{
      {"object", "embedding"}, {"embedding", values ? *values : json::Value(json::Array{})}, {"index", index}};
}

// The empty model name and zero usage are fixed fillers that keep the keys of the OpenAI shape
// present; neither is read from the answer.
json::Value embeddings_list(json::Array data) {
  return json::Object{{"object", "list"}, {"data", std::move(data)}, {"model", ""}, {"usage", usage(0, 0)}};
}

json::Value model_list(const json::Array& models) {
  json::Array data;
  data.reserve(models.size());
  for (const json::Value& m : models) {
    // Stays empty for an entry without a string name, which is still listed, so the result has as
    // many elements as the input.
    std::string_view id;
    if (const std::string* name = string_at(m, "/name"); name != nullptr && m.is_object()) {
      id = *name;
      // 7 is the length of "models/": "models/abc" becomes "abc".
      if (id.starts_with("models/")) id.remove_prefix(7);
    }
    data.push_back(json::Object{{"id", id}, {"object", "model"}, {"created", 0}, {"owned_by", "google"}});
  }
  return json::Object{{"object", "list"}, {"data", std::move(data)}};
}

// `candidate` lies inside `body`, so neither may be changed before the result is complete.
json::Value chat_completion(const json::Value& body, const json::Value& candidate) {
  const std::string* reason = string_at(candidate, "/finishReason");
  std::string_view finish = map_finish_reason(reason ? std::string_view(*reason) : std::string_view("STOP"));

  // Lets `parts` be a reference in both cases. It is static so that the reference stays valid, and
  // a candidate without parts simply yields no text and no calls.
  static const json::Array kNoParts;
  const json::Value* parts_value = candidate.pointer("/content/parts");
  const json::Array& parts = parts_value && parts_value->is_array() ? *parts_value->as_array() : kNoParts;

  // Text parts are joined with no separator: "Hel" and "lo" give "Hello". Parts without text, such
  // as function calls, are passed over here.
  std::string text;
  for (const json::Value& part : parts)
    if (const std::string* t = part.is_object() ? string_at(part, "/text") : nullptr) text.append(*t);
  json::Array tool_calls = gemini_extract_tool_calls(parts);

  // An answer without text, for instance one that only calls tools, gets null content instead of
  // an empty string.
  json::Object message{{"role", "assistant"}, {"content", text.empty() ? json::Value() : json::Value(std::move(text))}};
  if (!tool_calls.empty()) message.emplace("tool_calls", std::move(tool_calls));

  const json::Value* id = body.find("responseId");
  json::Object out{
      {"id", id ? *id : json::Value(kDefaultId)},
      {"object", "chat.completion"},
      {"created", now_seconds()},
      {"model", ""},
      {"choices", json::Array{json::Object{{"index", 0}, {"message", std::move(message)}, {"finish_reason", finish}}}},
      {"usage", usage(count_at(body, "/usageMetadata/promptTokenCount"),
                      count_at(body, "/usageMetadata/candidatesTokenCount"))},
  };
  // Passed through unchanged under a key of its own, since the OpenAI shape has no field for it;
  // the key is missing when the candidate has no such data.
  if (const json::Value* grounding = candidate.find("groundingMetadata"))
    out.emplace("_grounding_metadata", *grounding);
  return out;
}

// Presents an answer without candidates as an ordinary completion with null content and the finish
// reason "content_filter", not as an error. Prompt tokens are still counted, while the completion
// count is 0. Without a block reason in the body, "UNKNOWN" is reported.
json::Value blocked_prompt(const json::Value& body) {
  const std::string* block = string_at(body, "/promptFeedback/blockReason");
  return json::Object{
      {"id", kDefaultId},
      {"object", "chat.completion"},
      {"created", now_seconds()},
      {"model", ""},
      {"choices", json::Array{json::Object{{"index", 0},
                                           {"message", json::Object{{"role", "assistant"}, {"content", nullptr}}},
                                           {"finish_reason", "content_filter"}}}},
      {"usage", usage(count_at(body, "/usageMetadata/promptTokenCount"), 0)},
      {"system_fingerprint", nullptr},
      {"_block_reason", block ? *block : std::string("UNKNOWN")},
  };
}

// True when every code point of `text` is Unicode white space (the empty text
// included); bytes that are not UTF-8 are not white space.
bool is_unicode_space(std::string_view text) {
  std::size_t i = 0;
  // Each pass decodes one code point by hand: the lead byte gives the length and the top bits, and
  // the bytes after it give the rest.
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    std::uint32_t cp = 0;
    std::size_t len = 0;
    if (b < 0x80) {
      cp = b, len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, len = 3;
    } else {
      return false;  // no white space needs four bytes
    }
    // Must come before the continuation bytes are read, or a sequence cut off at the end would be
    // read past the text.
    if (i + len > text.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 80 A8 goes from 0x2 to 0x80 to 0x2028, the line
      // separator.
      cp = (cp << 6) | (c & 0x3F);
    }
    bool space = (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
                 (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
                 cp == 0x3000;
    if (!space) return false;
    i += len;
  }
  return true;
}

// Turns the words written by map_finish_reason into the typed value; a missing or unknown word
// leaves the chunk's field unset.
std::optional<model::FinishReason> chunk_finish_reason(const std::string* text) {
  if (text == nullptr) return std::nullopt;
  if (*text == "stop") return model::FinishReason::Stop;
  if (*text == "length") return model::FinishReason::Length;
  if (*text == "tool_calls") return model::FinishReason::ToolCalls;
  if (*text == "content_filter") return model::FinishReason::ContentFilter;
  return std::nullopt;
}

}  // namespace

Result<void> gemini_transform_request(json::Value& body) {
  json::Object* object = body.as_object();
  // A body that is not an object is replaced by a request with no turns instead of being refused;
  // this function has no failing path.
  if (object == nullptr) {
    body = json::Object{{"contents", json::Array{}}};
    return {};
  }
  // "messages" wins: a body holding both keys is translated as chat.
  if (object->contains("input") && !object->contains("messages")) {
    // The text is copied out first, because the assignment below destroys the input it comes from.
    std::string text = first_input_text(object->find("input")->second);
    body = json::Object{{"content", json::Object{{"parts", json::Array{text_part(std::move(text))}}}}};
    return {};
  }
  // The new object is complete before the assignment replaces the one it was read from.
  body = translate_chat(*object);
  return {};
}

// Maps one element of a user's content list to a Gemini part, or to nothing when the element has
// no string type or lacks the data its type needs.
std::optional<json::Value> gemini_convert_content_part(const json::Value& element) {
  const std::string* type = element.is_object() ? string_at(element, "/type") : nullptr;
  if (type == nullptr) return std::nullopt;
  const std::string* text = string_at(element, "/text");
  if (*type == "text") return text_part(text ? *text : std::string());
  if (*type == "image_url") {
    const std::string* url = string_at(element, "/image_url/url");
    if (url == nullptr) return std::nullopt;
    std::string_view u = *url;
    // Both tests are needed, because an ordinary URL may contain a comma too.
    // "data:image/png;base64,AAAA" splits at the first comma into the media type "image/png" and
    // the data "AAAA".
    if (std::size_t comma = u.find(','); u.starts_with("data:") && comma != std::string_view::npos) {
      std::string_view media = trim_base64_suffix(strip_data_url_prefix(u.substr(0, comma)));
      return json::Object{{"inlineData", json::Object{{"mimeType", media}, {"data", u.substr(comma + 1)}}}};
    }
    return json::Object{{"fileData", json::Object{{"mimeType", "image/jpeg"}, {"fileUri", *url}}}};
  }
  if (*type == "document") {
    const std::string* data = string_at(element, "/document/data");
    // A document without inline data is dropped; one without a media type is taken to be a PDF.
    if (data == nullptr) return std::nullopt;
    const std::string* media = string_at(element, "/document/media_type");
    return json::Object{{"inlineData", json::Object{{"mimeType", media ? *media : std::string("application/pdf")},
                                                    {"data", *data}}}};
  }
  // A type not handled above is kept as plain text if it has some, and is dropped otherwise.
  if (text != nullptr && !text->empty()) return text_part(*text);
  return std::nullopt;
}

// Picks the function calls out of an answer's parts, in order, and makes up an id for each, since
// the ids are built here and not read from the part.
json::Array gemini_extract_tool_calls(const json::Array& parts) {
  json::Array calls;
  for (const json::Value& part : parts) {
    const json::Value* fc = part.is_object() ? part.find("functionCall") : nullptr;
    if (fc == nullptr) continue;
    const json::Value* name = fc->find("name");
    // The id needs some text, so a missing name reads "unknown" there, while the "name" field
    // below stays null.
    std::string_view id_name = name && name->as_string() ? std::string_view(*name->as_string()) : "unknown";
    // The counter runs on across answers and threads, so two calls of "f" get different ids, such
    // as call_f_0 and call_f_1. Relaxed order is enough because only the uniqueness of the number
    // matters.
    std::uint64_t n = g_tool_call_counter.fetch_add(1, std::memory_order_relaxed);
    const json::Value* args = fc->find("args");
    // The reverse of function_call_part: the value becomes JSON text again, and a call without
    // arguments gives "{}".
    std::string arguments = args ? json::to_string(*args) : std::string("{}");

    std::string id = "call_";
    id.append(id_name).append("_").append(std::to_string(n));
    calls.push_back(json::Object{
        {"id", std::move(id)},
        {"type", "function"},
        {"function", json::Object{{"name", copy_or_null(name)}, {"arguments", std::move(arguments)}}},
    });
  }
  return calls;
}

// Tries the answer shapes in a fixed order, and the first that fits replaces the body. The helpers
// read from inside `body`, so their results must be complete before they are assigned to it.
Result<void> gemini_transform_response(json::Value& body) {
  json::Object* object = body.as_object();
  if (object != nullptr) {
    if (const json::Value* predictions = body.find("predictions");
        predictions != nullptr && predictions->is_array()) {
      json::Array data;
      std::size_t index = 0;
      for (const json::Value& p : *predictions->as_array())
        data.push_back(embedding_element(p.pointer("/embeddings/values"), index++));
      body = embeddings_list(std::move(data));
      return {};
    }
    if (const json::Value* models = body.find("models"); models != nullptr && models->is_array()) {
      body = model_list(*models->as_array());
      return {};
    }
    // A single embedding gets the same list form as a batch, with one element at index 0.
    if (object->contains("embedding")) {
      json::Array data;
      data.push_back(embedding_element(body.pointer("/embedding/values"), 0));
      body = embeddings_list(std::move(data));
      return {};
    }
    // An empty candidates list does not count as an answer and falls through to blocked_prompt.
    if (const json::Value* candidates = body.find("candidates");
        candidates != nullptr && candidates->is_array() && !candidates->as_array()->empty()) {
      body = chat_completion(body, candidates->as_array()->front());
      return {};
    }
  }
  // Reached by objects that fit no shape above and by bodies that are not objects.
  body = blocked_prompt(body);
  return {};
}

// Turns one event's data into a chunk with exactly one choice; only data that is not JSON, or a
// failed translation, gives an error.
Result<std::optional<model::ChatCompletionChunk>> gemini_parse_stream_event(std::string_view data) {
  // Blank data is not valid JSON, so it is answered with "no chunk" before the parser could report
  // an error.
  if (is_unicode_space(data)) return std::optional<model::ChatCompletionChunk>();
  auto parsed = json::parse(data);
  if (!parsed) return std::unexpected(LlmError::streaming("failed to parse Gemini SSE data: " + parsed.error().to_string()));
  json::Value v = std::move(*parsed);
  // From here on `v` has the OpenAI shape, so the paths below are those written by chat_completion
  // and blocked_prompt, not Gemini's.
  if (Result<void> done = gemini_transform_response(v); !done) return std::unexpected(std::move(done.error()));

  model::ChatCompletionChunk chunk;
  const std::string* id = string_at(v, "/id");
  chunk.id = id ? *id : std::string(kDefaultId);
  chunk.object = "chat.completion.chunk";
  chunk.created = now_seconds();
  if (const std::string* m = string_at(v, "/model")) chunk.model = *m;

  model::StreamChoice choice;
  choice.delta.role = "assistant";
  // Embeddings and model lists have no "choices"; the chunk then carries a choice with nothing but
  // the role.
  if (const json::Value* ch = v.pointer("/choices/0")) {
    // Null content is not a string, so it leaves the delta's content unset.
    if (const std::string* content = string_at(*ch, "/message/content")) choice.delta.content = *content;
    if (const json::Value* calls = ch->pointer("/message/tool_calls");
        calls != nullptr && calls->is_array() && !calls->as_array()->empty()) {
      std::vector<model::StreamToolCall> out;
      std::uint32_t index = 0;
      for (const json::Value& e : *calls->as_array()) {
        model::StreamToolCall call;
        call.index = index++;
        if (const std::string* cid = string_at(e, "/id")) call.id = *cid;
        call.call_type = model::ToolType::Function;
        if (const json::Value* fn = e.find("function")) {
          model::StreamFunctionCall f;
          // A call whose name was missing carries null here, which leaves the typed name unset.
          if (const std::string* name = string_at(*fn, "/name")) f.name = *name;
          if (const std::string* args = string_at(*fn, "/arguments")) f.arguments = *args;
          call.function = std::move(f);
        }
        out.push_back(std::move(call));
      }
      // Assigned only when there is at least one call, so an unset field means the event had none.
      choice.delta.tool_calls = std::move(out);
    }
    choice.finish_reason = chunk_finish_reason(string_at(*ch, "/finish_reason"));
  }
  chunk.choices.push_back(std::move(choice));
  return std::optional<model::ChatCompletionChunk>(std::move(chunk));
}

}  // namespace drova::provider
