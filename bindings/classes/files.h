// The Python classes of the files endpoint: FileObject, one stored file.
//
// The class holds the record of the same name in drova::model; objects are
// immutable and may be read from any Python thread. Everything here needs the
// interpreter lock.
#pragma once

#include <string_view>
#include <tuple>

#include "bindings/pyapi/classes.h"
#include "core/model/files.h"

namespace drova::pyapi {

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

}  // namespace drova::pyapi
