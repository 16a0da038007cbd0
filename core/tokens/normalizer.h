// drova::tokens normalizers: the text rewrites a tokenizer definition applies
// before splitting (Unicode forms, lower-casing, replacement, prefixing,
// stripping, and sequences of these). Immutable; thread-safe.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/tokens/regex.h"

namespace drova::tokens {

class Normalizer {
 public:
  virtual ~Normalizer() = default;
  // Rewrites `text` in place. `at_start` says whether the text still begins with
  // a character that stood first in the original text; a rewrite that drops or
  // replaces a leading run clears it (prefix rules of pre-tokenizers read it).
  // Returns false with `error` set when a pattern could not be applied.
  virtual bool normalize(std::string& text, bool& at_start, std::string& error) const = 0;
};

enum class UnicodeForm { Nfc, Nfd, Nfkc, Nfkd };

std::unique_ptr<Normalizer> make_unicode_normalizer(UnicodeForm form);
std::unique_ptr<Normalizer> make_lowercase_normalizer();
std::unique_ptr<Normalizer> make_replace_normalizer(Regex pattern, std::string content);
std::unique_ptr<Normalizer> make_prepend_normalizer(std::string prefix);
std::unique_ptr<Normalizer> make_strip_normalizer(bool left, bool right);
std::unique_ptr<Normalizer> make_sequence_normalizer(std::vector<std::unique_ptr<Normalizer>> parts);

}  // namespace drova::tokens
