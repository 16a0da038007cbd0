// drova::tokens normalizers: the text rewrites a tokenizer definition applies
// before splitting (Unicode forms, lower-casing, replacement, prefixing,
// stripping, and sequences of these). Immutable; thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/tokens/regex.h"

namespace drova::tokens {

// How normalized text begins relative to the original input: whether it still
// starts at the input's first character, and how many of its leading bytes
// stand for that character (a prefix put before it does too). Prefix rules of
// pre-tokenizers read it; rewrites that remove or replace the leading bytes
// move the start on.
struct Lead {
  bool at_start = false;
  std::size_t run = 0;

  // The lead of unmodified text: its first character stands for itself.
  static Lead of(std::string_view text, bool at_start);
};

class Normalizer {
 public:
  virtual ~Normalizer() = default;
  // Rewrites `text` in place and updates `lead`. Returns false with `error`
  // set when a pattern could not be applied.
  virtual bool normalize(std::string& text, Lead& lead, std::string& error) const = 0;
};

enum class UnicodeForm { Nfc, Nfd, Nfkc, Nfkd };

std::unique_ptr<Normalizer> make_unicode_normalizer(UnicodeForm form);
std::unique_ptr<Normalizer> make_lowercase_normalizer();
std::unique_ptr<Normalizer> make_replace_normalizer(Regex pattern, std::string content);
std::unique_ptr<Normalizer> make_prepend_normalizer(std::string prefix);
std::unique_ptr<Normalizer> make_strip_normalizer(bool left, bool right);
std::unique_ptr<Normalizer> make_sequence_normalizer(std::vector<std::unique_ptr<Normalizer>> parts);

}  // namespace drova::tokens
