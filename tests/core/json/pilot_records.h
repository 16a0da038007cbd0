// Small records declared on the record machinery for its tests: one of each
// kind of declaration the data model needs.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/json/record.h"

namespace drova::pilot {

namespace json = drova::json;

// The enumerators have no JSON spelling of their own; the table in json_enum supplies it, so a new
// enumerator needs an entry there too.
enum class ImageDetail { Low, High, Auto };
// The pointer parameter is unnamed and unread. It exists to select the overload for a type, and
// argument-dependent lookup finds the function in this namespace. The same pattern serves
// json_record and json_union below, so each declaration must stay in the namespace of its type.
constexpr auto json_enum(const ImageDetail*) {
  return json::enumeration<ImageDetail>(
      {{ImageDetail::Low, "low"}, {ImageDetail::High, "high"}, {ImageDetail::Auto, "auto"}});
}

// Rejects unknown keys only inside a union's buffered value; the core family
// may leave `detail` off the array form.
struct ImageUrl {
  std::string url;
  std::optional<ImageDetail> detail;
};
// Field order matters as well as the key names, because a record can also be read from an array by
// position: url comes first, then detail.
constexpr auto json_record(const ImageUrl*) {
  return json::record<ImageUrl>("ImageUrl", json::field(&ImageUrl::url, "url"),
                                json::field(&ImageUrl::detail, "detail").core_default())
      .reject_unknown_when_buffered();
}

// Neither field declares a default, so both keys must be present when this is decoded.
struct DocumentContent {
  std::string data;
  std::string media_type;
};
constexpr auto json_record(const DocumentContent*) {
  return json::record<DocumentContent>("DocumentContent", json::field(&DocumentContent::data, "data"),
                                       json::field(&DocumentContent::media_type, "media_type"))
      .reject_unknown_when_buffered();
}

// Struct variants of an internally tagged union.
struct TextPart {
  std::string text;
};
// variant() marks the record as the body of a union alternative; the tag itself is declared on the
// union and not as a field here. ImagePart and DocumentPart follow the same scheme.
constexpr auto json_record(const TextPart*) {
  return json::record<TextPart>("ContentPart::Text", json::field(&TextPart::text, "text")).variant();
}
// The payload sits one level down, as in {"type":"image_url","image_url":{"url":"u"}}, so the tag
// value and the field key happen to be the same word.
struct ImagePart {
  ImageUrl image_url;
};
constexpr auto json_record(const ImagePart*) {
  return json::record<ImagePart>("ContentPart::ImageUrl", json::field(&ImagePart::image_url, "image_url")).variant();
}
struct DocumentPart {
  DocumentContent document;
};
constexpr auto json_record(const DocumentPart*) {
  return json::record<DocumentPart>("ContentPart::Document", json::field(&DocumentPart::document, "document"))
      .variant();
}
using ContentPart = std::variant<TextPart, ImagePart, DocumentPart>;
// Names pair with the alternatives by position: "text" with TextPart, "image_url" with ImagePart,
// "document" with DocumentPart. Reordering the variant without reordering this list would decode
// into the wrong type.
constexpr auto json_union(const ContentPart*) {
  return json::tagged<ContentPart>("ContentPart", "type", {"text", "image_url", "document"});
}

using UserContent = std::variant<std::string, std::vector<ContentPart>>;
// There is no tag, so the shape of the JSON decides: "hi" gives the string alternative, and an
// array of tagged objects gives the vector of parts.
constexpr auto json_union(const UserContent*) { return json::untagged<UserContent>("UserContent"); }

// With a single accepted spelling and no catch-all, the field acts as a check: any string other
// than "function" fails to decode.
enum class ToolType { Function };
constexpr auto json_enum(const ToolType*) { return json::enumeration<ToolType>({{ToolType::Function, "function"}}); }

struct FunctionCall {
  std::string name;
  // Without json_text() this is an ordinary string field, so JSON carried in it arrives quoted and
  // escaped, unlike the parameters field of FunctionDefinition.
  std::string arguments;
};
constexpr auto json_record(const FunctionCall*) {
  return json::record<FunctionCall>("FunctionCall", json::field(&FunctionCall::name, "name"),
                                    json::field(&FunctionCall::arguments, "arguments"));
}

struct ToolCall {
  std::string id;
  // The initial value serves objects built in code. The field has no declared default, so decoding
  // still requires the "type" key.
  ToolType call_type = ToolType::Function;
  FunctionCall function;
};
constexpr auto json_record(const ToolCall*) {
  return json::record<ToolCall>("ToolCall", json::field(&ToolCall::id, "id"), json::field(&ToolCall::call_type, "type"),
                                json::field(&ToolCall::function, "function"));
}

// Newtype variants of the role-tagged message: the bodies are records of their
// own, read with the core family (optional fields may end the array form).
struct SystemMessage {
  std::string content;
  std::optional<std::string> name;
};
// content stays required for both decoder families; core_default() relaxes name for the core
// family alone.
constexpr auto json_record(const SystemMessage*) {
  return json::record<SystemMessage>("SystemMessage", json::field(&SystemMessage::content, "content"),
                                     json::field(&SystemMessage::name, "name").core_default());
}
struct UserMessage {
  // Nests an untagged union in a record that is itself an alternative of a tagged union, so
  // decoding has to work through both kinds at once.
  UserContent content;
  std::optional<std::string> name;
};
constexpr auto json_record(const UserMessage*) {
  return json::record<UserMessage>("UserMessage", json::field(&UserMessage::content, "content"),
                                   json::field(&UserMessage::name, "name").core_default());
}
// Every field is optional and core_default(), so the core family accepts a body with none of them,
// such as {"role":"assistant"} read as a Message.
struct AssistantMessage {
  std::optional<std::string> content;
  std::optional<std::string> name;
  // An absent list stays distinct from an empty one: the first leaves the optional unset, the
  // second holds a vector of size 0.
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
struct FunctionMessage {
  std::string content;
  std::string name;
};
constexpr auto json_record(const FunctionMessage*) {
  return json::record<FunctionMessage>("FunctionMessage", json::field(&FunctionMessage::content, "content"),
                                       json::field(&FunctionMessage::name, "name"));
}
// Deriving from the variant gives the union a type name of its own instead of an alias. The
// inherited constructors let a Message be built directly from any of its four bodies.
struct Message : std::variant<SystemMessage, UserMessage, AssistantMessage, FunctionMessage> {
  using variant::variant;
};
// The role names follow the order of the base variant's alternatives. For
// {"role":"user","content":"hi"}, "user" is at index 1, so the body is read as UserMessage and its
// content becomes the string alternative.
constexpr auto json_union(const Message*) {
  return json::tagged<Message>("Message", "role", {"system", "user", "assistant", "function"});
}

enum class FinishReason { Stop, Length, Other };
// The catch-all applies to the core family alone. A spelling outside the table, such as "paused",
// becomes Other there and is an unknown variant for the class family. Other is written as "other",
// so the incoming spelling does not survive a round trip.
constexpr auto json_enum(const FinishReason*) {
  return json::enumeration<FinishReason>(
             {{FinishReason::Stop, "stop"}, {FinishReason::Length, "length"}, {FinishReason::Other, "other"}})
      .core_catch_all(FinishReason::Other);
}

// Counts required for the class decoders, 0 when absent for the core ones.
struct PromptTokensDetails {
  std::uint64_t cached_tokens = 0;
  std::uint64_t audio_tokens = 0;
};
constexpr auto json_record(const PromptTokensDetails*) {
  return json::record<PromptTokensDetails>(
      "PromptTokensDetails", json::field(&PromptTokensDetails::cached_tokens, "cached_tokens").core_default(),
      json::field(&PromptTokensDetails::audio_tokens, "audio_tokens").core_default());
}
struct Usage {
  std::uint64_t prompt_tokens = 0;
  std::uint64_t completion_tokens = 0;
  std::uint64_t total_tokens = 0;
  // Being optional, this tells missing details apart from details whose counts are all 0.
  std::optional<PromptTokensDetails> prompt_tokens_details;
};
// The nested record carries its own core_default() marks, so the core family fills gaps at both
// levels: {"prompt_tokens":3} leaves the other two counts at 0 and the details unset.
constexpr auto json_record(const Usage*) {
  return json::record<Usage>("Usage", json::field(&Usage::prompt_tokens, "prompt_tokens").core_default(),
                             json::field(&Usage::completion_tokens, "completion_tokens").core_default(),
                             json::field(&Usage::total_tokens, "total_tokens").core_default(),
                             json::field(&Usage::prompt_tokens_details, "prompt_tokens_details").core_default());
}

// Free JSON kept as text.
struct FunctionDefinition {
  std::string name;
  std::optional<std::string> description;
  // Holds the JSON text of the value, not a decoded string: for {"parameters":{"type":"object"}}
  // it contains an object's text, braces included. Code that fills it must supply valid JSON.
  std::optional<std::string> parameters;
  std::optional<bool> strict;
};
// json_text() changes how parameters is read and written, while defaulted() lets the key be
// absent, which leaves the optional unset.
constexpr auto json_record(const FunctionDefinition*) {
  return json::record<FunctionDefinition>(
      "FunctionDefinition", json::field(&FunctionDefinition::name, "name"),
      json::field(&FunctionDefinition::description, "description"),
      json::field(&FunctionDefinition::parameters, "parameters").json_text().defaulted(),
      json::field(&FunctionDefinition::strict, "strict"));
}
// Unlike the optional parameters above, schema is a plain string, so after decoding without the
// key it is just empty and absence cannot be told from the member alone.
struct JsonSchemaText {
  std::string name;
  std::string schema;
};
// The record name given here is also used by JsonSchemaValue, so a message that quotes it does not
// tell which of the two types was being decoded.
constexpr auto json_record(const JsonSchemaText*) {
  return json::record<JsonSchemaText>("JsonSchemaFormat", json::field(&JsonSchemaText::name, "name"),
                                      json::field(&JsonSchemaText::schema, "schema").json_text().defaulted());
}

// Data-less variants and a body that keeps free JSON as a value and rejects
// unknown keys everywhere.
struct JsonSchemaValue {
  std::string name;
  std::optional<std::string> description;
  // Kept as a parsed value that callers can inspect and compare, where JsonSchemaText keeps the
  // same key as text.
  json::Value schema;
  std::optional<bool> strict;
};
constexpr auto json_record(const JsonSchemaValue*) {
  return json::record<JsonSchemaValue>("JsonSchemaFormat", json::field(&JsonSchemaValue::name, "name"),
                                       json::field(&JsonSchemaValue::description, "description"),
                                       json::field(&JsonSchemaValue::schema, "schema"),
                                       json::field(&JsonSchemaValue::strict, "strict"))
      .reject_unknown();
}
// The two empty alternatives have no json_record because the tag says everything about them.
struct FormatText {};
struct FormatJsonObject {};
struct FormatJsonSchema {
  JsonSchemaValue json_schema;
};
constexpr auto json_record(const FormatJsonSchema*) {
  return json::record<FormatJsonSchema>("ResponseFormat::JsonSchema",
                                        json::field(&FormatJsonSchema::json_schema, "json_schema"))
      .variant();
}
using ResponseFormat = std::variant<FormatText, FormatJsonObject, FormatJsonSchema>;
// {"type":"json_object"} is complete by itself, whereas "json_schema" also needs the key of that
// name from FormatJsonSchema. The names again follow the order of the alternatives.
constexpr auto json_union(const ResponseFormat*) {
  return json::tagged<ResponseFormat>("ResponseFormat", "type", {"text", "json_object", "json_schema"});
}

// An untagged union whose first variant is a unit enum.
enum class ToolChoiceMode { Auto, Required, None };
// There is no catch-all here, so an unlisted string matches no mode and the ToolChoice union is
// left without a string form for it.
constexpr auto json_enum(const ToolChoiceMode*) {
  return json::enumeration<ToolChoiceMode>(
      {{ToolChoiceMode::Auto, "auto"}, {ToolChoiceMode::Required, "required"}, {ToolChoiceMode::None, "none"}});
}
struct SpecificFunction {
  std::string name;
};
constexpr auto json_record(const SpecificFunction*) {
  return json::record<SpecificFunction>("SpecificFunction", json::field(&SpecificFunction::name, "name"));
}
struct SpecificToolChoice {
  // The JSON key is "type", as in ToolCall, and it must be present despite this initial value.
  ToolType choice_type = ToolType::Function;
  SpecificFunction function;
};
constexpr auto json_record(const SpecificToolChoice*) {
  return json::record<SpecificToolChoice>("SpecificToolChoice", json::field(&SpecificToolChoice::choice_type, "type"),
                                          json::field(&SpecificToolChoice::function, "function"));
}
using ToolChoice = std::variant<ToolChoiceMode, SpecificToolChoice>;
// A listed string such as "auto" gives the mode, while {"type":"function","function":{"name":"f"}}
// gives SpecificToolChoice.
constexpr auto json_union(const ToolChoice*) { return json::untagged<ToolChoice>("ToolChoice"); }

// Externally tagged: data-less variants and one that carries a header name.
struct Bearer {};
// Distinct empty types are needed so that each data-less choice is its own alternative and can be
// told apart by type as well as by index.
struct NoAuth {};
using AuthHeaderFormat = std::variant<Bearer, std::string, NoAuth>;
// The variant name wraps the data instead of sitting beside it: {"ApiKey":"X-Key"} holds the
// string X-Key, while a data-less choice is the bare string "Bearer" or "None". The names match
// the alternatives by position.
constexpr auto json_union(const AuthHeaderFormat*) {
  return json::external<AuthHeaderFormat>({"Bearer", "ApiKey", "None"});
}

// A registry-style enum: extra spellings and a catch-all for the core family.
enum class AuthType { Bearer, ApiKey, None, Unknown };
// In the core family "x-api-key" and "header" both read as ApiKey, and a spelling found in neither
// list becomes Unknown. The class family knows just the four main spellings, so "header" is an
// error there.
constexpr auto json_enum(const AuthType*) {
  return json::enumeration<AuthType>({{AuthType::Bearer, "bearer"},
                                      {AuthType::ApiKey, "api-key"},
                                      {AuthType::None, "none"},
                                      {AuthType::Unknown, "unknown"}})
      .core_catch_all(AuthType::Unknown)
      .core_aliases({{AuthType::ApiKey, "x-api-key"}, {AuthType::ApiKey, "header"}});
}

// Field types of every other kind.
struct Numbers {
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::int64_t i64 = 0;
  double f64 = 0;
  bool flag = false;
};
// Every field is defaulted() for both families, so {} decodes and a test can supply just the
// number it is about.
constexpr auto json_record(const Numbers*) {
  return json::record<Numbers>("Numbers", json::field(&Numbers::u32, "u32").defaulted(),
                               json::field(&Numbers::u64, "u64").defaulted(),
                               json::field(&Numbers::i64, "i64").defaulted(),
                               json::field(&Numbers::f64, "f64").defaulted(),
                               json::field(&Numbers::flag, "flag").defaulted());
}

struct Holder {
  // A missing key gives an empty vector here, while the optional messages below stays unset, so
  // the two show both ways of treating an absent list.
  std::vector<ContentPart> parts;
  std::optional<ContentPart> part;
  std::optional<std::vector<Message>> messages;
  std::map<std::string, std::uint32_t> counts;
  std::optional<json::Value> extra;
  std::optional<AuthHeaderFormat> auth;
  // The 7 is repeated in the function passed to defaulted(). Keep the two equal, or a Holder built
  // in code and one decoded without "level" will differ.
  std::int32_t level = 7;
  // Iteration order is unspecified here, unlike counts, whose std::map keeps its keys sorted.
  std::unordered_map<std::string, double> limits;
};
constexpr auto json_record(const Holder*) {
  return json::record<Holder>("Holder", json::field(&Holder::parts, "parts").defaulted(),
                              json::field(&Holder::part, "part"), json::field(&Holder::messages, "messages"),
                              json::field(&Holder::counts, "counts").defaulted(), json::field(&Holder::extra, "extra"),
                              json::field(&Holder::auth, "auth"),
                              json::field(&Holder::level, "level").defaulted([] { return std::int32_t{7}; }),
                              json::field(&Holder::limits, "limits").defaulted());
}

struct Strict {
  std::string a;
};
// reject_unknown() holds on every decoding path, so {"a":"x","b":1} fails even outside a union,
// where ImageUrl would let the extra key pass.
constexpr auto json_record(const Strict*) {
  return json::record<Strict>("Strict", json::field(&Strict::a, "a")).reject_unknown();
}

}  // namespace drova::pilot
