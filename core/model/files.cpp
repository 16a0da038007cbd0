/*
 * Connects the file records to the service_codec helper that fits their source: read_at for a
 * value at a Reader, from_value for an already parsed json::Value. wire_string goes the other way,
 * from a FilePurpose to its JSON name. Keys and enum strings come from the declarations in the
 * header.
 */
#include "core/model/files.h"

#include "core/model/service_decode.h"

namespace drova::model {

std::expected<FilePurpose, json::Error> deserialize_file_purpose(json::Reader& r) {
  return service_codec::read_at<FilePurpose>(r);
}

// Takes the name from the enum's codec instead of a second table, so FineTune gives "fine-tune"
// here as in JSON.
std::string_view wire_string(FilePurpose purpose) { return json::Codec<FilePurpose>::name(purpose); }

std::expected<CreateFileRequest, json::Error> deserialize_create_file_request(json::Reader& r) {
  return service_codec::read_at<CreateFileRequest>(r);
}

std::expected<FileListQuery, json::Error> deserialize_file_list_query(json::Reader& r) {
  return service_codec::read_at<FileListQuery>(r);
}

std::expected<FileObject, json::Error> deserialize_file_object(json::Reader& r) {
  return service_codec::read_at<FileObject>(r);
}
std::expected<FileObject, json::Error> deserialize_file_object(const json::Value& value) {
  return service_codec::from_value<FileObject>(value);
}

std::expected<FileListResponse, json::Error> deserialize_file_list_response(json::Reader& r) {
  return service_codec::read_at<FileListResponse>(r);
}
std::expected<FileListResponse, json::Error> deserialize_file_list_response(const json::Value& value) {
  return service_codec::from_value<FileListResponse>(value);
}

std::expected<DeleteResponse, json::Error> deserialize_delete_response(json::Reader& r) {
  return service_codec::read_at<DeleteResponse>(r);
}
std::expected<DeleteResponse, json::Error> deserialize_delete_response(const json::Value& value) {
  return service_codec::from_value<DeleteResponse>(value);
}

}  // namespace drova::model
