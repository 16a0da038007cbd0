// The Python classes of the files endpoint: FilePurpose, CreateFileRequest,
// FileObject, FileListQuery, FileListResponse and DeleteResponse.
//
// Each class holds the record of the same name in drova::model; objects are
// immutable (FilePurpose has one shared object per variant) and may be read
// from any Python thread. Everything here needs the interpreter lock.
#pragma once

#include <string_view>
#include <tuple>

#include "bindings/pyapi/classes.h"
#include "core/model/files.h"

namespace drova::pyapi {

// The purposes an upload may ask for. A purpose reported by the service is wider than this list,
// so FileObject does not use this class.
template <>
struct PyClass<model::FilePurpose> : Enum<model::FilePurpose> {
  static constexpr const char* name = "FilePurpose";
  // The two names of a variant can differ by more than case: a Python attribute cannot contain a
  // hyphen, so the wire text "fine-tune" is reached as FilePurpose.FINE_TUNE.
  static constexpr EnumVariant variants[] = {
      {"ASSISTANTS", "assistants"}, {"BATCH", "batch"}, {"FINE_TUNE", "fine-tune"}, {"VISION", "vision"}};
};

// Declared ahead of FileListResponse, whose `data` is a list of these.
template <>
struct PyClass<model::FileObject> : Record<model::FileObject> {
  using R = model::FileObject;
  static constexpr const char* name = "FileObject";
  static constexpr auto fields = std::tuple{
      field(&R::id, "id", "Unique file ID."),
      field(&R::object, "object", "Object type (always `\"file\"`)."),
      field(&R::bytes, "bytes", "File size in bytes."),
      field(&R::created_at, "created_at", "Unix timestamp of file creation."),
      field(&R::filename, "filename", "Filename."),
      // Plain text, not FilePurpose: services answer with purposes an upload cannot ask for.
      field(&R::purpose, "purpose", "File purpose."),
      field(&R::status, "status", "Processing status (e.g., `\"uploaded\"`, `\"processed\"`)."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

// The file travels as base64 text, which takes 4 characters for every 3 bytes: a 3 MB file needs
// about 4 MB here, so large uploads cost more memory than their size on disk.
template <>
struct PyClass<model::CreateFileRequest> : Record<model::CreateFileRequest> {
  using R = model::CreateFileRequest;
  static constexpr const char* name = "CreateFileRequest";
  // `purpose` comes before the optional `filename`, and this order is also that of the Python
  // parameters.
  static constexpr auto fields = std::tuple{
      field(&R::file, "file", "Base64-encoded file data."),
      field(&R::purpose, "purpose", "Purpose for the file."),
      field(&R::filename, "filename", "Optional filename to associate with the upload."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

// Used with FileListResponse to walk through pages: pass the id of the last file received as
// `after` and ask again while has_more is true. With 45 files and a limit of 20, the pages hold
// 20, 20 and 5 files.
template <>
struct PyClass<model::FileListQuery> : Record<model::FileListQuery> {
  using R = model::FileListQuery;
  static constexpr const char* name = "FileListQuery";
  static constexpr auto fields = std::tuple{
      field(&R::purpose, "purpose", "Filter by file purpose (e.g., `\"batch\"`, `\"fine-tune\"`)."),
      field(&R::limit, "limit", "Maximum number of results to return. Defaults to 20."),
      field(&R::after, "after", "Pagination cursor: return results after this file ID."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

// One page of the listing. The cursor for the next page is not a field of its own; it is taken
// from the id of the last entry in `data`, so an empty page offers none.
template <>
struct PyClass<model::FileListResponse> : Record<model::FileListResponse> {
  using R = model::FileListResponse;
  static constexpr const char* name = "FileListResponse";
  static constexpr auto fields = std::tuple{
      field(&R::object, "object", "Object type (always `\"list\"`)."),
      field(&R::data, "data", "List of file objects."),
      field(&R::has_more, "has_more", "Whether more results are available."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

// `deleted` is plain data taken from the answer; a caller that depends on the removal has to read
// it.
template <>
struct PyClass<model::DeleteResponse> : Record<model::DeleteResponse> {
  using R = model::DeleteResponse;
  static constexpr const char* name = "DeleteResponse";
  static constexpr auto fields = std::tuple{
      field(&R::id, "id", "ID of the deleted resource."),
      field(&R::object, "object", "Object type."),
      field(&R::deleted, "deleted", "Confirmation that the resource was deleted."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

}  // namespace drova::pyapi
