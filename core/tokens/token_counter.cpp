/*
 * Counts tokens by model name: a prefix table picks a tokenizer repository, TokenizerCache::get
 * returns its tokenizer, calling the loader on a miss, and the text is then encoded. The counting
 * functions hold a shared pointer and no cache lock while encoding, so a concurrent insert() can
 * replace the entry without disturbing them. Load, poisoning and encoding failures come back as
 * LlmError values. The overloads without a cache argument use the process-wide cache.
 */
#include "core/tokens/token_counter.h"

#include <mutex>

#include "core/tokens/hub.h"

namespace drova::tokens {

namespace {

// Public repositories that serve the family's tokenizer.json without a login.
struct Family {
  // Family has to stay an aggregate: that way the arrays behind these lists live as long as
  // kFamilies, whereas a constructor parameter's array would be gone after initialization.
  std::initializer_list<std::string_view> prefixes;
  std::string_view repository;
};

constexpr std::string_view kGpt4o = "Xenova/gpt-4o";

const Family kFamilies[] = {
    {{"gpt-4", "gpt-3.5", "chatgpt", "o1", "o3", "o4"}, kGpt4o},
    {{"claude", "anthropic"}, "Xenova/claude-tokenizer"},
    {{"gemini", "vertex_ai"}, "Xenova/gemma-tokenizer"},
    {{"mistral", "codestral"}, "Xenova/mistral-tokenizer-v1"},
    {{"command", "cohere"}, "Xenova/c4ai-command-r-v01-tokenizer"},
    {{"llama", "meta-llama"}, "Xenova/llama3-tokenizer-new"},
};

constexpr std::string_view kPoisonText = "poisoned lock: another task failed inside";

}  // namespace

// The first matching prefix in table order wins, and the comparison is case-sensitive.
// "gpt-4-turbo" matches "gpt-4", while "openai/gpt-4" matches no prefix and gets the default. The
// returned view points at a string literal, so it never dangles.
std::string_view tokenizer_repository(std::string_view model) {
  for (const auto& family : kFamilies) {
    for (auto prefix : family.prefixes) {
      if (model.starts_with(prefix)) return family.repository;
    }
  }
  return kGpt4o;
}

std::expected<std::shared_ptr<const Tokenizer>, std::string> load_from_hub(std::string_view repository) {
  auto path = hub_download(HubSettings::from_environment(), repository, "tokenizer.json");
  if (!path) return std::unexpected(path.error());
  return Tokenizer::from_file(*path);
}

TokenizerCache::TokenizerCache(TokenizerLoader loader) : loader_(std::move(loader)) {}

TokenizerCache& TokenizerCache::global() {
  static TokenizerCache* cache = new TokenizerCache();  // lives until the process ends
  return *cache;
}

LlmError TokenizerCache::poisoned_error() const {
  return LlmError::bad_request("tokenizer cache lock poisoned: " + std::string(kPoisonText), 400);
}

// Takes the lock itself, so get() and insert(), which already hold the non-recursive mutex, read
// poisoned_ directly instead of calling this.
bool TokenizerCache::poisoned() const {
  std::shared_lock lock(mutex_);
  return poisoned_;
}

Result<std::shared_ptr<const Tokenizer>> TokenizerCache::get(std::string_view repository) {
  {
    // Scoped so that the shared lock is released before the exclusive one is taken; a shared_mutex
    // cannot be upgraded, and holding both would deadlock.
    std::shared_lock lock(mutex_);
    if (poisoned_) return std::unexpected(poisoned_error());
    auto it = tokenizers_.find(repository);
    if (it != tokenizers_.end()) return it->second;
  }
  // Held through the whole load, so lookups of other repositories wait too, and the loader must
  // not call back into this cache.
  std::unique_lock lock(mutex_);
  if (poisoned_) return std::unexpected(poisoned_error());
  // Another thread may have loaded it between the two locks.
  auto it = tokenizers_.find(repository);
  if (it != tokenizers_.end()) return it->second;
  std::expected<std::shared_ptr<const Tokenizer>, std::string> loaded;
  try {
    loaded = loader_(repository);
  } catch (...) {
    // A load that ends abnormally leaves the cache unusable, as a poisoned lock would.
    poisoned_ = true;
    return std::unexpected(poisoned_error());
  }
  // A null tokenizer counts as a failed load, so get() never stores one. poisoned_ stays false
  // here, which is what lets a later call retry.
  if (!loaded || !*loaded) {
    std::string cause = loaded ? "the loader returned no tokenizer" : loaded.error();
    return std::unexpected(
        LlmError::bad_request("failed to load tokenizer '" + std::string(repository) + "': " + cause, 400));
  }
  tokenizers_.insert_or_assign(std::string(repository), *loaded);
  return *loaded;
}

// The tokenizer should be non-null: get() returns a stored entry unchecked and the counting
// functions dereference it.
Result<void> TokenizerCache::insert(std::string repository, std::shared_ptr<const Tokenizer> tokenizer) {
  std::unique_lock lock(mutex_);
  if (poisoned_) return std::unexpected(poisoned_error());
  tokenizers_.insert_or_assign(std::move(repository), std::move(tokenizer));
  return {};
}

Result<std::shared_ptr<const Tokenizer>> tokenizer_for_model(std::string_view model) {
  return TokenizerCache::global().get(tokenizer_repository(model));
}

namespace {

Result<std::size_t> count_one(const Tokenizer& tokenizer, std::string_view text) {
  auto n = tokenizer.count(text);
  if (!n) return std::unexpected(LlmError::bad_request("tokenization failed: " + n.error(), 400));
  return *n;
}

}  // namespace

Result<std::size_t> count_text_tokens(TokenizerCache& cache, std::string_view model, std::string_view text) {
  auto tokenizer = cache.get(tokenizer_repository(model));
  if (!tokenizer) return std::unexpected(std::move(tokenizer.error()));
  return count_one(**tokenizer, text);
}

Result<std::size_t> count_chat_request_tokens(TokenizerCache& cache, std::string_view model,
                                              std::span<const MessageTexts> messages) {
  // Fetched before looking at the messages, so a load failure is reported even for an empty list.
  auto tokenizer = cache.get(tokenizer_repository(model));
  if (!tokenizer) return std::unexpected(std::move(tokenizer.error()));
  std::size_t sum = 0;
  for (const auto& message : messages) {
    for (auto text : message.texts) {
      auto n = count_one(**tokenizer, text);
      if (!n) return n;
      sum += *n;
    }
  }
  // Three messages with 5, 7 and 0 text tokens give 12 + 4 * 3 = 24; no messages give 0.
  return sum + 4 * messages.size();
}

Result<std::size_t> count_text_tokens(std::string_view model, std::string_view text) {
  return count_text_tokens(TokenizerCache::global(), model, text);
}

Result<std::size_t> count_chat_request_tokens(std::string_view model, std::span<const MessageTexts> messages) {
  return count_chat_request_tokens(TokenizerCache::global(), model, messages);
}

}  // namespace drova::tokens
