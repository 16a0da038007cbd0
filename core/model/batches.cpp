/*
 * Decodes batch records from a reader or a parsed value, encodes the create request, and converts
 * between the class and core forms. For batch objects and lists the reader road yields the Class
 * types and the value road the core ones, while status and request counts share one type. The
 * forms differ in metadata, which is JSON text on the class side and a parsed value on the core
 * side.
 */
#include "core/model/batches.h"

#include <utility>

#include "core/model/service_decode.h"

namespace drova::model {

std::expected<BatchStatus, json::Error> deserialize_batch_status(json::Reader& r) {
  return service_codec::read_at<BatchStatus>(r);
}
std::expected<BatchStatus, json::Error> deserialize_batch_status(const json::Value& value) {
  return service_codec::from_value<BatchStatus>(value);
}

std::string_view wire_string(BatchStatus status) { return json::Codec<BatchStatus>::name(status); }

std::expected<BatchRequestCounts, json::Error> deserialize_batch_request_counts(json::Reader& r) {
  return service_codec::read_at<BatchRequestCounts>(r);
}
std::expected<BatchRequestCounts, json::Error> deserialize_batch_request_counts(const json::Value& value) {
  return service_codec::from_value<BatchRequestCounts>(value);
}

std::expected<ClassBatchObject, json::Error> deserialize_batch_object(json::Reader& r) {
  return service_codec::read_at<ClassBatchObject>(r);
}
std::expected<BatchObject, json::Error> deserialize_batch_object(const json::Value& value) {
  return service_codec::from_value<BatchObject>(value);
}

std::expected<ClassBatchListResponse, json::Error> deserialize_batch_list_response(json::Reader& r) {
  return service_codec::read_at<ClassBatchListResponse>(r);
}
std::expected<BatchListResponse, json::Error> deserialize_batch_list_response(const json::Value& value) {
  return service_codec::from_value<BatchListResponse>(value);
}

std::expected<ClassCreateBatchRequest, json::Error> deserialize_create_batch_request(json::Reader& r) {
  return service_codec::read_at<ClassCreateBatchRequest>(r);
}

std::expected<BatchListQuery, json::Error> deserialize_batch_list_query(json::Reader& r) {
  return service_codec::read_at<BatchListQuery>(r);
}

json::Value serialize_create_batch_request(const CreateBatchRequest& request) { return json::encode(request); }

// Turns the class form into the one serialize_create_batch_request accepts. The request is only
// read, so its strings are copied, and metadata text is parsed only when present; otherwise
// out.metadata keeps its default.
CreateBatchRequest core_record(const ClassCreateBatchRequest& request) {
  CreateBatchRequest out;
  out.input_file_id = request.input_file_id;
  out.endpoint = request.endpoint;
  out.completion_window = request.completion_window;
  if (request.metadata) out.metadata = parse_json_text(*request.metadata);
  return out;
}

// Takes the batch by value so its strings can be moved out; a caller that still needs its own
// passes a copy. Fields are carried over by hand, so one added to both records must be added here
// too or it is silently lost.
ClassBatchObject class_record(BatchObject batch) {
  ClassBatchObject out;
  out.id = std::move(batch.id);
  out.object = std::move(batch.object);
  out.endpoint = std::move(batch.endpoint);
  out.input_file_id = std::move(batch.input_file_id);
  out.completion_window = std::move(batch.completion_window);
  out.status = batch.status;
  out.output_file_id = std::move(batch.output_file_id);
  out.error_file_id = std::move(batch.error_file_id);
  out.created_at = batch.created_at;
  out.completed_at = batch.completed_at;
  out.failed_at = batch.failed_at;
  out.expired_at = batch.expired_at;
  out.request_counts = batch.request_counts;
  if (batch.metadata) out.metadata = json_text_of(*batch.metadata);
  return out;
}

ClassBatchListResponse class_record(BatchListResponse list) {
  ClassBatchListResponse out;
  out.object = std::move(list.object);
  out.data.reserve(list.data.size());
  // Each element is moved into the single-batch overload, which turns its metadata into text;
  // order and count stay the same.
  for (auto& batch : list.data) out.data.push_back(class_record(std::move(batch)));
  out.has_more = list.has_more;
  out.first_id = std::move(list.first_id);
  out.last_id = std::move(list.last_id);
  return out;
}

}  // namespace drova::model
