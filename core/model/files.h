// File records: the upload request, the file record, the list query and list
// result, and the deletion result, with their JSON forms on both families.
//
// One struct serves the Python classes (class family, decoded from JSON text)
// and the client (core family, decoded from a parsed answer); where the two
// differ the declaration says so (`status` and `has_more` may end the core
// array forms early). Every record ignores unknown keys. Records are plain
// values that own their strings and lists; the functions below keep no state
// and may be called from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"

namespace drova::model {

// The purpose of an uploaded file; the values are the Python attributes' ints.
enum class FilePurpose : std::uint8_t { Assistants = 0, Batch = 1, FineTune = 2, Vision = 3 };
constexpr auto json_enum(const FilePurpose*) {
  return json::enumeration<FilePurpose>({{FilePurpose::Assistants, "assistants"},
                                         {FilePurpose::Batch, "batch"},
                                         {FilePurpose::FineTune, "fine-tune"},
                                         {FilePurpose::Vision, "vision"}});
}

// The upload request; `file` holds the bytes as base64 text (decoded by the
// upload call, not here). Class family only.
struct CreateFileRequest {
  std::string file;
  FilePurpose purpose = FilePurpose::Assistants;
  std::optional<std::string> filename;
  bool operator==(const CreateFileRequest&) const = default;
};
constexpr auto json_record(const CreateFileRequest*) {
  return json::record<CreateFileRequest>("CreateFileRequest", json::field(&CreateFileRequest::file, "file"),
                                         json::field(&CreateFileRequest::purpose, "purpose"),
                                         json::field(&CreateFileRequest::filename, "filename"));
}

// One uploaded file. `purpose` is plain text here: services answer with
// purposes beyond the four an upload may ask for.
struct FileObject {
  std::string id;
  std::string object;
  std::uint64_t bytes = 0;
  std::uint64_t created_at = 0;
  std::string filename;
  std::string purpose;
  std::optional<std::string> status;
  bool operator==(const FileObject&) const = default;
};
constexpr auto json_record(const FileObject*) {
  return json::record<FileObject>(
      "FileObject", json::field(&FileObject::id, "id"), json::field(&FileObject::object, "object"),
      json::field(&FileObject::bytes, "bytes"), json::field(&FileObject::created_at, "created_at"),
      json::field(&FileObject::filename, "filename"), json::field(&FileObject::purpose, "purpose"),
      json::field(&FileObject::status, "status").core_default());
}

// The file-list query; the list call sends its present fields as URL query
// parameters. Class family only.
struct FileListQuery {
  std::optional<std::string> purpose;
  std::optional<std::uint32_t> limit;
  std::optional<std::string> after;
  bool operator==(const FileListQuery&) const = default;
};
constexpr auto json_record(const FileListQuery*) {
  return json::record<FileListQuery>("FileListQuery", json::field(&FileListQuery::purpose, "purpose"),
                                     json::field(&FileListQuery::limit, "limit"),
                                     json::field(&FileListQuery::after, "after"));
}

struct FileListResponse {
  std::string object;
  std::vector<FileObject> data;
  std::optional<bool> has_more;
  bool operator==(const FileListResponse&) const = default;
};
constexpr auto json_record(const FileListResponse*) {
  return json::record<FileListResponse>("FileListResponse", json::field(&FileListResponse::object, "object"),
                                        json::field(&FileListResponse::data, "data"),
                                        json::field(&FileListResponse::has_more, "has_more").core_default());
}

struct DeleteResponse {
  std::string id;
  std::string object;
  bool deleted = false;
  bool operator==(const DeleteResponse&) const = default;
};
constexpr auto json_record(const DeleteResponse*) {
  return json::record<DeleteResponse>("DeleteResponse", json::field(&DeleteResponse::id, "id"),
                                      json::field(&DeleteResponse::object, "object"),
                                      json::field(&DeleteResponse::deleted, "deleted"));
}

// --- Decoders ----------------------------------------------------------------
// The Reader overloads are the class copies: they read one value at the
// reader (the caller checks what follows) and report failures with the
// reader's position. The Value overloads are the core copies: they read a
// parsed answer and report failures without a position.

// "assistants", "batch", "fine-tune" or "vision" (or {"batch": null}).
std::expected<FilePurpose, json::Error> deserialize_file_purpose(json::Reader& r);
// The wire string the upload call sends as the form field "purpose".
std::string_view wire_string(FilePurpose purpose);

std::expected<CreateFileRequest, json::Error> deserialize_create_file_request(json::Reader& r);
std::expected<FileListQuery, json::Error> deserialize_file_list_query(json::Reader& r);

std::expected<FileObject, json::Error> deserialize_file_object(json::Reader& r);
std::expected<FileObject, json::Error> deserialize_file_object(const json::Value& value);

std::expected<FileListResponse, json::Error> deserialize_file_list_response(json::Reader& r);
std::expected<FileListResponse, json::Error> deserialize_file_list_response(const json::Value& value);

std::expected<DeleteResponse, json::Error> deserialize_delete_response(json::Reader& r);
std::expected<DeleteResponse, json::Error> deserialize_delete_response(const json::Value& value);

}  // namespace drova::model
