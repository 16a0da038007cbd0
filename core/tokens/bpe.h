// drova::tokens::Bpe: the byte-pair-encoding model of a tokenizer definition.
//
// Built once from a vocabulary and a ranked merge list, then immutable except
// for an internal, internally locked cache of encoded words; `tokenize` may run
// on any number of threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tokens/flat_map.h"

namespace drova::tokens {

struct BpeOptions {
  std::optional<std::string> unk_token;
  std::optional<std::string> continuing_subword_prefix;
  std::optional<std::string> end_of_word_suffix;
  bool fuse_unk = false;
  bool byte_fallback = false;
  bool ignore_merges = false;
};

class Bpe {
 public:
  // Vocabulary texts and merge sides are views that need to live only during the call.
  struct VocabEntry {
    std::string_view text;
    std::uint32_t id;
  };
  struct Merge {
    std::string_view left, right;
  };

  // Fails when a merge names a text outside the vocabulary.
  static std::expected<std::unique_ptr<Bpe>, std::string> build(const std::vector<VocabEntry>& vocab,
                                                                const std::vector<Merge>& merges,
                                                                BpeOptions options);
  ~Bpe();

  // Appends the ids of one pre-tokenized word. Fails only when the definition's
  // unknown token is needed and is not in the vocabulary.
  bool tokenize(std::string_view word, std::vector<std::uint32_t>& out, std::string& error) const;

  // The id of `text` in the vocabulary.
  std::optional<std::uint32_t> token_to_id(std::string_view text) const;
  std::size_t vocab_size() const { return vocab_.size(); }

 private:
  Bpe();
  struct Cache;
  bool merge_word(std::string_view word, std::vector<std::uint32_t>& out, std::string& error) const;
  void apply_merges(std::vector<std::uint32_t>& ids) const;

  BpeOptions options_;
  std::string arena_;  // every vocabulary text, back to back; vocab_ views into it
  TextMap vocab_;
  PairMap merges_;
  // Ids of single code points for words without prefix or suffix rules; -1 when absent.
  std::array<std::int32_t, 128> ascii_ids_{};
  std::array<std::int32_t, 256> byte_ids_{};  // "<0xXX>" tokens for byte fallback, -1 absent
  std::optional<std::uint32_t> unk_id_;
  bool plain_chars_ = true;  // no continuing prefix and no end-of-word suffix
  std::unique_ptr<Cache> cache_;
};

}  // namespace drova::tokens
