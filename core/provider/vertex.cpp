/*
 * Adapts OpenAI-format requests to Vertex AI, with the class methods delegating to free functions
 * that take the base URL as an argument. The requested path only selects the kind of call: chat
 * and embeddings are rewritten to a model method, and other paths are appended to the base. Bodies
 * are sorted separately by their members, and answers and stream events go to the Gemini
 * functions. An empty base URL stands for "no project" throughout, and `validate` is where it
 * becomes an error.
 */
#include "core/provider/vertex.h"

#include "core/provider/env.h"
#include "core/provider/gemini.h"
#include "core/provider/model_match.h"
#include "core/provider/url.h"

namespace drova::provider {

Result<void> VertexAiProvider::validate() const {
  if (!base_url_.empty()) return {};
  return std::unexpected(LlmError::bad_request(
      "Vertex AI requires a project ID. Set VERTEXAI_PROJECT (and optionally VERTEXAI_LOCATION) in the environment, "
      "or provide an explicit base_url in ClientConfig.",
      400));
}

std::string_view VertexAiProvider::strip_model_prefix(std::string_view model) const {
  return strip_fixed_prefix(model, "vertex_ai/");
}

Result<void> VertexAiProvider::transform_request(json::Value& body) const { return vertex_transform_request(body); }

Result<void> VertexAiProvider::transform_response(json::Value& body) const { return gemini_transform_response(body); }

Result<std::string> VertexAiProvider::build_url(std::string_view path, std::string_view model) const {
  return vertex_build_url(base_url_, path, model);
}

Result<std::optional<model::ChatCompletionChunk>> VertexAiProvider::parse_stream_event(std::string_view data) const {
  return gemini_parse_stream_event(data);
}

Result<std::string> VertexAiProvider::build_stream_url(std::string_view path, std::string_view model) const {
  return vertex_build_stream_url(base_url_, path, model);
}

std::string vertex_base_url_from_env() {
  // An unset variable and one set to the empty text are treated alike here, unlike the location
  // below.
  std::string project = read_env("VERTEXAI_PROJECT").value_or("");
  if (project.empty()) return {};
  std::string location = read_env("VERTEXAI_LOCATION").value_or("us-central1");
  std::string url = "https://";
  url.append(location).append("-").append(kVertexHostSuffix);
  url.append("/v1/projects/").append(project).append("/locations/").append(location);
  return url;
}

Result<std::string> vertex_build_url(std::string_view base_url, std::string_view path, std::string_view model) {
  // Empty is a successful result, not an error; `vertex_build_stream_url` tests for it.
  if (base_url.empty()) return std::string();
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  std::string_view method;
  if (path.find("chat/completions") != std::string_view::npos) {
    method = ":generateContent";
  } else if (path.find("embeddings") != std::string_view::npos) {
    method = ":predict";
  } else {
    // The model is not used on this branch, so a bad model name cannot fail such a request.
    std::string url(base_url);
    url.append(path);
    return url;
  }
  Result<std::string> segment = encode_path_segment(model, "Vertex AI model name");
  if (!segment) return std::unexpected(std::move(segment.error()));
  std::string url(base_url);
  url.append("/publishers/google/models/").append(*segment).append(method);
  return url;
}

Result<std::string> vertex_build_stream_url(std::string_view base_url, std::string_view path, std::string_view model) {
  Result<std::string> url = vertex_build_url(base_url, path, model);
  // Errors and the empty URL pass through unchanged; otherwise an unset base would turn into the
  // bare text "?alt=sse".
  if (url && !url->empty()) url->append("?alt=sse");
  return url;
}

Result<void> vertex_transform_request(json::Value& body) {
  const json::Object* object = body.as_object();
  if (object == nullptr || !object->contains("input") || object->contains("messages"))
    return gemini_transform_request(body);
  const json::Value& input = object->find("input")->second;
  // Stays empty when the input is neither a string nor a list that starts with a string; later
  // list elements are not read.
  std::string text;
  if (const std::string* s = input.as_string()) {
    text = *s;
  } else if (const json::Array* list = input.as_array(); list != nullptr && !list->empty()) {
    if (const std::string* first = list->front().as_string()) text = *first;
  }
  // The text had to be copied first: this assignment replaces the whole body, including "model",
  // and ends the life of what `object` and `input` refer to.
  body = json::Object{{"instances", json::Array{json::Object{{"content", std::move(text)}}}}};
  return {};
}

}  // namespace drova::provider
