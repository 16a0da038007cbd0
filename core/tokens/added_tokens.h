// drova::tokens added tokens: the texts a definition matches whole before (or
// after) normalization, and the matcher that finds them in text.
// Immutable after construction; thread-safe.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/tokens/unicode.h"

namespace drova::tokens {

struct AddedToken {
  std::string content;
  std::uint32_t id = 0;
  bool special = false;
  bool single_word = false;
  bool lstrip = false;
  bool rstrip = false;
  bool normalized = true;
};

// Finds added tokens in text: leftmost match first, the longest among those
// starting there, then the token's own single-word and strip rules.
class AddedTokenMatcher {
 public:
  struct Pattern {
    std::string text;
    const AddedToken* token;
  };

  explicit AddedTokenMatcher(std::vector<Pattern> patterns) : patterns_(std::move(patterns)) {
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
      auto first = static_cast<unsigned char>(patterns_[i].text[0]);
      by_first_[first].push_back(i);
    }
  }

  bool empty() const { return patterns_.empty(); }

  // Calls on_segment(start, end, token) for the pieces of `text` in order;
  // token is null for text between matches.
  template <typename F>
  void split(std::string_view text, F&& on_segment) const {
    if (patterns_.empty()) {
      on_segment(0, text.size(), nullptr);
      return;
    }
    std::size_t done = 0;  // end of the last emitted piece
    std::size_t pos = 0;   // where the next search starts
    const std::size_t n = text.size();
    while (pos < n) {
      std::size_t at = pos, best = npos;
      for (; at < n; ++at) {
        const auto& candidates = by_first_[static_cast<unsigned char>(text[at])];
        if (candidates.empty()) continue;
        std::size_t best_len = 0;
        for (std::size_t idx : candidates) {
          const std::string& p = patterns_[idx].text;
          if (p.size() > best_len && p.size() <= n - at && text.compare(at, p.size(), p) == 0) {
            best = idx;
            best_len = p.size();
          }
        }
        if (best != npos) break;
      }
      if (best == npos) break;
      std::size_t start = at, stop = at + patterns_[best].text.size();
      pos = stop;
      const AddedToken& token = *patterns_[best].token;
      if (token.single_word) {
        bool space_before = start == 0 || !ends_with_word(text.substr(0, start));
        bool space_after = stop == n || !starts_with_word(text.substr(stop));
        if (!space_before || !space_after) continue;
      }
      if (token.lstrip) start = std::max(leftmost_space_at_end(text.substr(0, start)), done);
      if (token.rstrip) stop += rightmost_space_at_start(text.substr(stop));
      if (done < start) on_segment(done, start, nullptr);
      on_segment(start, stop, &token);
      done = stop;
    }
    if (done < n) on_segment(done, n, nullptr);
  }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  static bool is_word_char(char32_t cp) { return is_word_character(cp); }
  static bool ends_with_word(std::string_view s) {
    return !s.empty() && is_word_char(previous_code_point(s, s.size()));
  }
  static bool starts_with_word(std::string_view s) {
    if (s.empty()) return false;
    std::size_t i = 0;
    return is_word_char(next_code_point(s, i));
  }
  // Offset where the white space ending `s` starts (s.size() when there is none).
  static std::size_t leftmost_space_at_end(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
      std::size_t start;
      if (!is_whitespace(previous_code_point(s, end, &start))) break;
      end = start;
    }
    return end;
  }
  // Length of the white space that starts `s`.
  static std::size_t rightmost_space_at_start(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
      std::size_t next = i;
      if (!is_whitespace(next_code_point(s, next))) break;
      i = next;
    }
    return i;
  }

  std::vector<Pattern> patterns_;
  std::array<std::vector<std::size_t>, 256> by_first_;
};

}  // namespace drova::tokens
