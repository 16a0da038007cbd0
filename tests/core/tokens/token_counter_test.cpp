/*
 * Checks how a model id picks a tokenizer repository, how tokens are counted for texts and chat
 * requests, and how the tokenizer cache behaves on failure and replacement. Most tests build a
 * cache whose loader reads a small definition from the source tree, so no network is involved.
 * Counting goes from the cache to a tokenizer and then to the length of the encoded ids, with four
 * tokens added per message. A failed encoding leaves the cache usable, while a loader that throws
 * disables it.
 */
#include "core/tokens/token_counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>

namespace drova::tokens {
namespace {

namespace fs = std::filesystem;

// The expected values come from the function itself, so the table checks which ids belong together
// and not the repository names. GPT is the fallback, also for an empty id. Matching is
// case-sensitive and bound to the start: "Claude-3" and "codellama" fall back, while "anthropic/"
// and "meta-llama/" are recognised prefixes.
TEST(TokenizerRepository, ChoosesTheFamilyByTheStartOfTheModelId) {
  const std::string_view gpt = tokenizer_repository("gpt-4o");
  const std::string_view claude = tokenizer_repository("claude-3");
  const std::string_view llama = tokenizer_repository("llama3");
  struct Case {
    const char* model;
    std::string_view repository;
  } cases[] = {
      {"claude-3-5-sonnet-20241022", claude}, {"anthropic/claude-3", claude}, {"bedrock/anthropic.claude-3", gpt},
      {"Claude-3", gpt},                      {"o1", gpt},                    {"o3-mini", gpt},
      {"o4", gpt},                            {"gpt-4o-mini", gpt},           {"", gpt},
      {"llama3", llama},                      {"meta-llama/Llama-3-8B", llama}, {"codellama", gpt},
      {"openai/gpt-4o", gpt},
  };
  for (const auto& c : cases) EXPECT_EQ(tokenizer_repository(c.model), c.repository) << c.model;
  std::set<std::string_view> distinct;
  for (const char* m : {"gpt-4", "claude", "gemini", "mistral", "command", "llama"}) distinct.insert(tokenizer_repository(m));
  // Without this check the table above would also pass if every id mapped to one repository.
  EXPECT_EQ(distinct.size(), 6u);
  EXPECT_EQ(tokenizer_repository("vertex_ai/x"), tokenizer_repository("gemini"));
  EXPECT_EQ(tokenizer_repository("codestral"), tokenizer_repository("mistral"));
  EXPECT_EQ(tokenizer_repository("cohere.command"), tokenizer_repository("command"));
}

// The loader ignores the repository name, so any key such as "m" or "r" works. The cache is
// returned as a temporary and built directly in the caller's variable, so its type need not be
// copyable or movable.
TokenizerCache small_cache() {
  return TokenizerCache([](std::string_view) {
    return Tokenizer::from_file(fs::path(DROVA_SOURCE_DIR) / "tests/core/tokens/definitions/command_r_like.json");
  });
}

TEST(CountChatRequestTokens, AddsFourPerMessageToEachTextCountedAlone) {
  TokenizerCache cache = small_cache();
  auto hello = count_text_tokens(cache, "m", "hello world");
  auto args = count_text_tokens(cache, "m", "{\"a\": 1}");
  ASSERT_TRUE(hello && args);
  EXPECT_EQ(*count_text_tokens(cache, "m", ""), 0u);

  std::vector<MessageTexts> none;
  EXPECT_EQ(*count_chat_request_tokens(cache, "m", none), 0u);
  std::vector<MessageTexts> empty_text{{{""}}};
  EXPECT_EQ(*count_chat_request_tokens(cache, "m", empty_text), 4u);
  std::vector<MessageTexts> no_text{{{}}};  // e.g. a user message made only of an image part
  EXPECT_EQ(*count_chat_request_tokens(cache, "m", no_text), 4u);
  std::vector<MessageTexts> mixed{{{"hello world"}}, {{"{\"a\": 1}", "hello world"}}, {{}}};
  // Three messages cost 3 * 4 = 12. The texts are "hello world" twice and the JSON once, and the
  // last message has no text but still costs its four.
  EXPECT_EQ(*count_chat_request_tokens(cache, "m", mixed), 2 * *hello + *args + 12);
  // Texts are not joined: "hello" + " world" counts each part on its own.
  std::vector<MessageTexts> split{{{"hello", " world"}}};
  // Two parts of one message add the overhead only once.
  EXPECT_EQ(*count_chat_request_tokens(cache, "m", split),
            *count_text_tokens(cache, "m", "hello") + *count_text_tokens(cache, "m", " world") + 4);
}

TEST(CountTextTokens, ReportsEncodingFailures) {
  TokenizerCache cache = small_cache();
  // The length is passed explicitly, and neither 0xFF nor 0xFE can occur in valid UTF-8.
  auto bad = count_text_tokens(cache, "m", std::string_view("\xFF\xFE", 2));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::BadRequest);
  EXPECT_EQ(bad.error().message(), "tokenization failed: input is not valid UTF-8");
  std::vector<MessageTexts> messages{{{"fine"}}, {{std::string_view("\xC0", 1)}}};
  // The first message is fine, but one bad text fails the whole request; no partial sum is
  // returned.
  EXPECT_FALSE(count_chat_request_tokens(cache, "m", messages));
  EXPECT_TRUE(count_text_tokens(cache, "m", "still cached"));
}

TEST(TokenizerCache, ALoadThatThrowsPoisonsTheCacheForGood) {
  int calls = 0;
  // The body only throws, so without the explicit return type the lambda would be deduced to
  // return void and would not fit the loader's signature.
  TokenizerCache cache([&](std::string_view) -> std::expected<std::shared_ptr<const Tokenizer>, std::string> {
    ++calls;
    throw std::runtime_error("boom");
  });
  for (int i = 0; i < 2; ++i) {
    auto r = cache.get("any");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "tokenizer cache lock poisoned: poisoned lock: another task failed inside");
    EXPECT_EQ(r.error().status(), 400);
  }
  // The exception does not escape from get. The second call fails with the same message without
  // running the loader again, unlike a loader that returns an error, which is retried.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(cache.poisoned());
  EXPECT_FALSE(cache.insert("x", nullptr));
}

TEST(TokenizerEncode, ConcurrentCallersGetTheSameIds) {
  auto t = Tokenizer::from_file(fs::path(DROVA_SOURCE_DIR) / "tests/core/tokens/definitions/command_r_like.json");
  ASSERT_TRUE(t);
  std::vector<std::string> texts;
  for (int i = 0; i < 200; ++i) texts.push_back("the token count " + std::to_string(i * 7919) + " hello world\n caf\xC3\xA9");
  std::vector<std::vector<std::uint32_t>> expected;
  // The expected ids are computed on one thread before the others start, so they cannot be
  // affected by a race.
  for (const auto& text : texts) expected.push_back(*(*t)->encode(text));
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&, k] {
      for (std::size_t i = 0; i < texts.size(); ++i) {
        // Each thread starts 50 texts further on and wraps around, so the threads tend to encode
        // different texts at the same moment. For k = 3 and i = 60, j = 210 % 200 = 10. All texts
        // are still covered by each thread.
        std::size_t j = (i + 50 * static_cast<std::size_t>(k)) % texts.size();
        if (*(*t)->encode(texts[j]) != expected[j]) ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(TokenizerCache, InsertReplacesAnEntry) {
  TokenizerCache cache = small_cache();
  auto a = cache.get("r");
  ASSERT_TRUE(a);
  auto other = Tokenizer::from_file(fs::path(DROVA_SOURCE_DIR) / "tests/core/tokens/definitions/metaspace_first.json");
  ASSERT_TRUE(other);
  ASSERT_TRUE(cache.insert("r", *other));
  // The first tokenizer is still held by `a`, so the two objects have different addresses and the
  // pointer comparison can tell them apart.
  EXPECT_EQ(*cache.get("r"), *other);
}

}  // namespace
}  // namespace drova::tokens
