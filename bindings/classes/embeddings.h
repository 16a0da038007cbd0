// The Python classes of the embeddings endpoint: EmbeddingFormat,
// EmbeddingInput, EmbeddingRequest, EmbeddingResponse and EmbeddingObject.
//
// Each class holds the record of the same name in drova::model; objects are
// immutable and may be read from any Python thread. Everything here needs the
// interpreter lock.
#pragma once

#include <string_view>
#include <tuple>

#include "bindings/classes/chat_response.h"
#include "bindings/pyapi/classes.h"
#include "core/model/embeddings.h"

namespace drova::pyapi {

template <>
struct PyClass<model::EmbeddingFormat> : Enum<model::EmbeddingFormat> {
  static constexpr const char* name = "EmbeddingFormat";
  // The upper-case name is what Python code writes, the lower-case text is what goes on the wire:
  // EmbeddingFormat.BASE64 is sent as "base64".
  static constexpr EnumVariant variants[] = {{"FLOAT", "float"}, {"BASE64", "base64"}};
};

// The wire form has no tag, so the shape of the JSON picks the alternative: "a" is read as
// `single` and ["a", "b"] as `multiple`. For the same reason there is no tag getter here.
template <>
struct PyClass<model::EmbeddingInput> : Union<model::EmbeddingInput> {
  static constexpr const char* name = "EmbeddingInput";
  // The target type is spelled out because it cannot be deduced from the text argument. Change
  // this together with `encode`, so that text written by one can still be read by the other.
  static constexpr auto decode = [](std::string_view text) { return json::decode_text<model::EmbeddingInput>(text); };
  static constexpr auto encode = &model::serialize_embedding_input;
  // The numbers are positions among the union's alternatives; reordering those in the model
  // without changing these would swap the two getters.
  static constexpr auto getters = std::tuple{untagged<0>("single"), untagged<1>("multiple")};
};

template <>
struct PyClass<model::EmbeddingRequest> : Record<model::EmbeddingRequest> {
  using R = model::EmbeddingRequest;
  static constexpr const char* name = "EmbeddingRequest";
  static constexpr auto fields = std::tuple{
      field(&R::model, "model", "Model ID (e.g., `\"text-embedding-3-small\"`)."),
      field(&R::input, "input", "Text or texts to embed."),
      field(&R::encoding_format, "encoding_format", "Output format: float (native) or base64."),
      field(&R::dimensions, "dimensions", "Requested embedding dimensions (if supported by the model)."),
      field(&R::user, "user", "User identifier for request tracking."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

// One vector of the answer. Match it to its text by `index`: for the input ["a", "b"], the object
// with index 1 belongs to "b".
template <>
struct PyClass<model::EmbeddingObject> : Record<model::EmbeddingObject> {
  using R = model::EmbeddingObject;
  static constexpr const char* name = "EmbeddingObject";
  // All three fields are marked required(), whereas EmbeddingRequest marks none of its own.
  static constexpr auto fields = std::tuple{
      field(&R::object, "object",
            "Always `\"embedding\"` from OpenAI-compatible APIs.  Stored as a plain\n"
            "`String` so non-standard provider values do not break deserialization.")
          .required(),
      field(&R::embedding, "embedding", "The embedding vector.").required(),
      field(&R::index, "index", "Index in the batch (corresponds to input order).").required(),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

// Follows EmbeddingObject because `data` is a list of those objects.
template <>
struct PyClass<model::EmbeddingResponse> : Record<model::EmbeddingResponse> {
  using R = model::EmbeddingResponse;
  static constexpr const char* name = "EmbeddingResponse";
  // `usage` is the one entry without the required() mark. Its class is the Usage of the chat
  // answer, which is why chat_response.h is included.
  static constexpr auto fields = std::tuple{
      field(&R::object, "object",
            "Always `\"list\"` from OpenAI-compatible APIs.  Stored as a plain\n"
            "`String` so non-standard provider values do not break deserialization.")
          .required(),
      field(&R::data, "data", "List of embeddings.").required(),
      field(&R::model, "model", "Model used to generate embeddings.").required(),
      field(&R::usage, "usage", "Token usage (input tokens only; embeddings have zero output tokens)."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

}  // namespace drova::pyapi
