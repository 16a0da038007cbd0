// The batch operations end to end against the fake: the creation body as
// bytes, list queries, ids in paths, the empty cancel body, list decoding and
// the headers a provider computes.
#include <gtest/gtest.h>

#include "tests/core/client/service_files_support.h"

namespace drova::client {
namespace {

using namespace testing;

// Metadata has three cases: nullopt leaves the member out, a JSON null is written as null, and any
// other value is written as it is.
model::CreateBatchRequest batch_request(std::optional<json::Value> metadata = std::nullopt) {
  return model::CreateBatchRequest{"file-1", "/v1/chat/completions", "24h", std::move(metadata)};
}

TEST_F(ServiceEndpoints, BatchesRoundTripThroughTheService) {
  ClientHandle c = openai();
  // The keys are given as "team", "a" but the expected bytes below have "a" first: members are
  // written in sorted order, not in order of insertion.
  json::Value metadata = json::Object{{"team", "ml"}, {"a", 1}};
  Result<model::BatchObject> created = run(LlmClient::create_batch(c, batch_request(metadata)));
  ASSERT_TRUE(created) << error_text(created);
  EXPECT_EQ(created->status, model::BatchStatus::Validating);
  EXPECT_EQ(created->metadata, std::optional<json::Value>(metadata));
  EXPECT_EQ(logged_bytes(last()),
            R"({"input_file_id":"file-1","endpoint":"/v1/chat/completions","completion_window":"24h",)"
            R"("metadata":{"a":1,"team":"ml"}})");
  // A second batch exists so that the listing below has something left after its first page.
  Result<model::BatchObject> second = run(LlmClient::create_batch(c, batch_request()));
  ASSERT_TRUE(second) << error_text(second);

  Result<model::BatchObject> got = run(LlmClient::retrieve_batch(c, created->id));
  ASSERT_TRUE(got) << error_text(got);
  EXPECT_EQ(*got, *created);

  // A limit of 1 with two batches stored gives one item, has_more true and a last_id that serves
  // as the cursor for the next page.
  Result<model::BatchListResponse> page = run(LlmClient::list_batches(c, model::BatchListQuery{1, std::nullopt}));
  ASSERT_TRUE(page) << error_text(page);
  ASSERT_EQ(page->data.size(), 1u);
  EXPECT_EQ(page->has_more, std::optional<bool>(true));
  EXPECT_EQ(page->last_id, std::optional<std::string>(created->id));
  // Continues after the first batch. The limit of 5 leaves room for more, yet one item comes back,
  // so the cursor's own batch is not repeated.
  Result<model::BatchListResponse> rest = run(LlmClient::list_batches(c, model::BatchListQuery{5, page->last_id}));
  ASSERT_TRUE(rest) << error_text(rest);
  ASSERT_EQ(rest->data.size(), 1u);
  EXPECT_EQ(rest->data[0].id, second->id);

  Result<model::BatchObject> cancelled = run(LlmClient::cancel_batch(c, created->id));
  ASSERT_TRUE(cancelled) << error_text(cancelled);
  EXPECT_EQ(cancelled->status, model::BatchStatus::Cancelling);
  // Keeps the cancel request for the three checks below, since last() follows the log as it grows.
  const json::Value sent = last();
  EXPECT_EQ(field(sent, "method"), "POST");
  // Cancelling posts no bytes at all, not "{}", but still declares the JSON content type.
  EXPECT_EQ(logged_bytes(sent), "");
  EXPECT_EQ(logged_header(sent, "Content-Type"), std::optional<std::string>("application/json"));

  // The message inside the server's error body is carried through after the prefix for the error
  // kind.
  EXPECT_EQ(error_text(run(LlmClient::retrieve_batch(c, "batch_none"))),
            "not found: No batch found with id 'batch_none'.");
}

TEST_F(ServiceEndpoints, BatchBodiesWriteMetadataOnlyWhenPresent) {
  ClientHandle c = openai();
  (void)run(LlmClient::create_batch(c, batch_request()));
  (void)run(LlmClient::create_batch(c, batch_request(json::Value())));
  (void)run(LlmClient::create_batch(c, batch_request(json::Value("text"))));
  const json::Array requests = fake().requests();
  ASSERT_EQ(requests.size(), 3u);
  // Ends before the closing brace, so each expectation adds its own tail: "}" alone, or the
  // metadata member and the brace.
  const std::string head = R"({"input_file_id":"file-1","endpoint":"/v1/chat/completions","completion_window":"24h")";
  EXPECT_EQ(logged_bytes(requests[0]), head + "}");
  EXPECT_EQ(logged_bytes(requests[1]), head + R"(,"metadata":null})");
  EXPECT_EQ(logged_bytes(requests[2]), head + R"(,"metadata":"text"})");
}

TEST_F(ServiceEndpoints, BatchUrlsKeepIdsInOneSegmentAndTheLimitFirst) {
  ClientHandle c = openai();
  using Q = model::BatchListQuery;
  (void)run(LlmClient::list_batches(c, std::nullopt));
  (void)run(LlmClient::list_batches(c, Q{}));
  (void)run(LlmClient::list_batches(c, Q{std::nullopt, std::string("b/1")}));
  (void)run(LlmClient::list_batches(c, Q{0, std::string("b_2")}));
  (void)run(LlmClient::list_batches(c, Q{std::nullopt, std::string()}));
  (void)run(LlmClient::retrieve_batch(c, "a/b?c&d"));
  (void)run(LlmClient::retrieve_batch(c, ""));
  (void)run(LlmClient::cancel_batch(c, ""));
  // A missing query and an empty one both give the bare path. A limit of 0 and an empty cursor are
  // still present values and are written. In "a/b?c&d" the slash, question mark and ampersand
  // become %2F, %3F and %26, which keeps the id in one path segment. An empty id leaves an empty
  // segment.
  EXPECT_EQ(raw_paths(), (std::vector<std::string>{
                             "/v1/batches",
                             "/v1/batches",
                             "/v1/batches?after=b%2F1",
                             "/v1/batches?limit=0&after=b_2",
                             "/v1/batches?after=",
                             "/v1/batches/a%2Fb%3Fc%26d",
                             "/v1/batches/",
                             "/v1/batches//cancel",
                         }));
  // Percent-encoding does not change dots, and ".." as a segment would mean the parent path. The
  // call fails instead, and the log stays at the eight requests made above.
  EXPECT_FALSE(run(LlmClient::cancel_batch(c, "..")));
  EXPECT_EQ(fake().requests().size(), 8u);

  ClientHandle az = azure();
  // Empties the log so the expected paths below start with the Azure requests.
  fake().reset();
  (void)run(LlmClient::cancel_batch(az, "b1"));
  (void)run(LlmClient::list_batches(az, Q{3, std::nullopt}));
  // A batch call names no model, so the deployment segment is empty and leaves a double slash. The
  // api-version comes first in the query and the limit is appended after it.
  EXPECT_EQ(raw_paths(), (std::vector<std::string>{"/openai/deployments//batches/b1/cancel?api-version=2024-10-21",
                                                   "/openai/deployments//batches?api-version=2024-10-21&limit=3"}));
}

TEST_F(ServiceEndpoints, BatchListAnswersDecodeAsTheyCome) {
  ClientHandle c = openai();
  // The four steps are used up in order, one for each list call below, so calls and steps must be
  // changed together.
  fake().script(R"({"path": "/v1/batches", "method": "GET", "steps": [
      {"json": {"object": "list", "data": [], "has_more": null, "first_id": null}},
      {"json": {"object": "list"}},
      {"json": ["list", [], true, "a"]},
      {"json": {"object": "list", "data": [{"id": "b"}]}}]})");
  Result<model::BatchListResponse> empty = run(LlmClient::list_batches(c, std::nullopt));
  ASSERT_TRUE(empty) << error_text(empty);
  // An explicit null reads the same as an absent member.
  EXPECT_EQ(empty->has_more, std::nullopt);
  EXPECT_EQ(empty->first_id, std::nullopt);
  EXPECT_EQ(error_text(run(LlmClient::list_batches(c, std::nullopt))), "serialization error: missing field `data`");
  // An array is read by position as object, data, has_more and first_id. The fifth place, last_id,
  // is absent and so stays empty.
  Result<model::BatchListResponse> array = run(LlmClient::list_batches(c, std::nullopt));
  ASSERT_TRUE(array) << error_text(array);
  EXPECT_EQ(array->first_id, std::optional<std::string>("a"));
  EXPECT_EQ(array->last_id, std::nullopt);
  Result<model::BatchListResponse> bad_item = run(LlmClient::list_batches(c, std::nullopt));
  // Checks the prefix alone, so the test does not depend on which of the item's missing fields is
  // reported first.
  EXPECT_EQ(error_text(bad_item).rfind("serialization error: missing field `", 0), 0u) << error_text(bad_item);
}

TEST_F(ServiceEndpoints, BatchRequestsShowTheProviderTheirBody) {
  ClientHandle c = showing();
  (void)run(LlmClient::create_batch(c, batch_request(json::Value())));
  (void)run(LlmClient::retrieve_batch(c, "b"));
  (void)run(LlmClient::list_batches(c, std::nullopt));
  (void)run(LlmClient::cancel_batch(c, "b"));
  const json::Array requests = fake().requests();
  ASSERT_EQ(requests.size(), 4u);
  const std::string base = fake().url("/v1/batches");
  const std::string bytes = logged_bytes(requests[0]);
  // The signature must cover exactly the bytes that were sent, so the expected value is built from
  // the logged body and not from a literal.
  EXPECT_EQ(logged_header(requests[0], "X-Sig"), std::optional<std::string>("POST " + base + " [" + bytes + "]"));
  // Compared as parsed values, because the header is made from the JSON value and may order its
  // members differently from the body.
  EXPECT_EQ(*json::parse(*logged_header(requests[0], "X-Body")), *json::parse(bytes));
  const std::vector<std::string> signatures = {"GET " + base + "/b []", "GET " + base + " []",
                                               "POST " + base + "/b/cancel []"};
  // Starts at 1 because request 0 is the creation checked above, so request 1 pairs with signature
  // 0. None of these three has a body: the provider sees null and empty bytes.
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(logged_header(requests[i], "X-Body"), std::optional<std::string>("null")) << i;
    EXPECT_EQ(logged_header(requests[i], "X-Sig"), std::optional<std::string>(signatures[i - 1])) << i;
  }
}

}  // namespace
}  // namespace drova::client
