// The Python classes of the batches endpoint: BatchStatus, CreateBatchRequest,
// BatchRequestCounts, BatchObject, BatchListQuery and BatchListResponse.
//
// The records hold the class copies of drova::model (metadata as JSON text);
// objects are immutable (BatchStatus has one shared object per variant) and
// may be read from any Python thread. Everything here needs the interpreter
// lock.
#pragma once

#include <string_view>
#include <tuple>

#include "bindings/pyapi/classes.h"
#include "core/model/batches.h"

namespace drova::pyapi {

// Uses the Enum base where the other classes here use Record, so it supplies variants in place of
// fields and from_json.
template <>
struct PyClass<model::BatchStatus> : Enum<model::BatchStatus> {
  static constexpr const char* name = "BatchStatus";
  // Each entry gives the Python name and then the string value, read across the rows. The entries
  // name no enumerator of model::BatchStatus, so a variant added to that enum has to be added here
  // by hand as well.
  static constexpr EnumVariant variants[] = {
      {"VALIDATING", "validating"}, {"FAILED", "failed"},       {"IN_PROGRESS", "in_progress"},
      {"FINALIZING", "finalizing"}, {"COMPLETED", "completed"}, {"EXPIRED", "expired"},
      {"CANCELLING", "cancelling"}, {"CANCELLED", "cancelled"},
  };
};

// The Python name drops the Class prefix of the C++ type. The same holds for BatchObject and
// BatchListResponse below, while BatchRequestCounts and BatchListQuery have the same name on both
// sides.
template <>
struct PyClass<model::ClassCreateBatchRequest> : Record<model::ClassCreateBatchRequest> {
  using R = model::ClassCreateBatchRequest;
  static constexpr const char* name = "CreateBatchRequest";
  // The order of the entries is the order of the constructor's arguments, so a new field put in
  // the middle would shift the positional arguments of existing Python callers.
  static constexpr auto fields = std::tuple{
      field(&R::input_file_id, "input_file_id", "ID of the uploaded input file (JSONL format)."),
      field(&R::endpoint, "endpoint", "API endpoint (e.g., `\"/v1/chat/completions\"`)."),
      field(&R::completion_window, "completion_window", "Completion window (e.g., `\"24h\"`)."),
      field(&R::metadata, "metadata", "Optional metadata to attach to the batch."),
  };
  // Decodes into the Class copy of the record, the same type the Python object holds, so no
  // conversion between two record types is needed here.
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

// Exposed as a class of its own because a batch carries these numbers as one value, in the
// request_counts field of BatchObject.
template <>
struct PyClass<model::BatchRequestCounts> : Record<model::BatchRequestCounts> {
  using R = model::BatchRequestCounts;
  static constexpr const char* name = "BatchRequestCounts";
  static constexpr auto fields = std::tuple{
      field(&R::total, "total", "Total requests in the batch."),
      field(&R::completed, "completed", "Completed requests."),
      field(&R::failed, "failed", "Failed requests."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

// One class covers a batch at every stage. The file IDs and the completed, failed and expired
// timestamps are described as present only in some outcomes, so Python code should look at status
// before relying on them.
template <>
struct PyClass<model::ClassBatchObject> : Record<model::ClassBatchObject> {
  using R = model::ClassBatchObject;
  static constexpr const char* name = "BatchObject";
  // The constructor takes created_at right after status; the JSON forms keep the record's order.
  static constexpr auto fields = std::tuple{
      field(&R::id, "id", "Unique batch ID."),
      field(&R::object, "object", "Object type (always `\"batch\"`)."),
      field(&R::endpoint, "endpoint", "API endpoint (e.g., `\"/v1/chat/completions\"`)."),
      field(&R::input_file_id, "input_file_id", "ID of the input file."),
      field(&R::completion_window, "completion_window", "Completion window (e.g., `\"24h\"`)."),
      field(&R::status, "status", "Current job status."),
      field(&R::created_at, "created_at", "Unix timestamp of batch creation."),
      field(&R::output_file_id, "output_file_id", "ID of the output file (present when completed)."),
      field(&R::error_file_id, "error_file_id", "ID of the error file (present if some requests failed)."),
      field(&R::completed_at, "completed_at", "Unix timestamp of completion (if completed)."),
      field(&R::failed_at, "failed_at", "Unix timestamp of failure (if failed)."),
      field(&R::expired_at, "expired_at", "Unix timestamp of expiration (if expired)."),
      field(&R::request_counts, "request_counts", "Request processing counts."),
      field(&R::metadata, "metadata", "Metadata attached to the batch."),
  };
  // Reads by the record's own JSON declaration, so the different position of created_at in the
  // list above has no effect on the accepted text.
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

// Holds the paging input that goes with BatchListResponse. To walk a long list, pass the last_id
// of one page as after for the next: with a limit of 20, the second request continues behind the
// twentieth batch.
template <>
struct PyClass<model::BatchListQuery> : Record<model::BatchListQuery> {
  using R = model::BatchListQuery;
  static constexpr const char* name = "BatchListQuery";
  static constexpr auto fields = std::tuple{
      field(&R::limit, "limit", "Maximum number of results to return. Defaults to 20."),
      field(&R::after, "after", "Pagination cursor: return results after this batch ID."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

// A page of batches with its paging state. has_more tells whether another request is worthwhile,
// and last_id is the value to hand to BatchListQuery as after.
template <>
struct PyClass<model::ClassBatchListResponse> : Record<model::ClassBatchListResponse> {
  using R = model::ClassBatchListResponse;
  static constexpr const char* name = "BatchListResponse";
  static constexpr auto fields = std::tuple{
      field(&R::object, "object", "Object type (always `\"list\"`)."),
      field(&R::data, "data", "List of batch objects."),
      field(&R::has_more, "has_more", "Whether more results are available."),
      field(&R::first_id, "first_id", "First batch ID in the result set (for pagination)."),
      field(&R::last_id, "last_id", "Last batch ID in the result set (for pagination)."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

}  // namespace drova::pyapi
