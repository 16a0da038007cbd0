/*
 * Decodes chat request records from JSON text and encodes a request into the body to send.
 * Decoding hands the text to the generic record decoder. Encoding starts from the generic
 * encoder's output and corrects it in place, overriding model and stream and swapping free-JSON
 * texts for their parsed values.
 */
#include "core/model/chat_request.h"

#include <utility>

namespace drova::model {

std::expected<ChatCompletionRequest, json::Error> deserialize_chat_completion_request(std::string_view text) {
  return json::decode_text<ChatCompletionRequest>(text);
}
std::expected<StopSequence, json::Error> deserialize_stop_sequence(std::string_view text) {
  return json::decode_text<StopSequence>(text);
}
std::expected<StreamOptions, json::Error> deserialize_stream_options(std::string_view text) {
  return json::decode_text<StreamOptions>(text);
}
std::expected<ReasoningEffort, json::Error> deserialize_reasoning_effort(std::string_view text) {
  return json::decode_text<ReasoningEffort>(text);
}

namespace {

// A free-JSON text goes out as the value it holds, or not at all when it does
// not parse (the generic encoder would send such text as a string).
void put_parsed(json::Object& object, std::string_view key, const std::optional<std::string>& text) {
  // Erasing first means a missing or unparsable text leaves no key behind, not even the string the
  // encoder wrote.
  object.erase(std::string(key));
  if (!text) return;
  if (auto parsed = json::parse(*text)) object.insert_or_assign(std::string(key), std::move(*parsed));
}

}  // namespace

json::Value serialize_chat_completion_request(const ChatCompletionRequest& request, std::string_view model,
                                              bool stream) {
  json::Value body = json::encode(request);
  json::Object& members = *body.as_object();
  // These two overwrite what the request itself held, so `request.stream` never decides the body's
  // value.
  members.insert_or_assign("model", json::Value(model));
  members.insert_or_assign("stream", json::Value(stream));
  put_parsed(members, "extra_body", request.extra_body);
  if (request.tools) {
    json::Array& tools = *members["tools"].as_array();
    // Encoded tools stand in the order of `request.tools`, so one index pairs each with its source
    // text.
    for (std::size_t i = 0; i < request.tools->size(); ++i) {
      json::Object& function = *tools[i].as_object()->at("function").as_object();
      put_parsed(function, "parameters", (*request.tools)[i].function.parameters);
    }
  }
  return body;
}

}  // namespace drova::model
