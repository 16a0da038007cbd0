/*
 * Rewrites text in place, with one class for each kind of rewrite, and keeps Lead in step: the
 * number of bytes at the front that stand for the first character. A rewrite that changes the
 * front of the text has to adjust Lead too, because SequenceNormalizer hands the same text and
 * Lead from part to part. Failure is reported by returning false with a message in error.
 */
#include "core/tokens/normalizer.h"

#include <cstdlib>
#include <utf8proc.h>

#include "core/tokens/unicode.h"

namespace drova::tokens {

// With at_start set, run covers the bytes of the first character, so "a" gives 1. Empty text keeps
// at_start but has a run of 0.
Lead Lead::of(std::string_view text, bool at_start) {
  if (!at_start || text.empty()) return Lead{at_start, 0};
  return Lead{true, utf8_length(static_cast<unsigned char>(text[0]))};
}

namespace {

// After a rewrite that keeps characters in place: the lead keeps its run when
// the leading bytes are untouched, else it shrinks to the first character.
void keep_lead(const std::string& before, const std::string& after, Lead& lead) {
  // Only the first lead.run bytes of `before` are read, so a caller may pass just that part.
  // Example: "▁A" with a run of 4 is lowercased to "▁a"; the four bytes differ, so the run shrinks
  // to the 3 bytes of "▁".
  if (!lead.at_start) return;
  if (lead.run <= after.size() && after.compare(0, lead.run, before, 0, lead.run) == 0) return;
  lead = Lead::of(after, true);
}

bool is_ascii(const std::string& s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

class UnicodeNormalizer final : public Normalizer {
 public:
  explicit UnicodeNormalizer(UnicodeForm form) {
    // Composing and decomposing are alternatives, so each form sets one of them; UTF8PROC_COMPAT
    // adds compatibility mappings, such as the ligature "ﬁ" to "fi".
    options_ = UTF8PROC_STABLE;
    switch (form) {
      case UnicodeForm::Nfc: options_ |= UTF8PROC_COMPOSE; break;
      case UnicodeForm::Nfd: options_ |= UTF8PROC_DECOMPOSE; break;
      case UnicodeForm::Nfkc: options_ |= UTF8PROC_COMPOSE | UTF8PROC_COMPAT; break;
      case UnicodeForm::Nfkd: options_ |= UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT; break;
    }
  }
  bool normalize(std::string& text, Lead& lead, std::string& error) const override {
    if (is_ascii(text)) return true;  // ASCII is invariant under every form
    // utf8proc allocates the result with malloc and the caller must free it. A negative n is an
    // error code, for example for invalid UTF-8, and text is then left as it was.
    utf8proc_uint8_t* out = nullptr;
    auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                          static_cast<utf8proc_ssize_t>(text.size()), &out,
                          static_cast<utf8proc_option_t>(options_));
    if (n < 0) {
      error = std::string("unicode normalization failed: ") + utf8proc_errmsg(n);
      return false;
    }
    // Copied now because the assignment below overwrites the bytes that keep_lead has to compare.
    std::string before = lead.at_start ? text.substr(0, lead.run) : std::string();
    text.assign(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
    std::free(out);
    keep_lead(before, text, lead);
    return true;
  }

 private:
  int options_;
};

class LowercaseNormalizer final : public Normalizer {
 public:
  bool normalize(std::string& text, Lead& lead, std::string&) const override {
    // In ASCII each letter keeps its one byte ('A' 65 becomes 'a' 97), so Lead stays valid
    // unchanged. Other text may change length and takes the slower path.
    if (is_ascii(text)) {
      for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      }
      return true;
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) append_lowercase(out, next_code_point(text, i));
    // After the swap, out holds the old text, which is why it is passed as `before`.
    text.swap(out);
    keep_lead(out, text, lead);
    return true;
  }
};

class ReplaceNormalizer final : public Normalizer {
 public:
  ReplaceNormalizer(Regex pattern, std::string content) : pattern_(std::move(pattern)), content_(std::move(content)) {}
  bool normalize(std::string& text, Lead& lead, std::string& error) const override {
    std::string out;
    std::size_t last = 0;
    bool any = false;
    // Each match copies the gap since the previous one and then the replacement, so matches must
    // arrive in order and without overlap. For "a b" with " " replaced by "_", out grows to "a_"
    // and the tail "b" follows after the loop.
    bool ok = pattern_.for_each_match(text, [&](std::size_t s, std::size_t e) {
      if (!any) out.reserve(text.size() + content_.size());
      any = true;
      // Replacement text stands where the last replaced byte stood.
      if (lead.at_start && s < lead.run) {
        if (e <= lead.run) lead.run = lead.run - (e - s) + content_.size();
        else lead.run = s;
        if (lead.run == 0) lead.at_start = false;
      }
      out.append(text, last, s - last);
      out += content_;
      last = e;
    });
    if (!ok) {
      error = "pattern matching exceeded its resource limits";
      return false;
    }
    // Without a match out is still empty, so swapping it in would erase the text.
    if (!any) return true;
    out.append(text, last, std::string::npos);
    text.swap(out);
    return true;
  }

 private:
  Regex pattern_;
  std::string content_;
};

class PrependNormalizer final : public Normalizer {
 public:
  explicit PrependNormalizer(std::string prefix) : prefix_(std::move(prefix)) {}
  bool normalize(std::string& text, Lead& lead, std::string&) const override {
    // Empty text stays empty rather than becoming a lone prefix.
    if (text.empty()) return true;
    text.insert(0, prefix_);
    // Putting the 3-byte "▁" before "a" raises the run from 1 to 4.
    if (lead.at_start) lead.run += prefix_.size();  // the prefix stands for the first character
    return true;
  }

 private:
  std::string prefix_;
};

class StripNormalizer final : public Normalizer {
 public:
  StripNormalizer(bool left, bool right) : left_(left), right_(right) {}
  bool normalize(std::string& text, Lead& lead, std::string&) const override {
    // The right end is trimmed first and bounds the scan from the left, so the two cannot cross;
    // text made only of whitespace becomes empty.
    std::size_t end = text.size();
    if (right_) {
      while (end > 0) {
        std::size_t start;
        char32_t cp = previous_code_point(text, end, &start);
        if (!is_whitespace(cp)) break;
        end = start;
      }
    }
    std::size_t begin = 0;
    if (left_) {
      while (begin < end) {
        std::size_t next = begin;
        if (!is_whitespace(next_code_point(text, next))) break;
        begin = next;
      }
    }
    // Stripping 1 byte from a run of 4 leaves 3. If the whole run goes, as with "  a" and a run of
    // 1, the text no longer begins with the first character and at_start is cleared.
    if (begin > 0 && lead.at_start) {
      if (begin < lead.run) lead.run -= begin;
      else lead = Lead{false, 0};
    }
    text = text.substr(begin, end - begin);
    return true;
  }

 private:
  bool left_, right_;
};

class SequenceNormalizer final : public Normalizer {
 public:
  explicit SequenceNormalizer(std::vector<std::unique_ptr<Normalizer>> parts) : parts_(std::move(parts)) {}
  bool normalize(std::string& text, Lead& lead, std::string& error) const override {
    // Order matters, since each part sees the output of the one before. A failing part stops the
    // chain, and the changes of earlier parts remain in text. An empty list succeeds and changes
    // nothing.
    for (const auto& p : parts_) {
      if (!p->normalize(text, lead, error)) return false;
    }
    return true;
  }

 private:
  std::vector<std::unique_ptr<Normalizer>> parts_;
};

}  // namespace

// The classes are local to this source file, so other code obtains them through these functions
// and owns the result.
std::unique_ptr<Normalizer> make_unicode_normalizer(UnicodeForm form) { return std::make_unique<UnicodeNormalizer>(form); }
std::unique_ptr<Normalizer> make_lowercase_normalizer() { return std::make_unique<LowercaseNormalizer>(); }
std::unique_ptr<Normalizer> make_replace_normalizer(Regex pattern, std::string content) {
  return std::make_unique<ReplaceNormalizer>(std::move(pattern), std::move(content));
}
std::unique_ptr<Normalizer> make_prepend_normalizer(std::string prefix) {
  return std::make_unique<PrependNormalizer>(std::move(prefix));
}
std::unique_ptr<Normalizer> make_strip_normalizer(bool left, bool right) {
  return std::make_unique<StripNormalizer>(left, right);
}
// Takes ownership of the parts, which may themselves be sequences. No entry may be null, since
// normalize calls each one unchecked.
std::unique_ptr<Normalizer> make_sequence_normalizer(std::vector<std::unique_ptr<Normalizer>> parts) {
  return std::make_unique<SequenceNormalizer>(std::move(parts));
}

}  // namespace drova::tokens
