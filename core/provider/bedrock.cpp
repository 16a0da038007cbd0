/*
 * Builds the endpoint URLs, model ids and signature headers for calls to the Bedrock runtime, and
 * passes body and stream conversion on to the bedrock_* free functions. bedrock_provider_from_env
 * settles region, base URL and cross-region prefix; the URL builders then join the base URL, the
 * prefixed model id and a suffix chosen from the OpenAI path. Signing comes last: sign_request
 * needs the finished URL and the final body, because the signature is computed over both.
 */
#include "core/provider/bedrock.h"

#include <algorithm>
#include <chrono>

#include "core/auth/sigv4.h"
#include "core/provider/env.h"
#include "core/provider/model_match.h"
#include "core/provider/url.h"

namespace drova::provider {

namespace {

constexpr std::string_view kRuntimeHostLabel = "bedrock-runtime";

// The region's leading letters decide: "cn-north-1" gives "amazonaws.com.cn", while "us-east-1"
// matches neither prefix and gives "amazonaws.com".
std::string_view partition_domain(std::string_view region) {
  if (region.starts_with("eusc-")) return "amazonaws.eu";
  if (region.starts_with("cn-")) return "amazonaws.com.cn";
  return "amazonaws.com";
}

}  // namespace

std::string bedrock_runtime_url(std::string_view region) {
  std::string url = "https://";
  url.append(kRuntimeHostLabel).append(".").append(region).append(".").append(partition_domain(region));
  return url;
}

BedrockProvider bedrock_provider_from_env() {
  std::string region;
  if (auto v = read_env("AWS_DEFAULT_REGION"))
    region = std::move(*v);
  else if (auto r = read_env("AWS_REGION"))
    region = std::move(*r);
  else
    region = "us-east-1";

  // An empty override counts as unset and falls through to the regional endpoint. Trailing slashes
  // go because the paths added later begin with '/'.
  if (auto base = read_env("BEDROCK_BASE_URL"); base && !base->empty()) {
    while (!base->empty() && base->back() == '/') base->pop_back();
    // With an explicit base URL the cross-region variable is not read, so model ids go out without
    // a prefix.
    return BedrockProvider(std::move(region), std::move(*base), std::nullopt);
  }
  std::string base_url = bedrock_runtime_url(region);
  std::optional<std::string> prefix;
  // The dot is added here, so the variable holds just "us" and the stored prefix is "us.".
  if (auto cross = read_env("BEDROCK_CROSS_REGION"); cross && !cross->empty()) prefix = std::move(*cross) + ".";
  return BedrockProvider(std::move(region), std::move(base_url), std::move(prefix));
}

Result<void> BedrockProvider::validate() const {
  if (!read_env("AWS_ACCESS_KEY_ID"))
    return std::unexpected(LlmError::bad_request(
        "AWS Bedrock requires AWS credentials. Set AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY (and optionally "
        "AWS_SESSION_TOKEN) in the environment.",
        400));
  return {};
}

std::string_view BedrockProvider::strip_model_prefix(std::string_view model) const {
  return strip_fixed_prefix(model, "bedrock/");
}

// With the prefix "us.", "nova" becomes "us.nova" and "us.nova" stays as it is. Since the dot is
// part of the comparison, an id such as "usual" still gets the prefix.
std::string BedrockProvider::model_id(std::string_view model) const {
  if (!cross_region_prefix_ || model.starts_with(*cross_region_prefix_)) return std::string(model);
  return *cross_region_prefix_ + std::string(model);
}

namespace {

// base_url + "/model/" + id + suffix. An id of "." or ".." would be resolved
// away as a dot segment and send the request to another endpoint, so it is
// refused.
Result<std::string> model_url(std::string_view base, std::string_view id, std::string_view suffix) {
  auto segment = encode_path_segment(id, "model id");
  if (!segment) return std::unexpected(std::move(segment.error()));
  std::string url;
  // 7 is the length of "/model/".
  url.reserve(base.size() + 7 + segment->size() + suffix.size());
  url.append(base).append("/model/").append(*segment).append(suffix);
  return url;
}

}  // namespace

// The OpenAI path only selects the operation: chat goes to /converse, embeddings to /invoke.
// Another path is appended to the base URL unchanged, and the model is then ignored.
Result<std::string> BedrockProvider::build_url(std::string_view path, std::string_view model) const {
  if (path.find("chat/completions") != std::string_view::npos) return model_url(base_url_, model_id(model), "/converse");
  if (path.find("embeddings") != std::string_view::npos) return model_url(base_url_, model_id(model), "/invoke");
  return base_url_ + std::string(path);
}

// Only chat has a streaming operation of its own; other paths get the same URL as a plain request.
Result<std::string> BedrockProvider::build_stream_url(std::string_view path, std::string_view model) const {
  if (path.find("chat/completions") != std::string_view::npos)
    return model_url(base_url_, model_id(model), "/converse-stream");
  return build_url(path, model);
}

// An empty list means that a credential was absent or that signing failed.
HeaderList BedrockProvider::sign_request(std::string_view method, std::string_view url, std::string_view body) const {
  auto access_key = read_env("AWS_ACCESS_KEY_ID");
  auto secret_key = read_env("AWS_SECRET_ACCESS_KEY");
  if (!access_key || !secret_key) return {};
  auth::AwsCredentials credentials{std::move(*access_key), std::move(*secret_key), read_env("AWS_SESSION_TOKEN")};
  auth::SigV4Request request{method, url, body, {}};
  auth::SigV4Scope scope{region_, "bedrock", std::chrono::system_clock::now()};
  auto signed_headers = auth::sign_v4(credentials, request, scope);
  // Stands after signing, which still needs the key, and before the early return, so a failed
  // signing passes through here too.
  std::fill(credentials.secret_access_key.begin(), credentials.secret_access_key.end(), '\0');
  if (!signed_headers) return {};
  return HeaderList(signed_headers->begin(), signed_headers->end());
}

Result<void> BedrockProvider::transform_request(json::Value& body) const {
  bedrock_transform_request(body);
  return {};
}

Result<void> BedrockProvider::transform_response(json::Value& body) const {
  bedrock_transform_response(body);
  return {};
}

Result<std::optional<model::ChatCompletionChunk>> BedrockProvider::parse_event_stream_event(
    std::string_view event_type, std::string_view payload) const {
  return bedrock_stream_event_to_chunk(event_type, payload);
}

}  // namespace drova::provider
