// drova::tokens token counting by model name: the choice of tokenizer family,
// the process-wide TokenizerCache that loads each family's definition once
// (from the model hub, through its disk cache), and the counts of a text and of
// the messages of a chat request.
//
// Thread-safety: the cache sits behind a reader/writer lock; lookups of loaded
// tokenizers share it, a load holds it exclusively for the download and parse,
// so one repository is loaded at most once however many threads ask. A load
// that ends by an exception poisons the cache for good. Encoding runs after
// the lock is released, on the caller's thread.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/llm_error.h"
#include "core/tokens/tokenizer.h"

namespace drova::tokens {

// The hub repository holding the tokenizer of `model`'s family (GPT-4o for names
// of no known family, the empty name included).
std::string_view tokenizer_repository(std::string_view model);

// Loads the definition of one repository: (repository id) -> tokenizer or an error text.
using TokenizerLoader = std::function<std::expected<std::shared_ptr<const Tokenizer>, std::string>(std::string_view)>;

// The default loader: tokenizer.json of the repository's main revision through
// the hub client configured from the environment.
std::expected<std::shared_ptr<const Tokenizer>, std::string> load_from_hub(std::string_view repository);

class TokenizerCache {
 public:
  explicit TokenizerCache(TokenizerLoader loader = load_from_hub);

  // The process-wide cache, created on first use.
  static TokenizerCache& global();

  // The tokenizer of `repository`, loading it on first use. Fails with
  // BadRequest (400): "failed to load tokenizer '{repo}': {cause}" (nothing is
  // stored; the next call tries again) or "tokenizer cache lock poisoned: {}".
  Result<std::shared_ptr<const Tokenizer>> get(std::string_view repository);

  // Stores a tokenizer under `repository`, replacing any earlier one.
  Result<void> insert(std::string repository, std::shared_ptr<const Tokenizer> tokenizer);

  bool poisoned() const;

 private:
  LlmError poisoned_error() const;

  TokenizerLoader loader_;
  mutable std::shared_mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  std::map<std::string, std::shared_ptr<const Tokenizer>, std::less<>> tokenizers_;
};

// The tokenizer for `model` from the process-wide cache.
Result<std::shared_ptr<const Tokenizer>> tokenizer_for_model(std::string_view model);

// The token count of `text` under `model`'s tokenizer, special tokens not added.
// Encoding failures are BadRequest (400) "tokenization failed: {}".
Result<std::size_t> count_text_tokens(std::string_view model, std::string_view text);

// The texts of one chat message that count: the content of system, developer,
// tool and function messages; a user message's text or the texts of its "text"
// parts; an assistant message's content, or when it has none the arguments of
// its tool calls. Each text is encoded on its own.
struct MessageTexts {
  std::vector<std::string_view> texts;
};

// Sum of the texts' tokens plus 4 per message (a message without text still adds 4).
// Stops at the first text that fails to encode and returns that error.
Result<std::size_t> count_chat_request_tokens(std::string_view model, std::span<const MessageTexts> messages);

// The same with an explicit cache (tests and embedders).
Result<std::size_t> count_text_tokens(TokenizerCache& cache, std::string_view model, std::string_view text);
Result<std::size_t> count_chat_request_tokens(TokenizerCache& cache, std::string_view model,
                                              std::span<const MessageTexts> messages);

}  // namespace drova::tokens
