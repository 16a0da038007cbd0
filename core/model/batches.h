// Batch records: the creation request, the batch job record with its status
// and request counts, the list query and the list result.
//
// The records that hold free JSON (`metadata`) exist in two forms, declared
// once as templates over the type of that field: the class record
// (`ClassBatchObject`, ...: text, the data of the Python classes, decoded from
// JSON text) and the core record (`BatchObject`, ...: a json::Value, decoded
// by the client from a parsed answer). The core family also lets a batch
// object's array form end early and gives an absent `completion_window` the
// empty text. Every record ignores unknown keys. Plain values; the functions
// keep no state and may be called from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"
#include "core/model/free_json.h"

namespace drova::model {

// The state of a batch job; the values are the Python attributes' ints. Both
// families accept exactly the eight wire strings.
enum class BatchStatus : std::uint8_t {
  Validating = 0,
  Failed = 1,
  InProgress = 2,
  Finalizing = 3,
  Completed = 4,
  Expired = 5,
  Cancelling = 6,
  Cancelled = 7,
};
constexpr auto json_enum(const BatchStatus*) {
  return json::enumeration<BatchStatus>({{BatchStatus::Validating, "validating"},
                                         {BatchStatus::Failed, "failed"},
                                         {BatchStatus::InProgress, "in_progress"},
                                         {BatchStatus::Finalizing, "finalizing"},
                                         {BatchStatus::Completed, "completed"},
                                         {BatchStatus::Expired, "expired"},
                                         {BatchStatus::Cancelling, "cancelling"},
                                         {BatchStatus::Cancelled, "cancelled"}});
}

// The creation request. The core form is only written (by the creation call),
// the class form only decoded; `metadata` may end the array form.
template <class Json>
struct CreateBatchRequestOf {
  std::string input_file_id;
  std::string endpoint;
  std::string completion_window;
  std::optional<Json> metadata;
  bool operator==(const CreateBatchRequestOf&) const = default;
};
template <class Json>
constexpr auto json_record(const CreateBatchRequestOf<Json>*) {
  using R = CreateBatchRequestOf<Json>;
  return json::record<R>("CreateBatchRequest", json::field(&R::input_file_id, "input_file_id"),
                         json::field(&R::endpoint, "endpoint"),
                         json::field(&R::completion_window, "completion_window"),
                         free_json(json::field(&R::metadata, "metadata")).defaulted());
}
using CreateBatchRequest = CreateBatchRequestOf<json::Value>;
using ClassCreateBatchRequest = CreateBatchRequestOf<std::string>;

struct BatchRequestCounts {
  std::uint64_t total = 0;
  std::uint64_t completed = 0;
  std::uint64_t failed = 0;
  bool operator==(const BatchRequestCounts&) const = default;
};
constexpr auto json_record(const BatchRequestCounts*) {
  return json::record<BatchRequestCounts>("BatchRequestCounts", json::field(&BatchRequestCounts::total, "total"),
                                          json::field(&BatchRequestCounts::completed, "completed"),
                                          json::field(&BatchRequestCounts::failed, "failed"));
}

// One batch job. `object` and the repeated request fields are not checked.
template <class Json>
struct BatchObjectOf {
  std::string id;
  std::string object;
  std::string endpoint;
  std::string input_file_id;
  std::string completion_window;
  BatchStatus status = BatchStatus::Validating;
  std::optional<std::string> output_file_id;
  std::optional<std::string> error_file_id;
  std::uint64_t created_at = 0;
  std::optional<std::uint64_t> completed_at;
  std::optional<std::uint64_t> failed_at;
  std::optional<std::uint64_t> expired_at;
  std::optional<BatchRequestCounts> request_counts;
  std::optional<Json> metadata;
  bool operator==(const BatchObjectOf&) const = default;
};
template <class Json>
constexpr auto json_record(const BatchObjectOf<Json>*) {
  using R = BatchObjectOf<Json>;
  return json::record<R>(
      "BatchObject", json::field(&R::id, "id"), json::field(&R::object, "object"),
      json::field(&R::endpoint, "endpoint"), json::field(&R::input_file_id, "input_file_id"),
      // Some services leave the window out of their answers; the client takes
      // that as empty (null still fails: only an absent key is covered).
      json::field(&R::completion_window, "completion_window").core_default(), json::field(&R::status, "status"),
      json::field(&R::output_file_id, "output_file_id").core_default(),
      json::field(&R::error_file_id, "error_file_id").core_default(), json::field(&R::created_at, "created_at"),
      json::field(&R::completed_at, "completed_at").core_default(),
      json::field(&R::failed_at, "failed_at").core_default(),
      json::field(&R::expired_at, "expired_at").core_default(),
      json::field(&R::request_counts, "request_counts").core_default(),
      free_json(json::field(&R::metadata, "metadata")).defaulted());
}
using BatchObject = BatchObjectOf<json::Value>;
using ClassBatchObject = BatchObjectOf<std::string>;

// The batch-list query; the list call sends its present fields as URL query
// parameters. Class family only.
struct BatchListQuery {
  std::optional<std::uint32_t> limit;
  std::optional<std::string> after;
  bool operator==(const BatchListQuery&) const = default;
};
constexpr auto json_record(const BatchListQuery*) {
  return json::record<BatchListQuery>("BatchListQuery", json::field(&BatchListQuery::limit, "limit"),
                                      json::field(&BatchListQuery::after, "after"));
}

template <class Json>
struct BatchListResponseOf {
  std::string object;
  std::vector<BatchObjectOf<Json>> data;
  std::optional<bool> has_more;
  std::optional<std::string> first_id;
  std::optional<std::string> last_id;
  bool operator==(const BatchListResponseOf&) const = default;
};
template <class Json>
constexpr auto json_record(const BatchListResponseOf<Json>*) {
  using R = BatchListResponseOf<Json>;
  return json::record<R>("BatchListResponse", json::field(&R::object, "object"), json::field(&R::data, "data"),
                         json::field(&R::has_more, "has_more").core_default(),
                         json::field(&R::first_id, "first_id").core_default(),
                         json::field(&R::last_id, "last_id").core_default());
}
using BatchListResponse = BatchListResponseOf<json::Value>;
using ClassBatchListResponse = BatchListResponseOf<std::string>;

// --- Decoders ----------------------------------------------------------------
// Reader overloads: class copies (one value at the reader, failures with the
// reader's position; the caller checks what follows). Value overloads: core
// copies (a parsed answer, failures without a position).

std::expected<BatchStatus, json::Error> deserialize_batch_status(json::Reader& r);
std::expected<BatchStatus, json::Error> deserialize_batch_status(const json::Value& value);
std::string_view wire_string(BatchStatus status);

std::expected<BatchRequestCounts, json::Error> deserialize_batch_request_counts(json::Reader& r);
std::expected<BatchRequestCounts, json::Error> deserialize_batch_request_counts(const json::Value& value);

std::expected<ClassBatchObject, json::Error> deserialize_batch_object(json::Reader& r);
std::expected<BatchObject, json::Error> deserialize_batch_object(const json::Value& value);

std::expected<ClassBatchListResponse, json::Error> deserialize_batch_list_response(json::Reader& r);
std::expected<BatchListResponse, json::Error> deserialize_batch_list_response(const json::Value& value);

std::expected<ClassCreateBatchRequest, json::Error> deserialize_create_batch_request(json::Reader& r);
std::expected<BatchListQuery, json::Error> deserialize_batch_list_query(json::Reader& r);

// --- Encoders and conversions ------------------------------------------------

// The creation body: "input_file_id", "endpoint", "completion_window", and
// "metadata" (as the value, null included) only when present.
json::Value serialize_create_batch_request(const CreateBatchRequest& request);

// What a Python call sends: the metadata text parsed as JSON; text that does
// not parse is dropped, so no "metadata" is sent.
CreateBatchRequest core_record(const ClassCreateBatchRequest& request);
// What a Python call returns: metadata becomes the value's compact text (a
// JSON string keeps its quotes); everything else is carried over.
ClassBatchObject class_record(BatchObject batch);
ClassBatchListResponse class_record(BatchListResponse list);

}  // namespace drova::model
