// drova::tokens::Regex: a compiled PCRE2 pattern (UTF, Unicode properties, JIT)
// for the split and replace rules of tokenizer definitions.
//
// Matches are enumerated the way the definitions' patterns are meant to be
// applied: left to right, an empty match right after the previous match is
// skipped by one character. Subjects must be valid UTF-8 (not re-checked).
// Immutable after construction; `for_each_match` may run on several threads at
// once (match scratch space is per thread).
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace drova::tokens {

class Regex {
 public:
  // Compiles `pattern`; with `literal` the text is matched as is. On failure
  // returns PCRE2's message with the offset it points at.
  static std::expected<Regex, std::string> compile(std::string_view pattern, bool literal = false);

  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  // Calls on_match(start, end) for each match in `subject`, byte offsets.
  // Returns false when matching stopped on a resource limit of the engine
  // (a pathological pattern), so that no partial result passes for a whole one.
  template <typename F>
  bool for_each_match(std::string_view subject, F&& on_match) const {
    std::size_t pos = 0;
    bool have_last = false;
    std::size_t last_end = 0;
    while (pos <= subject.size()) {
      std::size_t s, e;
      int found = find(subject, pos, s, e);
      if (found < 0) return false;
      if (found == 0) break;
      if (s == e && have_last && last_end == e) {
        if (pos >= subject.size()) break;
        pos = next_boundary(subject, pos);
        continue;
      }
      on_match(s, e);
      pos = e;
      have_last = true;
      last_end = e;
    }
    return true;
  }

 private:
  Regex() = default;
  // 1 found, 0 no match, -1 engine failure.
  int find(std::string_view subject, std::size_t from, std::size_t& start, std::size_t& end) const;
  static std::size_t next_boundary(std::string_view subject, std::size_t pos);

  struct Code;
  std::unique_ptr<Code> code_;
};

}  // namespace drova::tokens
