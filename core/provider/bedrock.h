// BedrockProvider: the AWS Bedrock runtime through its Converse API.
//
// Models are named "bedrock/<model id>"; the id (with an optional
// cross-region prefix) travels percent-encoded in the URL path
// (/model/{id}/converse, /converse-stream, /invoke). Requests carry no API
// key: every request is signed with AWS Signature Version 4 from credentials
// read from the environment at each signing. Streamed answers use the AWS
// event-stream framing. The provider is built from the environment once per
// detection, immutable afterwards, and safe to share between threads.
//
// The body translations (OpenAI chat form to Converse and back, stream events
// to chunks) are free functions declared here and kept in bedrock_*.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"
#include "core/provider/provider.h"

namespace drova::provider {

inline constexpr std::string_view kBedrockLogTarget = "drova_llm::provider::bedrock";

class BedrockProvider final : public Provider {
 public:
  BedrockProvider(std::string region, std::string base_url, std::optional<std::string> cross_region_prefix)
      : region_(std::move(region)), base_url_(std::move(base_url)), cross_region_prefix_(std::move(cross_region_prefix)) {}

  Result<void> validate() const override;
  std::string_view name() const override { return "bedrock"; }
  std::string_view base_url() const override { return base_url_; }
  std::optional<Header> auth_header(std::string_view) const override { return std::nullopt; }
  bool matches_model(std::string_view model) const override { return model.starts_with("bedrock/"); }
  std::string_view strip_model_prefix(std::string_view model) const override;
  Result<void> transform_request(json::Value& body) const override;
  Result<void> transform_response(json::Value& body) const override;
  Result<std::string> build_url(std::string_view path, std::string_view model) const override;
  bool uses_event_stream() const override { return true; }
  Result<std::string> build_stream_url(std::string_view path, std::string_view model) const override;
  HeaderList sign_request(std::string_view method, std::string_view url, std::string_view body) const override;
  Result<std::optional<model::ChatCompletionChunk>> parse_event_stream_event(std::string_view event_type,
                                                                             std::string_view payload) const override;

  const std::string& region() const { return region_; }
  const std::optional<std::string>& cross_region_prefix() const { return cross_region_prefix_; }

  // The model id as sent: the cross-region prefix put in front unless the
  // model already begins with it.
  std::string model_id(std::string_view model) const;

 private:
  std::string region_;
  std::string base_url_;
  std::optional<std::string> cross_region_prefix_;  // ends in '.'
};

// Reads AWS_DEFAULT_REGION, AWS_REGION, BEDROCK_BASE_URL and BEDROCK_CROSS_REGION.
BedrockProvider bedrock_provider_from_env();

// The regional runtime endpoint: https://bedrock-runtime.<region>.<partition domain>.
std::string bedrock_runtime_url(std::string_view region);

// Body translations; none of them fails except the stream conversion.
void bedrock_transform_request(json::Value& body);
json::Array bedrock_convert_content_parts(const json::Array& parts);
void bedrock_transform_response(json::Value& body);
std::vector<json::Value> bedrock_extract_tool_calls(const json::Array& blocks);
std::string_view bedrock_finish_reason(std::string_view stop_reason);
Result<std::optional<model::ChatCompletionChunk>> bedrock_stream_event_to_chunk(std::string_view event_type,
                                                                                 std::string_view payload);

}  // namespace drova::provider
