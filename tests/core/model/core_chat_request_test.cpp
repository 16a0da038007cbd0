/*
 * Checks the request body built from a core chat request, whose tool parameters and extra body are
 * already parsed JSON values. The encoder takes the model name and stream flag as arguments, and
 * these decide what the body says. The last test builds the same request in the form that keeps
 * those values as JSON text, and expects an equal body.
 */
#include "core/model/core_chat_request.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json/value.h"

namespace drova::model {
namespace {

// The tests using this pass "gpt" as the model, so the "provider/gpt" stored here must not reach
// the body.
CoreChatCompletionRequest sample() {
  CoreChatCompletionRequest request;
  request.model = "provider/gpt";
  request.messages.push_back(Message(SystemMessage{"be brief", std::nullopt}));
  request.temperature = 0.5;
  request.logit_bias = std::map<std::string, double>{{"50256", -100.0}, {"11", 1.0}};
  CoreChatCompletionTool tool;
  tool.function.name = "f";
  // The parse result is dereferenced unchecked, so the literal must stay valid JSON.
  tool.function.parameters = *json::parse(R"({"type":"object","properties":{}})");
  request.tools = std::vector<CoreChatCompletionTool>{tool};
  request.extra_body = *json::parse(R"({"b":[1,2.5],"a":null})");
  return request;
}

TEST(CoreChatCompletionRequest, BodyCarriesTheParsedValuesWithModelAndStreamSet) {
  json::Value body = serialize_core_chat_completion_request(sample(), "gpt", true);
  EXPECT_EQ(json::to_string(body),
            R"({"extra_body":{"a":null,"b":[1,2.5]},"logit_bias":{"11":1.0,"50256":-100.0},)"
            R"("messages":[{"content":"be brief","role":"system"}],"model":"gpt","stream":true,"temperature":0.5,)"
            R"("tools":[{"function":{"name":"f","parameters":{"properties":{},"type":"object"}},"type":"function"}]})");
}

TEST(CoreChatCompletionRequest, PresentNullIsSentAndAbsentFieldsAreLeftOut) {
  CoreChatCompletionRequest request;
  // A default JSON value is null, and setting it differs from leaving the field unset. The empty
  // message list is written too.
  request.extra_body = json::Value();
  EXPECT_EQ(json::to_string(serialize_core_chat_completion_request(request, "m", false)),
            R"({"extra_body":null,"messages":[],"model":"m","stream":false})");
}

// For texts that are JSON, the class record's own wire encoder gives the same body.
TEST(CoreChatCompletionRequest, AgreesWithTheClassRecordsEncoder) {
  ChatCompletionRequest text_form;
  text_form.model = "provider/gpt";
  text_form.messages.push_back(Message(SystemMessage{"be brief", std::nullopt}));
  text_form.temperature = 0.5;
  text_form.logit_bias = std::map<std::string, double>{{"50256", -100.0}, {"11", 1.0}};
  ChatCompletionTool tool;
  tool.function.name = "f";
  tool.function.parameters = R"({"type":"object","properties":{}})";
  text_form.tools = std::vector<ChatCompletionTool>{tool};
  text_form.extra_body = R"({"b":[1,2.5],"a":null})";
  // Compares JSON values, so parameters sent as a quoted string instead of an object would fail
  // here.
  EXPECT_EQ(serialize_chat_completion_request(text_form, "gpt", true),
            serialize_core_chat_completion_request(sample(), "gpt", true));
}

}  // namespace
}  // namespace drova::model
