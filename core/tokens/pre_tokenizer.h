// drova::tokens pre-tokenizers: the rules that cut normalized text into the
// words the model encodes (pattern splits, byte-level mapping, metaspace,
// digits, punctuation, white space), chained in definition order.
//
// A chain runs depth first: each stage hands every non-empty piece it makes to
// the rest of the chain before making the next, so pieces are views that stay
// valid only during that hand-over. Immutable; thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/tokens/regex.h"

namespace drova::tokens {

struct Piece {
  std::string_view text;
  bool at_start;  // begins at the first byte of the original input
};

// Receives the final pieces of a chain.
class PieceSink {
 public:
  virtual bool accept(Piece piece) = 0;

 protected:
  ~PieceSink() = default;
};

class PreTokenizer;

// The rest of a chain after one stage.
struct Stage {
  const std::unique_ptr<PreTokenizer>* stages;
  std::size_t count;
  PieceSink* sink;
  std::string* error;

  bool emit(Piece piece) const;
};

class PreTokenizer {
 public:
  virtual ~PreTokenizer() = default;
  // Cuts `piece` and emits the results to `next`; false stops the chain
  // (the error is in next.error).
  virtual bool run(Piece piece, const Stage& next) const = 0;
};

inline bool Stage::emit(Piece piece) const {
  if (piece.text.empty()) return true;
  if (count == 0) return sink->accept(piece);
  return stages[0]->run(piece, Stage{stages + 1, count - 1, sink, error});
}

enum class SplitBehavior : std::uint8_t { Removed, Isolated, MergedWithPrevious, MergedWithNext, Contiguous };
enum class PrependScheme : std::uint8_t { Always, Never, First };

std::unique_ptr<PreTokenizer> make_split(Regex pattern, SplitBehavior behavior, bool invert);
// Fails only if the built-in word pattern does not compile.
std::unique_ptr<PreTokenizer> make_byte_level(bool add_prefix_space, bool use_regex);
std::unique_ptr<PreTokenizer> make_metaspace(char32_t replacement, PrependScheme scheme, bool split);
std::unique_ptr<PreTokenizer> make_digits(bool individual_digits);
std::unique_ptr<PreTokenizer> make_punctuation(SplitBehavior behavior);
std::unique_ptr<PreTokenizer> make_whitespace();
std::unique_ptr<PreTokenizer> make_whitespace_split();

// Rewrites the character classes of a definition's pattern (\s, \S, \w, \W,
// \h, \H) to the sets the definitions were written for, which differ from
// PCRE2's own (U+0085 is white space; marks are word characters; \h is a
// hexadecimal digit).
// Fails on bracket syntax whose sets PCRE2 would read differently (POSIX
// classes, nested sets, intersections).
std::expected<std::string, std::string> translate_pattern(std::string_view pattern);

// The 256 printable stand-ins of the byte-level alphabet, as UTF-8.
const std::array<std::string, 256>& byte_level_alphabet();

}  // namespace drova::tokens
