// drova::tokens::Tokenizer: a tokenizer loaded from a `tokenizer.json`
// definition (added tokens, normalizer, pre-tokenizers, BPE model, truncation
// and padding), encoding text to token ids without adding special tokens.
//
// Loading checks every component against the set this engine implements; a
// definition with anything else fails to load with a message naming it, so a
// count is never computed from a half-understood definition. A loaded
// tokenizer is immutable (its word cache locks internally) and is shared across
// threads by `std::shared_ptr<const Tokenizer>`; `encode` may run concurrently.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tokens/added_tokens.h"

namespace drova::tokens {

class AddedTokenMatcher;
class Bpe;
class Normalizer;
class PreTokenizer;

struct Truncation {
  std::size_t max_length = 0;
  std::size_t stride = 0;
  bool left = false;  // drop from the start instead of the end
};

struct Padding {
  std::optional<std::size_t> fixed_length;  // none: pad to the longest of the batch (itself)
  std::optional<std::size_t> multiple_of;
  std::uint32_t pad_id = 0;
  bool left = false;
};

class Tokenizer {
 public:
  // Parses a definition. Errors name the offending component or field.
  static std::expected<std::shared_ptr<const Tokenizer>, std::string> from_json(std::string_view text);
  // Reads and parses a definition file.
  static std::expected<std::shared_ptr<const Tokenizer>, std::string> from_file(const std::filesystem::path& path);

  ~Tokenizer();
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  // The ids of `text` as one sequence, special tokens not added; truncation and
  // padding applied when the definition sets them. Fails on text that is not
  // UTF-8 and when the model cannot represent a character it must.
  std::expected<std::vector<std::uint32_t>, std::string> encode(std::string_view text) const;

  // The number of ids `encode` returns.
  std::expected<std::size_t, std::string> count(std::string_view text) const;

  // The id of a vocabulary or added token.
  std::optional<std::uint32_t> token_to_id(std::string_view text) const;

 private:
  Tokenizer();
  friend class TokenizerBuilder;
  bool encode_into(std::string_view text, std::vector<std::uint32_t>& ids, std::string& error) const;

  std::unique_ptr<Normalizer> normalizer_;
  std::vector<std::unique_ptr<PreTokenizer>> pre_tokenizers_;  // flattened sequence
  std::unique_ptr<Bpe> model_;
  std::vector<AddedToken> added_;      // by content, ids resolved
  std::unique_ptr<AddedTokenMatcher> raw_matcher_;         // tokens matched before normalization
  std::unique_ptr<AddedTokenMatcher> normalized_matcher_;  // tokens matched in normalized text
  std::optional<Truncation> truncation_;
  std::optional<Padding> padding_;
};

}  // namespace drova::tokens
