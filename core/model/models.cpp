/*
 * Binds the model-list records to the two shared decoding paths: the argument type picks the
 * overload, so a Reader gets the class rules and a json::Value the core rules.
 */
#include "core/model/models.h"

#include "core/model/service_decoding.h"

namespace drova::model {

std::expected<ModelsListResponse, json::Error> deserialize_models_list_response(json::Reader& reader) {
  return detail::read_class<ModelsListResponse>(reader);
}
// Decodes one bare model entry, without the list object around it.
std::expected<ModelObject, json::Error> deserialize_model_object(json::Reader& reader) {
  return detail::read_class<ModelObject>(reader);
}

std::expected<ModelsListResponse, json::Error> deserialize_models_list_response(json::Value answer) {
  return detail::read_core<ModelsListResponse>(answer);
}
std::expected<ModelObject, json::Error> deserialize_model_object(json::Value value) {
  return detail::read_core<ModelObject>(value);
}

}  // namespace drova::model
