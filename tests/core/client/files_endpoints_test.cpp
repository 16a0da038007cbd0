// The file operations end to end against the fake: upload form, listing
// queries, ids in paths, downloads as bytes, strict base64, retries and the
// headers a provider computes for them.
#include <gtest/gtest.h>

#include <atomic>

#include "core/client/base64.h"
#include "tests/core/client/service_files_support.h"

namespace drova::client {
namespace {

using namespace testing;

// Builds an upload request from text that is already base64. The file name comes second here but
// third in the request, so keep the order in mind when passing a purpose.
model::CreateFileRequest upload(std::string b64, std::optional<std::string> filename = std::nullopt,
                                model::FilePurpose purpose = model::FilePurpose::Batch) {
  return model::CreateFileRequest{std::move(b64), purpose, std::move(filename)};
}

// The decoder takes only the standard alphabet with full padding, and skips no whitespace. Symbols
// in the messages are decimal byte codes: 10 is a line feed, 45 a minus and 61 an equals sign.
// Offsets count from zero.
TEST(Base64, DecodesPaddedTextAndNamesEachFault) {
  struct Case {
    std::string text;
    std::string expected;  // the bytes, or the fault's description after "!"
  };
  // The last-symbol faults concern leftover bits. In "Zg==" the g stands for 32, binary 100000:
  // two bits finish the byte and the other four are zero. The h of "Zh==" is 33, so a leftover bit
  // is set and the text is refused. "Zm9vY" fails on length because one extra symbol carries six
  // bits, too few for a byte. The explicit length in the "AP8A/w==" case keeps the zero bytes in
  // the expected string.
  const std::vector<Case> cases = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"AP8A/w==", std::string("\0\xff\0\xff", 4)},
      {"Zm9v\n", "!Invalid symbol 10, offset 4."},
      {"Zm9", "!Invalid padding"},
      {"Zg", "!Invalid padding"},
      {"Zg=", "!Invalid padding"},
      {"Zm9-", "!Invalid symbol 45, offset 3."},
      {"Zm9_", "!Invalid symbol 95, offset 3."},
      {" Zg==", "!Invalid symbol 32, offset 0."},
      {"Zm\r\n9v", "!Invalid symbol 13, offset 2."},
      {"Zm9vY", "!Invalid input length: 5"},
      {"Z===", "!Invalid symbol 61, offset 1."},
      {"Zg=a", "!Invalid symbol 61, offset 2."},
      {"Zg==Zg==", "!Invalid symbol 61, offset 2."},
      {"Zh==", "!Invalid last symbol 104, offset 1."},
      {"Zm9=", "!Invalid last symbol 57, offset 2."},
  };
  for (const Case& c : cases) {
    std::expected<std::string, std::string> got = decode_base64(c.text);
    // Folds bytes and fault into one string so a single comparison covers both; no decoded value
    // in the table begins with "!", so they cannot be confused.
    std::string seen = got ? *got : "!" + got.error();
    EXPECT_EQ(seen, c.expected) << "input: " << c.text;
  }
}

// The steps share the state of the fake, so their order matters: the listing counts the uploads
// before it, and the last lookup relies on the delete.
TEST_F(ServiceEndpoints, FilesRoundTripThroughTheService) {
  ClientHandle c = openai();
  // The length is given because the data starts with a zero byte, where a plain C string would
  // end. It counts 14: two leading bytes, the ten characters of " raw bytes", and the line break
  // pair.
  const std::string data("\0\xff raw bytes\r\n", 14);
  // base64 of `data`
  Result<model::FileObject> created = run(LlmClient::create_file(c, upload("AP8gcmF3IGJ5dGVzDQo=", "in \"a\"\r\n.jsonl")));
  ASSERT_TRUE(created) << error_text(created);
  EXPECT_EQ(created->bytes, data.size());
  // Quotes and line breaks in a file name are percent-escaped as browsers
  // do, so a name can never end its header line or add a header.
  EXPECT_EQ(created->filename, "in %22a%22%0D%0A.jsonl");
  EXPECT_EQ(created->purpose, "batch");
  // Kept as a copy because last() follows the newest request, and more are sent below.
  const json::Value sent = last();
  EXPECT_TRUE(field(sent, "raw_path") == "/v1/files");
  // Only the start is compared, as the boundary after it is not fixed by the test.
  EXPECT_TRUE(logged_header(sent, "Content-Type")->starts_with("multipart/form-data; boundary="));
  EXPECT_EQ(logged_header(sent, "Authorization"), std::optional<std::string>("Bearer sk-test"));

  Result<model::FileObject> unnamed = run(LlmClient::create_file(c, upload("", std::nullopt)));
  ASSERT_TRUE(unnamed) << error_text(unnamed);
  // A missing file name is replaced by "upload", while a name that is given but empty, as in the
  // next upload, is kept.
  EXPECT_EQ(unnamed->filename, "upload");
  EXPECT_EQ(unnamed->bytes, 0u);
  Result<model::FileObject> empty_name =
      run(LlmClient::create_file(c, upload("Zm9v", std::string(), model::FilePurpose::FineTune)));
  ASSERT_TRUE(empty_name) << error_text(empty_name);
  EXPECT_EQ(empty_name->filename, "");
  EXPECT_EQ(empty_name->purpose, "fine-tune");

  Result<model::FileListResponse> listed = run(LlmClient::list_files(c, std::nullopt));
  ASSERT_TRUE(listed) << error_text(listed);
  // One entry for each of the three uploads above.
  ASSERT_EQ(listed->data.size(), 3u);
  EXPECT_EQ(listed->has_more, std::optional<bool>(false));

  Result<model::FileObject> got = run(LlmClient::retrieve_file(c, created->id));
  ASSERT_TRUE(got) << error_text(got);
  EXPECT_EQ(*got, *created);
  Result<std::string> content = run(LlmClient::file_content(c, created->id));
  ASSERT_TRUE(content) << error_text(content);
  // Checks that the zero byte, the 0xff and the line break come back unchanged, so nothing on the
  // way treats the content as text.
  EXPECT_EQ(*content, data);

  Result<model::DeleteResponse> deleted = run(LlmClient::delete_file(c, created->id));
  ASSERT_TRUE(deleted) << error_text(deleted);
  EXPECT_EQ(*deleted, (model::DeleteResponse{created->id, "file", true}));
  EXPECT_EQ(field(last(), "method"), "DELETE");
  Result<model::FileObject> gone = run(LlmClient::retrieve_file(c, created->id));
  EXPECT_EQ(error_text(gone), "not found: No such File object: " + created->id);
}

// Only the request paths are of interest, so the results are thrown away and may well be errors.
// Nine calls must give nine paths, in call order.
TEST_F(ServiceEndpoints, FileUrlsKeepIdsInOneSegmentAndQueriesInOrder) {
  ClientHandle c = openai();
  using Q = model::FileListQuery;
  (void)run(LlmClient::list_files(c, Q{}));
  (void)run(LlmClient::list_files(c, Q{"user data&x", 0, "file-1/2"}));
  (void)run(LlmClient::list_files(c, Q{std::string(), std::nullopt, std::nullopt}));
  (void)run(LlmClient::list_files(c, Q{std::nullopt, 4294967295u, std::string("f")}));
  (void)run(LlmClient::retrieve_file(c, "a/b?c#d"));
  (void)run(LlmClient::retrieve_file(c, ""));
  (void)run(LlmClient::delete_file(c, "é"));
  (void)run(LlmClient::file_content(c, ""));
  (void)run(LlmClient::file_content(c, "file-1"));
  // Query parameters keep the order purpose, limit, after, whichever are set. Absent ones are left
  // out, but a limit of 0 is still sent. A slash inside an id becomes %2F, so it cannot start a
  // new path segment, a space becomes %20, and é is escaped as its two UTF-8 bytes.
  EXPECT_EQ(raw_paths(), (std::vector<std::string>{
                             "/v1/files",
                             "/v1/files?purpose=user%20data%26x&limit=0&after=file-1%2F2",
                             "/v1/files?purpose=",
                             "/v1/files?limit=4294967295&after=f",
                             "/v1/files/a%2Fb%3Fc%23d",
                             "/v1/files/",
                             "/v1/files/%C3%A9",
                             "/v1/files//content",
                             "/v1/files/file-1/content",
                         }));
}

// Escaping does not help with these ids, since a dot is an ordinary character in a URL, so they
// are refused outright.
TEST_F(ServiceEndpoints, DotSegmentIdsAreRefusedBeforeSending) {
  // "/files/.." would reach another resource once the server resolves it.
  ClientHandle c = openai();
  // rfind with position 0 is a starts-with check: it yields 0 only if the text begins with the
  // prefix.
  EXPECT_EQ(error_text(run(LlmClient::delete_file(c, ".."))).rfind("bad request: ", 0), 0u);
  EXPECT_FALSE(run(LlmClient::retrieve_file(c, ".")));
  EXPECT_FALSE(run(LlmClient::file_content(c, "..")));
  EXPECT_TRUE(fake().requests().empty());
}

// The base URL already carries a query, so the file path has to be inserted before the question
// mark and further parameters joined with "&". The double slash is where a deployment name would
// stand; file calls have no model to fill it.
TEST_F(ServiceEndpoints, AzureFilePathsGoBeforeItsQuery) {
  ClientHandle c = azure();
  (void)run(LlmClient::retrieve_file(c, "file-1"));
  (void)run(LlmClient::list_files(c, model::FileListQuery{std::nullopt, 2, std::nullopt}));
  EXPECT_EQ(raw_paths(), (std::vector<std::string>{"/openai/deployments//files/file-1?api-version=2024-10-21",
                                                   "/openai/deployments//files?api-version=2024-10-21&limit=2"}));
  EXPECT_EQ(logged_header(last(), "api-key"), std::optional<std::string>("az-key"));
}

// The decoder's own description is passed on behind a fixed prefix, and the failure is a local
// 400: the empty request log shows that nothing was sent.
TEST_F(ServiceEndpoints, BadBase64FailsTheUploadBeforeSending) {
  ClientHandle c = openai();
  Result<model::FileObject> r = run(LlmClient::create_file(c, upload("Zm9v\n")));
  EXPECT_EQ(error_text(r), "bad request: invalid base64 file data: Invalid symbol 10, offset 4.");
  EXPECT_EQ(r.error().status(), std::optional<std::uint16_t>(400));
  EXPECT_TRUE(fake().requests().empty());
}

// Repeating an upload could store the file twice, so even a status that is normally worth retrying
// ends the call. Reading a file changes nothing and may be repeated.
TEST_F(ServiceEndpoints, UploadsAreSentOnceAndReadsAreRetried) {
  ClientHandle c = openai();
  // Each script offers a 200 as its second step, which a retry would pick up; a log of exactly one
  // request proves there was none. The reset keeps the rounds from adding up.
  for (int status : {500, 429}) {
    fake().reset();
    fake().script(R"({"path": "/v1/files", "steps": [{"status": )" + std::to_string(status) + R"(}, {"status": 200}]})");
    Result<model::FileObject> r = run(LlmClient::create_file(c, upload("Zm9v")));
    EXPECT_FALSE(r) << status;
    EXPECT_EQ(fake().requests().size(), 1u) << status;
  }
  fake().reset();
  fake().script(R"({"path": "/v1/files/file-9", "steps": [{"status": 500}, {"json": {"id": "file-9",
      "object": "file", "bytes": 3, "created_at": 1, "filename": "f", "purpose": "batch"}}]})");
  Result<model::FileObject> read = run(LlmClient::retrieve_file(c, "file-9"));
  ASSERT_TRUE(read) << error_text(read);
  // A field missing from the answer stays unset instead of getting a default.
  EXPECT_EQ(read->status, std::nullopt);
  // The 500 and the successful second attempt.
  EXPECT_EQ(fake().requests().size(), 2u);
}

// Separates two failures: valid JSON of the wrong shape is a serialization error naming the
// missing field, while a body that is not valid JSON as a whole is reported as Network.
TEST_F(ServiceEndpoints, FileAnswersDecodeAsTheyCome) {
  ClientHandle c = openai();
  fake().script(R"({"path": "/v1/files/f1", "method": "DELETE", "steps": [{"json": {"id": "f1", "object": "file"}}]})");
  EXPECT_EQ(error_text(run(LlmClient::delete_file(c, "f1"))), "serialization error: missing field `deleted`");

  // The three steps are used up in order by the three list calls below: a null has_more, an entry
  // with fields missing, and text after the closing brace. Adding a call in between would shift
  // the rest.
  fake().script(R"({"path": "/v1/files", "steps": [{"json": {"object": "list", "data": [], "has_more": null}},
      {"json": {"object": "list", "data": [{"id": "x"}]}}, {"body": "{\"object\": \"list\"} trailing"}]})");
  Result<model::FileListResponse> list = run(LlmClient::list_files(c, std::nullopt));
  ASSERT_TRUE(list) << error_text(list);
  EXPECT_EQ(list->has_more, std::nullopt);
  EXPECT_EQ(error_text(run(LlmClient::list_files(c, std::nullopt))).rfind("serialization error: missing field", 0),
            0u);
  Result<model::FileListResponse> not_json = run(LlmClient::list_files(c, std::nullopt));
  ASSERT_FALSE(not_json);
  EXPECT_EQ(not_json.error().kind(), ErrorKind::Network);

  // A download is never parsed, whatever it holds.
  fake().script(R"({"path": "/v1/files/f2/content", "steps": [{"body": "{\"a\": 1}"}, {"body": ""}]})");
  EXPECT_EQ(*run(LlmClient::file_content(c, "f2")), "{\"a\": 1}");
  EXPECT_EQ(*run(LlmClient::file_content(c, "f2")), "");
}

// The provider used here echoes what it was given into headers: the body in X-Body, and the
// method, URL and signed bytes in X-Sig. Even the upload, which does send a form, must show null
// and an empty byte list.
TEST_F(ServiceEndpoints, FileRequestsShowTheProviderANullBodyAndSignNoBytes) {
  ClientHandle c = showing();
  (void)run(LlmClient::create_file(c, upload("Zm9v")));
  (void)run(LlmClient::list_files(c, model::FileListQuery{std::nullopt, 1, std::nullopt}));
  (void)run(LlmClient::retrieve_file(c, "f"));
  (void)run(LlmClient::delete_file(c, "f"));
  (void)run(LlmClient::file_content(c, "f"));
  const std::string base = fake().url("/v1/files");
  // The signed URL includes the query, as the `?limit=1` entry shows. The order must match the
  // five calls above.
  const std::vector<std::string> signatures = {"POST " + base + " []", "GET " + base + "?limit=1 []",
                                               "GET " + base + "/f []", "DELETE " + base + "/f []",
                                               "GET " + base + "/f/content []"};
  const json::Array requests = fake().requests();
  // Has to stop the test on a mismatch, because the loop indexes both lists with the same counter.
  ASSERT_EQ(requests.size(), signatures.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(logged_header(requests[i], "X-Body"), std::optional<std::string>("null")) << i;
    EXPECT_EQ(logged_header(requests[i], "X-Sig"), std::optional<std::string>(signatures[i])) << i;
  }
}

// A token source that always fails and counts how often it was asked. The counter is mutable
// because token() is const, and atomic so the count holds whichever thread runs the coroutine.
class FailingTokens final : public TokenSource {
 public:
  asio::awaitable<Result<auth::SecretString>> token() const override {
    calls.fetch_add(1);
    co_return std::unexpected(LlmError::authentication("no credentials", 401));
  }
  mutable std::atomic<int> calls{0};
};

// Covers four kinds of call, files, batches and responses, to show that the token step comes
// before the work specific to each.
TEST_F(ServiceEndpoints, ATokenFailureEndsEveryCallBeforeSending) {
  // The token is asked for before the upload data is looked at.
  auto tokens = std::make_shared<FailingTokens>();
  ClientConfig config = config_with_key("");
  // The test keeps its own pointer to the concrete type so it can read the counter after the
  // config has been moved into the client.
  config.token_source = tokens;
  ClientHandle c = must(LlmClient::with_provider(
      std::move(config), std::make_shared<const BodyShowingProvider>(fake().url("/v1"), "vertex_ai"),
      test_transport(sleeper)));
  const std::string expected = "authentication failed: no credentials";
  // The data here would not decode, so getting the token error rather than the base64 one proves
  // the order.
  EXPECT_EQ(error_text(run(LlmClient::create_file(c, upload("not base64")))), expected);
  EXPECT_EQ(error_text(run(LlmClient::file_content(c, "f"))), expected);
  EXPECT_EQ(error_text(run(LlmClient::create_batch(
                c, model::CreateBatchRequest{"f", "/v1/chat/completions", "24h", std::nullopt}))),
            expected);
  EXPECT_EQ(error_text(run(LlmClient::cancel_response(c, "r"))), expected);
  // One request for a token per call, so a failed token is not asked for again.
  EXPECT_EQ(tokens->calls.load(), 4);
  EXPECT_TRUE(fake().requests().empty());
}

}  // namespace
}  // namespace drova::client
