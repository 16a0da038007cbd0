/*
 * Adapts chat requests and answers to Azure OpenAI, where the URL rather than the body names the
 * deployment. The endpoint and API version come from the environment or the caller, and an empty
 * endpoint is reported by validate instead of at construction. build_url places the model in the
 * path and adds the API version, while transform_request removes the model from the body along
 * with parameters that reasoning models do not take. transform_response supplies a refusal message
 * for a choice that the content filter left without one.
 */
#include "core/provider/azure.h"

#include "core/provider/env.h"
#include "core/provider/model_match.h"
#include "core/provider/url.h"

namespace drova::provider {

namespace {

constexpr std::string_view kDeployments = "/openai/deployments/";

// The deployment part and the request paths begin with a slash, so one left on the base would be
// doubled.
std::string trim_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

bool is_reasoning_model(std::string_view model) {
  for (std::string_view family : {"o1", "o3", "o4"}) {
    if (model == family) return true;
    // The third character must end the family name: "o1-mini" matches, "o10" does not. The size
    // test guards the access to model[2].
    if (model.size() >= 3 && model.starts_with(family) && (model[2] == '-' || model[2] == '.')) return true;
  }
  return false;
}

bool is_o1_model(std::string_view model) {
  return model == "o1" || (model.size() >= 3 && model.starts_with("o1") && (model[2] == '-' || model[2] == '.'));
}

// True iff the query text (after '?', before any '#') has a parameter named api-version.
bool has_api_version(std::string_view query) {
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view param = query.substr(0, amp);
    // Without '=', find returns npos and the whole parameter is compared, so a bare "api-version"
    // also counts. The name must match in full: "my-api-version=1" does not.
    if (param.substr(0, param.find('=')) == "api-version") return true;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return false;
}

}  // namespace

AzureProvider::AzureProvider(std::string base_url, std::string api_version)
    : base_url_(trim_trailing_slashes(std::move(base_url))), api_version_(std::move(api_version)) {}

AzureProvider AzureProvider::create(std::string base_url) {
  std::optional<std::string> version = read_env("AZURE_API_VERSION");
  return AzureProvider(std::move(base_url), version ? std::move(*version) : std::string(kAzureDefaultApiVersion));
}

AzureProvider azure_provider_from_env() {
  std::optional<std::string> endpoint = read_env("AZURE_OPENAI_ENDPOINT");
  // The second variable is read only when the first yields nothing. If both are missing, the base
  // URL is empty and validate fails.
  if (!endpoint) endpoint = read_env("AZURE_ENDPOINT");
  return AzureProvider::create(endpoint ? std::move(*endpoint) : std::string());
}

Result<void> AzureProvider::validate() const {
  if (!base_url_.empty()) return {};
  return std::unexpected(LlmError::bad_request(
      "Azure OpenAI requires a base URL. Set AZURE_OPENAI_ENDPOINT=https://{resource}.openai.azure.com "
      "(or AZURE_ENDPOINT as a fallback).",
      400));
}

std::optional<Header> AzureProvider::auth_header(std::string_view key) const {
  return Header{"api-key", std::string(key)};
}

std::string_view AzureProvider::strip_model_prefix(std::string_view model) const {
  return strip_fixed_prefix(model, "azure/");
}

Result<std::string> AzureProvider::build_url(std::string_view path, std::string_view model) const {
  if (base_url_.empty()) return std::string(path);
  std::string_view base = base_url_;
  // The base is cut into three parts so that the path can go between them: "host/a?x=1#f" gives
  // location "host/a", query "x=1" and fragment "#f".
  std::size_t q = query_start(base);
  std::string_view location = base.substr(0, q);
  std::string_view query;     // without its '?'
  std::string_view fragment;  // with its '#'
  if (q < base.size()) {
    std::string_view rest = base.substr(q);
    std::size_t hash = rest.find('#');
    fragment = hash == std::string_view::npos ? std::string_view() : rest.substr(hash);
    rest = rest.substr(0, hash);
    if (!rest.empty() && rest.front() == '?') query = rest.substr(1);
  }

  std::string url(location);
  // A base that already names a deployment is used as it is, and the model is ignored. Otherwise
  // the model is encoded as one path segment, and a name that cannot be encoded fails the call.
  if (location.find(kDeployments) == std::string_view::npos) {
    Result<std::string> deployment = encode_path_segment(model, "Azure deployment name");
    if (!deployment) return std::unexpected(std::move(deployment.error()));
    url.append(kDeployments).append(*deployment);
  }
  url.append(path);
  // The '?' can be written at once because something always follows it: the base's own query, or
  // the version added below. Base "host", path "/chat", model "m" and version "v" give
  // "host/openai/deployments/m/chat?api-version=v".
  url.push_back('?');
  url.append(query);
  // A version already in the base URL wins over the configured one, and the parameter is not sent
  // twice.
  if (!has_api_version(query)) {
    if (!query.empty()) url.push_back('&');
    url.append("api-version=");
    append_percent_encoded(url, api_version_);
  }
  url.append(fragment);
  return url;
}

Result<void> AzureProvider::transform_request(json::Value& body) const {
  json::Object* object = body.as_object();
  if (object == nullptr) return {};
  std::string model;
  if (auto it = object->find("model"); it != object->end()) {
    // The name is copied before the erase because the checks below still need it. A missing or
    // non-string model leaves it empty, which matches no reasoning family.
    if (const std::string* s = it->second.as_string()) model = *s;
    object->erase(it);
  }
  if (!is_reasoning_model(model)) return {};
  object->erase("temperature");
  object->erase("top_p");
  // Only the o1 family also loses the streaming keys; o3 and o4 models keep theirs.
  if (is_o1_model(model)) {
    object->erase("stream");
    object->erase("stream_options");
  }
  return {};
}

Result<void> AzureProvider::transform_response(json::Value& body) const {
  json::Value* choices = body.pointer("/choices");
  if (choices == nullptr) return {};
  json::Array* list = choices->as_array();
  if (list == nullptr) return {};
  for (json::Value& choice : *list) {
    json::Object* c = choice.as_object();
    // A choice that already has a message is left alone, so an existing answer is never
    // overwritten. The finish reason must confirm the filter too, since filter results by
    // themselves do not mean the content was withheld.
    if (c == nullptr || !c->contains("content_filter_results") || c->contains("message")) continue;
    auto reason = c->find("finish_reason");
    if (reason == c->end() || reason->second.as_string() == nullptr || *reason->second.as_string() != "content_filter")
      continue;
    // The refusal goes into the choice that was filtered, whatever its place.
    c->emplace("message", json::Object{{"role", "assistant"}, {"content", nullptr}, {"refusal", kAzureRefusal}});
    return {};
  }
  return {};
}

}  // namespace drova::provider
