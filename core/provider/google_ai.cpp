/*
 * Adapts OpenAI-style calls to the Gemini API: bodies and stream events go straight to the shared
 * gemini functions, while the key header, model prefixes and URLs are settled here.
 * build_stream_url goes through build_url, which passes the stored base to google_ai_build_url, so
 * the path picks the method in one place for both forms. The URL code strips no routing prefix, so
 * strip_model_prefix has to run on the model first.
 */
#include "core/provider/google_ai.h"

#include "core/provider/gemini.h"
#include "core/provider/model_match.h"
#include "core/provider/url.h"

namespace drova::provider {

std::optional<Header> GoogleAiProvider::auth_header(std::string_view key) const {
  return Header{"x-goog-api-key", std::string(key)};
}

bool GoogleAiProvider::matches_model(std::string_view model) const {
  return model.starts_with("gemini/") || model.starts_with("google_ai/");
}

std::string_view GoogleAiProvider::strip_model_prefix(std::string_view model) const {
  // 7 is the length of "gemini/". Returning here removes one prefix only: "gemini/google_ai/x"
  // gives "google_ai/x".
  if (model.starts_with("gemini/")) return model.substr(7);
  return strip_fixed_prefix(model, "google_ai/");
}

Result<void> GoogleAiProvider::transform_request(json::Value& body) const { return gemini_transform_request(body); }

Result<void> GoogleAiProvider::transform_response(json::Value& body) const { return gemini_transform_response(body); }

Result<std::string> GoogleAiProvider::build_url(std::string_view path, std::string_view model) const {
  return google_ai_build_url(base_url_, path, model);
}

Result<std::optional<model::ChatCompletionChunk>> GoogleAiProvider::parse_stream_event(std::string_view data) const {
  return gemini_parse_stream_event(data);
}

Result<std::string> GoogleAiProvider::build_stream_url(std::string_view path, std::string_view model) const {
  Result<std::string> url = build_url(path, model);
  // An error from build_url is returned as it is, with nothing appended.
  if (url) url->append("?alt=sse");
  return url;
}

Result<std::string> google_ai_build_url(std::string_view base, std::string_view path, std::string_view model) {
  std::string_view method;
  if (path.find("chat/completions") != std::string_view::npos) {
    method = ":generateContent";
  } else if (path.find("embeddings") != std::string_view::npos) {
    method = ":embedContent";
  } else {
    std::string url(base);
    url.append(path);
    return url;
  }
  // Encoding waits until a method is chosen, so a path that is appended whole cannot fail on its
  // model.
  Result<std::string> segment = encode_path_segment(model, "Gemini model name");
  if (!segment) return std::unexpected(std::move(segment.error()));
  std::string url(base);
  url.append("/models/").append(*segment).append(method);
  return url;
}

ProviderPtr google_ai_provider() {
  static const ProviderPtr kShared = std::make_shared<const GoogleAiProvider>();
  return kShared;
}

}  // namespace drova::provider
