/*
 * Reads image requests and answers and encodes the request. Reader overloads go through
 * read_class, json::Value overloads through read_core.
 */
#include "core/model/images.h"

#include "core/model/service_decoding.h"

namespace drova::model {

std::expected<CreateImageRequest, json::Error> deserialize_create_image_request(json::Reader& reader) {
  return detail::read_class<CreateImageRequest>(reader);
}
std::expected<ImagesResponse, json::Error> deserialize_images_response(json::Reader& reader) {
  return detail::read_class<ImagesResponse>(reader);
}
std::expected<Image, json::Error> deserialize_image(json::Reader& reader) { return detail::read_class<Image>(reader); }

std::expected<ImagesResponse, json::Error> deserialize_images_response(json::Value answer) {
  return detail::read_core<ImagesResponse>(answer);
}
// Reads a whole list despite the singular name; the Reader overload reads one image. The parameter
// is by value, so passing an lvalue copies the tree.
std::expected<std::vector<Image>, json::Error> deserialize_image(json::Value data) {
  return detail::read_core<std::vector<Image>>(data);
}

json::Value serialize_create_image_request(const CreateImageRequest& request) { return json::encode(request); }

}  // namespace drova::model
