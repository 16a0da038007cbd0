// The responses-API operations end to end against the fake: the creation
// body as bytes (member order, flattened tools, null temperatures), the
// model sent as given, ids in paths and the empty cancel body.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/core/client/service_files_support.h"

namespace drova::client {
namespace {

using namespace testing;

// Sets just the two members that are always written. The optional ones stay unset, so a test sees
// in the body only what it adds itself.
model::CreateResponseRequest response_request(std::string model, json::Value input) {
  model::CreateResponseRequest r;
  r.model = std::move(model);
  r.input = std::move(input);
  return r;
}

TEST_F(ServiceEndpoints, ResponsesRoundTripThroughTheService) {
  ClientHandle c = openai();
  // The client's own provider serves it, and the routing prefix stays.
  Result<model::ResponseObject> created = run(LlmClient::create_response(c, response_request("mistral/x", "hi")));
  ASSERT_TRUE(created) << error_text(created);
  EXPECT_EQ(created->model, "mistral/x");
  EXPECT_EQ(created->status, "completed");
  ASSERT_EQ(created->output.size(), 1u);
  EXPECT_EQ(created->output[0].item_type, "message");
  EXPECT_EQ(created->usage->total_tokens, 9u);
  // Model comes before input here, which is not key order: this body is written in the order of
  // the request type, unlike the chat body.
  EXPECT_EQ(logged_bytes(last()), R"({"model":"mistral/x","input":"hi"})");
  EXPECT_EQ(field(last(), "raw_path"), "/v1/responses");

  // The id comes from the creation above, so the fake must still hold that response; a reset
  // between the two calls would break the comparison.
  Result<model::ResponseObject> got = run(LlmClient::retrieve_response(c, created->id));
  ASSERT_TRUE(got) << error_text(got);
  EXPECT_EQ(*got, *created);

  // Scripted because the fake refuses to cancel a response that is already completed, as the end
  // of this test shows. The answer leaves out `usage`, which must decode to an empty optional, and
  // its `error` is kept as plain JSON.
  fake().script(R"({"path": "/v1/responses/resp_9/cancel", "steps": [{"json": {"id": "resp_9", "object": "response",
      "created_at": 1, "model": "m", "status": "cancelled", "output": [], "error": {"code": "x"}}}]})");
  Result<model::ResponseObject> cancelled = run(LlmClient::cancel_response(c, "resp_9"));
  ASSERT_TRUE(cancelled) << error_text(cancelled);
  EXPECT_EQ(cancelled->status, "cancelled");
  EXPECT_EQ(cancelled->usage, std::nullopt);
  EXPECT_EQ(cancelled->error, std::optional<json::Value>(json::Object{{"code", "x"}}));
  EXPECT_EQ(field(last(), "method"), "POST");
  // Cancelling is a POST without any body, not one with an empty object or null.
  EXPECT_EQ(logged_bytes(last()), "");

  // The service's refusal of a finished response comes back as its error.
  EXPECT_EQ(error_text(run(LlmClient::cancel_response(c, created->id))),
            "bad request: Only responses created with background=true can be cancelled.");
}

TEST_F(ServiceEndpoints, ResponseBodiesKeepTheirMemberOrder) {
  ClientHandle c = openai();
  model::CreateResponseRequest full = response_request("gpt-4o", json::Array{json::Object{{"role", "user"}}});
  full.instructions = "be brief";
  // A tool is written as its type followed by the members of its config in key order. The config's
  // own "type" is not merged, so the first tool carries the member twice, "web_search" and then
  // "inner". A null config adds nothing.
  full.tools = std::vector<model::ResponseTool>{
      {"web_search", json::Object{{"b", 1}, {"a", json::Array{}}, {"type", "inner"}}}, {"file_search", json::Value()}};
  full.temperature = 0.7;
  full.max_output_tokens = 64;
  // The optional now holds a JSON null, which is sent as `null`; an unset optional would leave the
  // member out.
  full.metadata = json::Value();
  model::CreateResponseRequest empty_tools = response_request("", json::Value());
  // Makes the list present but empty, so the body shows `[]` where an unset list would show
  // nothing.
  empty_tools.tools.emplace();
  // JSON has no NaN, so a temperature like this goes out as null.
  empty_tools.temperature = std::nan("");
  model::CreateResponseRequest whole = response_request("m", json::Object{});
  // A whole number must keep its fraction in the bytes: `1.0`, not `1`.
  whole.temperature = 1.0;
  whole.metadata = json::Object{{"k", "v"}};

  // The answers do not matter here, only the logged bytes. The calls run one after another, so the
  // log has the same order as this list.
  for (const auto& r : {full, empty_tools, whole}) (void)run(LlmClient::create_response(c, r));
  const json::Array requests = fake().requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(logged_bytes(requests[0]),
            R"({"model":"gpt-4o","input":[{"role":"user"}],"instructions":"be brief",)"
            R"("tools":[{"type":"web_search","a":[],"b":1,"type":"inner"},{"type":"file_search"}],)"
            R"("temperature":0.7,"max_output_tokens":64,"metadata":null})");
  // An empty model is the service's to refuse.
  EXPECT_EQ(logged_bytes(requests[1]), R"({"model":"","input":null,"tools":[],"temperature":null})");
  EXPECT_EQ(logged_bytes(requests[2]), R"({"model":"m","input":{},"temperature":1.0,"metadata":{"k":"v"}})");
}

// Flattening writes a config's members beside the tool's type, so only an object, or null for no
// members, can work. Each other JSON kind gives an error that names it.
TEST_F(ServiceEndpoints, AToolConfigThatCannotBeFlattenedIsRefusedBeforeSending) {
  ClientHandle c = openai();
  const std::vector<std::pair<json::Value, std::string>> cases = {
      {json::Value(true), "a boolean"}, {json::Value(-3), "an integer"}, {json::Value(1.5), "a float"},
      {json::Value("x"), "a string"},   {json::Array{}, "a sequence"},
  };
  for (const auto& [config, kind] : cases) {
    model::CreateResponseRequest r = response_request("m", "hi");
    // The first tool is valid and the second is not, so one bad config has to refuse the request
    // as a whole, even after a good tool.
    r.tools = std::vector<model::ResponseTool>{{"web_search", json::Object{}}, {"code", config}};
    EXPECT_EQ(error_text(run(LlmClient::create_response(c, r))),
              "serialization error: can only flatten structs and maps (got " + kind + ")");
  }
  // Checked once after the loop, so it covers all the cases together.
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(ServiceEndpoints, ResponseUrlsAndHeaders) {
  ClientHandle c = showing();
  (void)run(LlmClient::create_response(c, response_request("m", "hi")));
  (void)run(LlmClient::retrieve_response(c, "r/1?x"));
  (void)run(LlmClient::retrieve_response(c, ""));
  (void)run(LlmClient::cancel_response(c, ""));
  // As with deployment names, an id of ".." is refused, so the five calls above leave only four
  // paths in the log.
  EXPECT_FALSE(run(LlmClient::cancel_response(c, "..")));
  // An id is escaped into one segment: "r/1?x" becomes "r%2F1%3Fx". An empty id is sent as it is
  // and leaves a trailing or doubled slash.
  EXPECT_EQ(raw_paths(), (std::vector<std::string>{"/v1/responses", "/v1/responses/r%2F1%3Fx", "/v1/responses/",
                                                   "/v1/responses//cancel"}));
  const json::Array requests = fake().requests();
  const std::string base = fake().url("/v1/responses");
  // The header hook sees the body as a JSON value, printed in key order with input first. The
  // signature hook below sees the bytes really sent, with model first. A signature made from the
  // value would not match the bytes.
  EXPECT_EQ(logged_header(requests[0], "X-Body"), std::optional<std::string>(R"({"input":"hi","model":"m"})"));
  EXPECT_EQ(logged_header(requests[0], "X-Sig"),
            std::optional<std::string>("POST " + base + R"( [{"model":"m","input":"hi"}])"));
  // Without a body, the header hook gets a JSON null while the signature covers zero bytes, hence
  // the empty brackets.
  EXPECT_EQ(logged_header(requests[3], "X-Body"), std::optional<std::string>("null"));
  EXPECT_EQ(logged_header(requests[3], "X-Sig"), std::optional<std::string>("POST " + base + "//cancel []"));

  ClientHandle az = azure();
  // Drops the four requests of the first client, so `raw_paths()` lists only those sent to Azure.
  fake().reset();
  (void)run(LlmClient::create_response(az, response_request("m", "hi")));
  (void)run(LlmClient::cancel_response(az, "r1"));
  // The deployment segment is empty: neither the client's "prod" nor the request's "m" appears in
  // these URLs. The api-version goes after the whole path, so it follows "/cancel" too.
  EXPECT_EQ(raw_paths(), (std::vector<std::string>{"/openai/deployments//responses?api-version=2024-10-21",
                                                   "/openai/deployments//responses/r1/cancel?api-version=2024-10-21"}));
}

TEST_F(ServiceEndpoints, ResponseAnswersThatDoNotDecodeAreSerializationErrors) {
  ClientHandle c = openai();
  // The two steps are used up in order, one for each retrieve below. The first lacks `output`; the
  // second has one, but its only item has no type.
  fake().script(R"({"path": "/v1/responses/r1", "steps": [{"json": {"id": "r1", "object": "response",
      "created_at": 1, "model": "m", "status": "done"}}, {"json": {"id": "r1", "object": "response",
      "created_at": 1, "model": "m", "status": "done", "output": [{"text": "no type"}]}}]})");
  EXPECT_EQ(error_text(run(LlmClient::retrieve_response(c, "r1"))), "serialization error: missing field `output`");
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. It
  // fixes the kind of error and leaves the rest of the message open.
  EXPECT_EQ(error_text(run(LlmClient::retrieve_response(c, "r1"))).rfind("serialization error: ", 0), 0u);
}

}  // namespace
}  // namespace drova::client
