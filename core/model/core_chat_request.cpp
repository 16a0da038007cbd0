/*
 * Encodes the request, then sets two members in the resulting tree, so the caller's request stays
 * unchanged.
 */
#include "core/model/core_chat_request.h"

namespace drova::model {

json::Value serialize_core_chat_completion_request(const CoreChatCompletionRequest& request, std::string_view model,
                                                   bool stream) {
  json::Value body = json::encode(request);
  json::Object& members = *body.as_object();
  members.insert_or_assign("model", json::Value(model));
  // Replaces an encoded value or adds the key when request.stream was empty.
  members.insert_or_assign("stream", json::Value(stream));
  return body;
}

}  // namespace drova::model
