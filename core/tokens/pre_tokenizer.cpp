#include "core/tokens/pre_tokenizer.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>

#include "core/tokens/unicode.h"

namespace drova::tokens {
namespace {

constexpr std::string_view kLimitError = "pattern matching exceeded its resource limits";

// Enumerates the segments of `text` that a regex cuts it into: matches and the
// gaps between them, in order, covering the whole text.
template <typename F>
bool regex_segments(const Regex& re, std::string_view text, F&& on_segment) {
  if (text.empty()) {
    on_segment(0, 0, false);
    return true;
  }
  std::size_t prev = 0;
  bool ok = re.for_each_match(text, [&](std::size_t s, std::size_t e) {
    if (prev != s) on_segment(prev, s, false);
    on_segment(s, e, true);
    prev = e;
  });
  if (!ok) return false;
  if (prev != text.size()) on_segment(prev, text.size(), false);
  return true;
}

// The same for a character predicate: every matching character is a match of its own.
template <typename P, typename F>
void char_segments(P&& pred, std::string_view text, F&& on_segment) {
  if (text.empty()) {
    on_segment(0, 0, false);
    return;
  }
  std::size_t last = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t b = i;
    char32_t cp = next_code_point(text, i);
    if (pred(cp)) {
      if (last < b) on_segment(last, b, false);
      on_segment(b, i, true);
      last = i;
    }
  }
  if (text.size() > last) on_segment(last, text.size(), false);
}

struct Segment {
  std::size_t start, end;
  bool match;
};

// Applies a split behaviour to the segments a generator produces and emits the
// resulting pieces. Isolated and Removed stream; the merging ones look at
// neighbours and collect first.
class SplitEmitter {
 public:
  SplitEmitter(Piece piece, SplitBehavior behavior, bool invert, const Stage& next)
      : piece_(piece), behavior_(behavior), invert_(invert), next_(next) {}

  void operator()(std::size_t s, std::size_t e, bool match) {
    if (failed_) return;
    match = match != invert_;
    switch (behavior_) {
      case SplitBehavior::Isolated: emit(s, e); return;
      case SplitBehavior::Removed:
        if (!match) emit(s, e);
        return;
      default: segments_.push_back({s, e, match}); return;
    }
  }

  bool finish() {
    if (failed_ || segments_.empty()) return !failed_;
    std::vector<Segment> out;
    out.reserve(segments_.size());
    bool previous = false;
    switch (behavior_) {
      case SplitBehavior::Contiguous:
        for (const auto& seg : segments_) {
          if (seg.match == previous && !out.empty()) out.back().end = seg.end;
          else out.push_back(seg);
          previous = seg.match;
        }
        break;
      case SplitBehavior::MergedWithPrevious:
        for (const auto& seg : segments_) {
          if (seg.match && !previous && !out.empty()) out.back().end = seg.end;
          else out.push_back(seg);
          previous = seg.match;
        }
        break;
      case SplitBehavior::MergedWithNext:
        for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
          if (it->match && !previous && !out.empty()) out.back().start = it->start;
          else out.push_back(*it);
          previous = it->match;
        }
        std::reverse(out.begin(), out.end());
        break;
      default: break;
    }
    for (const auto& seg : out) {
      emit(seg.start, seg.end);
      if (failed_) break;
    }
    return !failed_;
  }

  bool failed() const { return failed_; }

 private:
  void emit(std::size_t s, std::size_t e) {
    if (!next_.emit(Piece{piece_.text.substr(s, e - s), piece_.at_start && s == 0})) failed_ = true;
  }

  Piece piece_;
  SplitBehavior behavior_;
  bool invert_;
  const Stage& next_;
  bool failed_ = false;
  std::vector<Segment> segments_;
};

bool split_by_regex(const Regex& re, Piece piece, SplitBehavior behavior, bool invert, const Stage& next) {
  SplitEmitter emitter(piece, behavior, invert, next);
  if (!regex_segments(re, piece.text, std::ref(emitter))) {
    *next.error = kLimitError;
    return false;
  }
  return emitter.finish();
}

template <typename P>
bool split_by_chars(P&& pred, Piece piece, SplitBehavior behavior, const Stage& next) {
  SplitEmitter emitter(piece, behavior, false, next);
  char_segments(pred, piece.text, std::ref(emitter));
  return emitter.finish();
}

class Split final : public PreTokenizer {
 public:
  Split(Regex re, SplitBehavior behavior, bool invert) : re_(std::move(re)), behavior_(behavior), invert_(invert) {}
  bool run(Piece piece, const Stage& next) const override {
    return split_by_regex(re_, piece, behavior_, invert_, next);
  }

 private:
  Regex re_;
  SplitBehavior behavior_;
  bool invert_;
};

// Emits `piece` rewritten into the byte-level alphabet.
class ByteMapStage {
 public:
  explicit ByteMapStage(const Stage& next) : next_(next) {}
  bool emit(Piece piece) {
    if (piece.text.empty()) return true;
    const auto& alphabet = byte_level_alphabet();
    buffer_.clear();
    for (char c : piece.text) buffer_ += alphabet[static_cast<unsigned char>(c)];
    return next_.emit(Piece{buffer_, piece.at_start});
  }

 private:
  const Stage& next_;
  std::string buffer_;
};

// Adapts a byte map to the Stage interface so a regex split can feed it.
class ByteMapSink final : public PieceSink {
 public:
  explicit ByteMapSink(ByteMapStage& stage) : stage_(stage) {}
  bool accept(Piece piece) override { return stage_.emit(piece); }

 private:
  ByteMapStage& stage_;
};

const char* const kByteLevelPattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

class ByteLevel final : public PreTokenizer {
 public:
  ByteLevel(bool add_prefix_space, std::optional<Regex> re) : add_prefix_space_(add_prefix_space), re_(std::move(re)) {}
  bool run(Piece piece, const Stage& next) const override {
    std::string prefixed;
    if (add_prefix_space_ && !piece.text.starts_with(' ')) {
      prefixed.reserve(piece.text.size() + 1);
      prefixed += ' ';
      prefixed += piece.text;
      piece.text = prefixed;
    }
    ByteMapStage map(next);
    if (!re_) return map.emit(piece);
    ByteMapSink sink(map);
    Stage to_map{nullptr, 0, &sink, next.error};
    return split_by_regex(*re_, piece, SplitBehavior::Isolated, false, to_map);
  }

 private:
  bool add_prefix_space_;
  std::optional<Regex> re_;
};

class Metaspace final : public PreTokenizer {
 public:
  Metaspace(char32_t replacement, PrependScheme scheme, bool split)
      : replacement_(replacement), scheme_(scheme), split_(split) {
    append_utf8(replacement_text_, replacement);
  }
  bool run(Piece piece, const Stage& next) const override {
    std::string text;
    text.reserve(piece.text.size() + 8);
    for (char c : piece.text) {
      if (c == ' ') text += replacement_text_;
      else text += c;
    }
    bool prepend = scheme_ == PrependScheme::Always || (scheme_ == PrependScheme::First && piece.at_start);
    if (prepend && !std::string_view(text).starts_with(replacement_text_)) text.insert(0, replacement_text_);
    Piece rewritten{text, piece.at_start};
    if (!split_) return next.emit(rewritten);
    char32_t r = replacement_;
    return split_by_chars([r](char32_t cp) { return cp == r; }, rewritten, SplitBehavior::MergedWithNext, next);
  }

 private:
  char32_t replacement_;
  std::string replacement_text_;
  PrependScheme scheme_;
  bool split_;
};

class Digits final : public PreTokenizer {
 public:
  explicit Digits(bool individual) : individual_(individual) {}
  bool run(Piece piece, const Stage& next) const override {
    return split_by_chars(is_numeric, piece, individual_ ? SplitBehavior::Isolated : SplitBehavior::Contiguous, next);
  }

 private:
  bool individual_;
};

class Punctuation final : public PreTokenizer {
 public:
  explicit Punctuation(SplitBehavior behavior) : behavior_(behavior) {}
  bool run(Piece piece, const Stage& next) const override {
    return split_by_chars(is_punctuation, piece, behavior_, next);
  }

 private:
  SplitBehavior behavior_;
};

class WhitespaceSplit final : public PreTokenizer {
 public:
  bool run(Piece piece, const Stage& next) const override {
    return split_by_chars(is_whitespace, piece, SplitBehavior::Removed, next);
  }
};

// Word characters of the white-space pre-tokenizer (alphabetic, marks, decimal
// digits, connectors, joiners) and white space (the White_Space property).
constexpr std::string_view kWordClass = R"(\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D})";
constexpr std::string_view kSpaceClass = R"(\t\n\x{0B}\f\r\x{20}\x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})";

class Whitespace final : public PreTokenizer {
 public:
  explicit Whitespace(Regex re) : re_(std::move(re)) {}
  bool run(Piece piece, const Stage& next) const override {
    return split_by_regex(re_, piece, SplitBehavior::Removed, true, next);
  }

 private:
  Regex re_;
};

Regex must_compile(const std::string& pattern) {
  auto re = Regex::compile(pattern);
  if (!re) std::abort();  // built-in patterns; a failure is a build fault
  return std::move(*re);
}

}  // namespace

const std::array<std::string, 256>& byte_level_alphabet() {
  static const std::array<std::string, 256> alphabet = [] {
    std::array<std::string, 256> a;
    int extra = 0;
    for (int b = 0; b < 256; ++b) {
      bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
      char32_t cp = printable ? static_cast<char32_t>(b) : static_cast<char32_t>(256 + extra++);
      append_utf8(a[static_cast<std::size_t>(b)], cp);
    }
    return a;
  }();
  return alphabet;
}

namespace {

// The member lists (for use inside brackets) of the classes whose meaning differs.
const std::string& space_members() {
  static const std::string s(kSpaceClass);
  return s;
}
// The definitions' \w differs inside and outside brackets: only outside does
// it take every number (superscripts, fractions), not just decimal digits.
const std::string& word_members_outside() {
  static const std::string s = R"(\p{Alphabetic}\p{M}\p{N}\p{Pc})";
  return s;
}
const std::string& word_members() {
  static const std::string s = R"(\p{Alphabetic}\p{M}\p{Nd}\p{Pc})";
  return s;
}
const std::string& hex_members() {
  static const std::string s = "0-9A-Fa-f";
  return s;
}

// Rewrites one bracket expression [body] (body without the brackets, `negated`
// when it began with '^'). Positive escapes become member lists; a negated
// escape (\S, \W, \H) cannot be spelled inside brackets, so such a class turns
// into an equivalent group.
std::string translate_class(std::string_view body, bool negated) {
  std::string members;
  std::vector<const std::string*> complements;  // sets whose complement is a member
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '\\' && i + 1 < body.size()) {
      char n = body[++i];
      switch (n) {
        case 's': members += space_members(); break;
        case 'w': members += word_members(); break;
        case 'h': members += hex_members(); break;
        case 'S': complements.push_back(&space_members()); break;
        case 'W': complements.push_back(&word_members()); break;
        case 'H': complements.push_back(&hex_members()); break;
        default: members += c; members += n;
      }
      continue;
    }
    members += c;
  }
  if (complements.empty()) return (negated ? "[^" : "[") + members + "]";
  std::string out = "(?:";
  if (!negated) {
    // In the class, or outside any of the complemented sets.
    bool first = true;
    if (!members.empty()) out += "[" + members + "]", first = false;
    for (const auto* set : complements) {
      if (!first) out += "|";
      out += "[^" + *set + "]";
      first = false;
    }
  } else {
    // Not in the class, and inside every complemented set.
    if (!members.empty()) out += "(?![" + members + "])";
    for (std::size_t k = 0; k + 1 < complements.size(); ++k) out += "(?=[" + *complements[k] + "])";
    out += "[" + *complements.back() + "]";
  }
  return out + ")";
}

}  // namespace

std::expected<std::string, std::string> translate_pattern(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 32);
  for (std::size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      char n = p[++i];
      switch (n) {
        case 's': out += "[" + space_members() + "]"; break;
        case 'S': out += "[^" + space_members() + "]"; break;
        case 'w': out += "[" + word_members_outside() + "]"; break;
        case 'W': out += "[^" + word_members_outside() + "]"; break;
        case 'h': out += "[" + hex_members() + "]"; break;  // a hexadecimal digit, not horizontal space
        case 'H': out += "[^" + hex_members() + "]"; break;
        default: out += c; out += n;
      }
      continue;
    }
    if (c == '[') {
      // Find the end of the bracket expression: a ']' right after '[' or '[^' is
      // a member; escapes and POSIX classes ([:alpha:]) are skipped whole.
      std::size_t j = i + 1;
      bool negated = j < p.size() && p[j] == '^';
      if (negated) ++j;
      std::size_t body_start = j;
      if (j < p.size() && p[j] == ']') ++j;
      while (j < p.size() && p[j] != ']') {
        if (p[j] == '\\') {
          j += 2;
          continue;
        }
        // POSIX classes and nested sets or intersections mean other sets (or
        // nothing) to PCRE2; refusing them beats counting with the wrong set.
        if (p[j] == '[') return std::unexpected("unsupported bracket expression inside [...] in pattern " + std::string(p));
        if (p[j] == '&' && j + 1 < p.size() && p[j + 1] == '&') {
          return std::unexpected("unsupported class intersection (&&) in pattern " + std::string(p));
        }
        ++j;
      }
      if (j >= p.size()) {
        out.append(p.substr(i));  // unterminated: PCRE2 reports it
        return out;
      }
      out += translate_class(p.substr(body_start, j - body_start), negated);
      i = j;
      continue;
    }
    out += c;
  }
  return out;
}

std::unique_ptr<PreTokenizer> make_split(Regex pattern, SplitBehavior behavior, bool invert) {
  return std::make_unique<Split>(std::move(pattern), behavior, invert);
}

std::unique_ptr<PreTokenizer> make_byte_level(bool add_prefix_space, bool use_regex) {
  std::optional<Regex> re;
  if (use_regex) re = must_compile(*translate_pattern(kByteLevelPattern));
  return std::make_unique<ByteLevel>(add_prefix_space, std::move(re));
}

std::unique_ptr<PreTokenizer> make_metaspace(char32_t replacement, PrependScheme scheme, bool split) {
  return std::make_unique<Metaspace>(replacement, scheme, split);
}

std::unique_ptr<PreTokenizer> make_digits(bool individual_digits) { return std::make_unique<Digits>(individual_digits); }
std::unique_ptr<PreTokenizer> make_punctuation(SplitBehavior behavior) { return std::make_unique<Punctuation>(behavior); }
std::unique_ptr<PreTokenizer> make_whitespace_split() { return std::make_unique<WhitespaceSplit>(); }

std::unique_ptr<PreTokenizer> make_whitespace() {
  std::string word(kWordClass), space(kSpaceClass);
  return std::make_unique<Whitespace>(must_compile("[" + word + "]+|[^" + word + space + "]+"));
}

}  // namespace drova::tokens
