#include "core/tokens/normalizer.h"

#include <cstdlib>
#include <utf8proc.h>

#include "core/tokens/unicode.h"

namespace drova::tokens {
namespace {

bool is_ascii(const std::string& s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

class UnicodeNormalizer final : public Normalizer {
 public:
  explicit UnicodeNormalizer(UnicodeForm form) {
    options_ = UTF8PROC_STABLE;
    switch (form) {
      case UnicodeForm::Nfc: options_ |= UTF8PROC_COMPOSE; break;
      case UnicodeForm::Nfd: options_ |= UTF8PROC_DECOMPOSE; break;
      case UnicodeForm::Nfkc: options_ |= UTF8PROC_COMPOSE | UTF8PROC_COMPAT; break;
      case UnicodeForm::Nfkd: options_ |= UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT; break;
    }
  }
  bool normalize(std::string& text, bool& at_start, std::string& error) const override {
    (void)at_start;  // the first character keeps its place under every form
    if (is_ascii(text)) return true;  // ASCII is invariant under every form
    utf8proc_uint8_t* out = nullptr;
    auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                          static_cast<utf8proc_ssize_t>(text.size()), &out,
                          static_cast<utf8proc_option_t>(options_));
    if (n < 0) {
      error = std::string("unicode normalization failed: ") + utf8proc_errmsg(n);
      return false;
    }
    text.assign(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
    std::free(out);
    return true;
  }

 private:
  int options_;
};

class LowercaseNormalizer final : public Normalizer {
 public:
  bool normalize(std::string& text, bool& at_start, std::string&) const override {
    (void)at_start;
    if (is_ascii(text)) {
      for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      }
      return true;
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) append_lowercase(out, next_code_point(text, i));
    text.swap(out);
    return true;
  }
};

class ReplaceNormalizer final : public Normalizer {
 public:
  ReplaceNormalizer(Regex pattern, std::string content) : pattern_(std::move(pattern)), content_(std::move(content)) {}
  bool normalize(std::string& text, bool& at_start, std::string& error) const override {
    std::string out;
    std::size_t last = 0;
    bool any = false;
    bool ok = pattern_.for_each_match(text, [&](std::size_t s, std::size_t e) {
      if (!any) out.reserve(text.size() + content_.size());
      any = true;
      // Replacing a leading run of several characters (or deleting it) moves the
      // text's start past the original first character.
      if (s == 0 && e > 0 && (content_.empty() || e > utf8_length(static_cast<unsigned char>(text[0])))) {
        at_start = false;
      }
      out.append(text, last, s - last);
      out += content_;
      last = e;
    });
    if (!ok) {
      error = "pattern matching exceeded its resource limits";
      return false;
    }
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
  bool normalize(std::string& text, bool& at_start, std::string&) const override {
    (void)at_start;  // the prefix stands in for the first character
    if (!text.empty()) text.insert(0, prefix_);
    return true;
  }

 private:
  std::string prefix_;
};

class StripNormalizer final : public Normalizer {
 public:
  StripNormalizer(bool left, bool right) : left_(left), right_(right) {}
  bool normalize(std::string& text, bool& at_start, std::string&) const override {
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
    if (begin > 0) at_start = false;
    text = text.substr(begin, end - begin);
    return true;
  }

 private:
  bool left_, right_;
};

class SequenceNormalizer final : public Normalizer {
 public:
  explicit SequenceNormalizer(std::vector<std::unique_ptr<Normalizer>> parts) : parts_(std::move(parts)) {}
  bool normalize(std::string& text, bool& at_start, std::string& error) const override {
    for (const auto& p : parts_) {
      if (!p->normalize(text, at_start, error)) return false;
    }
    return true;
  }

 private:
  std::vector<std::unique_ptr<Normalizer>> parts_;
};

}  // namespace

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
std::unique_ptr<Normalizer> make_sequence_normalizer(std::vector<std::unique_ptr<Normalizer>> parts) {
  return std::make_unique<SequenceNormalizer>(std::move(parts));
}

}  // namespace drova::tokens
