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

// Word characters and white space as the white-space pre-tokenizer defines them.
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

std::string translate_pattern(std::string_view p) {
  static const std::string space_in = std::string(kSpaceClass);
  static const std::string word_in = R"(\p{L}\p{M}\p{Nd}\p{Pc})";
  std::string out;
  out.reserve(p.size() + 32);
  int class_depth = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      char n = p[i + 1];
      ++i;
      bool in_class = class_depth > 0;
      switch (n) {
        case 's': out += in_class ? space_in : "[" + space_in + "]"; break;
        case 'w': out += in_class ? word_in : "[" + word_in + "]"; break;
        case 'S':
          if (in_class) out += "\\S";
          else out += "[^" + space_in + "]";
          break;
        case 'W':
          if (in_class) out += "\\W";
          else out += "[^" + word_in + "]";
          break;
        default:
          out += c;
          out += n;
      }
      continue;
    }
    if (c == '[') {
      if (class_depth > 0 && i + 1 < p.size() && p[i + 1] == ':') {
        auto close = p.find(":]", i + 2);
        if (close != std::string_view::npos) {
          out.append(p.substr(i, close + 2 - i));
          i = close + 1;
          continue;
        }
      }
      ++class_depth;
      out += c;
      // A ']' right after '[' or '[^' is a literal member, not the end.
      if (i + 1 < p.size() && p[i + 1] == '^') { out += '^'; ++i; }
      if (i + 1 < p.size() && p[i + 1] == ']') { out += ']'; ++i; }
      continue;
    }
    if (c == ']' && class_depth > 0) --class_depth;
    out += c;
  }
  return out;
}

std::unique_ptr<PreTokenizer> make_split(Regex pattern, SplitBehavior behavior, bool invert) {
  return std::make_unique<Split>(std::move(pattern), behavior, invert);
}

std::unique_ptr<PreTokenizer> make_byte_level(bool add_prefix_space, bool use_regex) {
  std::optional<Regex> re;
  if (use_regex) re = must_compile(translate_pattern(kByteLevelPattern));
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
