// Compiles patterns with PCRE2 and finds one match at a time from a byte offset. compile() builds
// the code and tries to JIT it; find() runs the matcher that fits, and for_each_match in the
// header calls it repeatedly, using next_boundary to step past an empty match. Match results live
// in a per-thread Scratch rather than in the Regex, so each find() overwrites the previous one's
// offsets on that thread. The code unit width has to be defined before pcre2.h is included.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/tokens/regex.h"

#include <pcre2.h>

#include "core/tokens/unicode.h"

namespace drova::tokens {

struct Regex::Code {
  pcre2_code* code = nullptr;
  bool jit = false;
  ~Code() { pcre2_code_free(code); }
};

namespace {

// Match data and JIT stack are per thread; one set serves every pattern.
struct Scratch {
  // Room for four offset pairs, of which find() reads only the first, the whole match.
  pcre2_match_data* data = pcre2_match_data_create(4, nullptr);
  pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
  pcre2_match_context* context = nullptr;
  Scratch() {
    context = pcre2_match_context_create(nullptr);
    // With a null callback, PCRE2 takes the last argument as the stack itself.
    pcre2_jit_stack_assign(context, nullptr, stack);
  }
  ~Scratch() {
    pcre2_match_context_free(context);
    pcre2_jit_stack_free(stack);
    pcre2_match_data_free(data);
  }
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

}  // namespace

std::expected<Regex, std::string> Regex::compile(std::string_view pattern, bool literal) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // MULTILINE: '^' and '$' of the definitions' patterns are line anchors.
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_NO_UTF_CHECK | PCRE2_MULTILINE;
  // PCRE2 rejects UCP and MULTILINE together with LITERAL, so the options are replaced rather than
  // extended.
  if (literal) options = PCRE2_UTF | PCRE2_NO_UTF_CHECK | PCRE2_LITERAL;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                   &error, &offset, nullptr);
  if (!code) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error, buffer, sizeof buffer);
    return std::unexpected("invalid regular expression " + std::string(pattern) + ": " +
                           reinterpret_cast<const char*>(buffer) + " at offset " + std::to_string(offset));
  }
  Regex regex;
  regex.code_ = std::make_unique<Code>();
  regex.code_->code = code;
  // A failed JIT compile is not an error: find() then uses the interpreter.
  regex.code_->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  return regex;
}

// Defaulted here because unique_ptr needs the complete Code to delete it, and the header only
// declares it.
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

int Regex::find(std::string_view subject, std::size_t from, std::size_t& start, std::size_t& end) const {
  Scratch& s = scratch();
  auto* subj = reinterpret_cast<PCRE2_SPTR>(subject.data());
  int rc = code_->jit ? pcre2_jit_match(code_->code, subj, subject.size(), from, 0, s.data, s.context)
                      : pcre2_match(code_->code, subj, subject.size(), from, PCRE2_NO_UTF_CHECK, s.data, s.context);
  if (rc == PCRE2_ERROR_NOMATCH) return 0;
  // Zero still counts as a match: it means the pattern has more groups than offset pairs, and the
  // first pair is set all the same.
  if (rc < 0) return -1;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(s.data);
  start = ov[0];
  end = ov[1];
  return 1;
}

// Needs pos < subject.size(), which for_each_match checks before calling.
std::size_t Regex::next_boundary(std::string_view subject, std::size_t pos) {
  return pos + utf8_length(static_cast<unsigned char>(subject[pos]));
}

}  // namespace drova::tokens
