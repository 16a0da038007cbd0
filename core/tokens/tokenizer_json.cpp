// Reading a `tokenizer.json` definition into a Tokenizer.
//
// The model's vocabulary and merge list are most of a definition (hundreds of
// thousands of entries); they are read straight from the text with the pull
// reader into views, and only the rest of the definition becomes a JSON value.
#include <algorithm>
#include <deque>

#include "core/json/reader.h"
#include "core/json/value.h"
#include "core/json/value_reader.h"
#include "core/tokens/bpe.h"
#include "core/tokens/normalizer.h"
#include "core/tokens/pre_tokenizer.h"
#include "core/tokens/tokenizer.h"
#include "core/tokens/unicode.h"

namespace drova::tokens {

using json::Value;

namespace {

template <typename T>
using Expected = std::expected<T, std::string>;

// The three numeric kinds share one wording, so messages speak of JSON types and not of how the
// value is stored.
std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null: return "null";
    case Value::Type::Bool: return "a boolean";
    case Value::Type::U64:
    case Value::Type::I64:
    case Value::Type::F64: return "a number";
    case Value::Type::String: return "a string";
    case Value::Type::Array: return "an array";
    case Value::Type::Object: return "an object";
  }
  return "a value";
}

// Gives type errors one shape: a string found at padding.pad_id yields "padding.pad_id must be a
// non-negative integer, not a string".
std::string wrong(std::string_view where, std::string_view want, const Value& got) {
  return std::string(where) + " must be " + std::string(want) + ", not " + describe(got);
}

// Field readers: absent and null give the default.
Expected<bool> get_bool(const Value& obj, std::string_view key, std::string_view where, bool fallback) {
  const Value* v = obj.find(key);
  if (!v || v->is_null()) return fallback;
  if (auto b = v->as_bool()) return *b;
  return std::unexpected(wrong(std::string(where) + "." + std::string(key), "a boolean", *v));
}

// The result has two layers. An error means the field is present with the wrong type, while an
// empty optional means it is absent or null. Callers test the outer layer first and then decide
// whether a missing field is allowed.
Expected<std::optional<std::string>> get_string(const Value& obj, std::string_view key, std::string_view where) {
  const Value* v = obj.find(key);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (const std::string* s = v->as_string()) return std::optional<std::string>(*s);
  return std::unexpected(wrong(std::string(where) + "." + std::string(key), "a string", *v));
}

Expected<std::optional<std::uint64_t>> get_u64(const Value& obj, std::string_view key, std::string_view where) {
  const Value* v = obj.find(key);
  if (!v || v->is_null()) return std::optional<std::uint64_t>();
  if (auto u = v->as_u64()) return std::optional<std::uint64_t>(*u);
  return std::unexpected(wrong(std::string(where) + "." + std::string(key), "a non-negative integer", *v));
}

// Unlike the optional fields, "type" must be present, and a null one is an error too. The object
// check comes first so that a bare string or array is reported as such and not as an object
// lacking its type.
Expected<std::string> get_type(const Value& obj, std::string_view where) {
  if (!obj.is_object()) return std::unexpected(wrong(where, "an object", obj));
  const Value* t = obj.find("type");
  if (!t) return std::unexpected(std::string(where) + " has no \"type\"");
  if (const std::string* s = t->as_string()) return *s;
  return std::unexpected(wrong(std::string(where) + ".type", "a string", *t));
}

// Gives null both for an absent key and for a value that is not an array, so callers report the
// two cases with one message. The pointer refers into `obj` and is good only as long as that value
// is.
const json::Array* get_array(const Value& obj, std::string_view key) {
  const Value* v = obj.find(key);
  return v ? v->as_array() : nullptr;
}

// A pattern object: {"String": text} or {"Regex": pattern}.
Expected<Regex> get_pattern(const Value& obj, std::string_view where) {
  const Value* p = obj.find("pattern");
  std::string at = std::string(where) + ".pattern";
  if (!p || !p->is_object()) return std::unexpected(at + " must be an object with \"String\" or \"Regex\"");
  // "String" wins when both keys are present. Its text goes to the compiler untranslated, while a
  // "Regex" pattern passes through translate_pattern first.
  if (const Value* s = p->find("String")) {
    const std::string* text = s->as_string();
    if (!text) return std::unexpected(wrong(at + ".String", "a string", *s));
    // An empty pattern would match at every position without consuming anything.
    if (text->empty()) return std::unexpected(at + ".String must not be empty");
    return Regex::compile(*text, true);
  }
  if (const Value* r = p->find("Regex")) {
    const std::string* text = r->as_string();
    if (!text) return std::unexpected(wrong(at + ".Regex", "a string", *r));
    auto translated = translate_pattern(*text);
    if (!translated) return std::unexpected(at + ": " + translated.error());
    auto re = Regex::compile(*translated);
    if (!re) return std::unexpected(at + ": " + re.error());
    return re;
  }
  return std::unexpected(at + " must be an object with \"String\" or \"Regex\"");
}

// An absent or null behavior gives the caller's fallback, but an unknown name is an error, so a
// misspelled one cannot quietly become the default. Names are compared exactly, including case.
Expected<SplitBehavior> get_behavior(const Value& obj, std::string_view where, SplitBehavior fallback) {
  auto s = get_string(obj, "behavior", where);
  if (!s) return std::unexpected(s.error());
  if (!*s) return fallback;
  static constexpr std::pair<std::string_view, SplitBehavior> kNames[] = {
      {"Removed", SplitBehavior::Removed},
      {"Isolated", SplitBehavior::Isolated},
      {"MergedWithPrevious", SplitBehavior::MergedWithPrevious},
      {"MergedWithNext", SplitBehavior::MergedWithNext},
      {"Contiguous", SplitBehavior::Contiguous},
  };
  for (auto [name, b] : kNames) {
    if (**s == name) return b;
  }
  return std::unexpected(std::string(where) + ".behavior: unknown split behavior \"" + **s + "\"");
}

// Calls itself for sequences, extending `where` at each level, so an error deep inside reads like
// "normalizer.normalizers[1].content is missing". The first failure ends the whole read.
Expected<std::unique_ptr<Normalizer>> read_normalizer(const Value& v, const std::string& where) {
  auto type = get_type(v, where);
  if (!type) return std::unexpected(type.error());
  const std::string& t = *type;
  if (t == "NFC") return make_unicode_normalizer(UnicodeForm::Nfc);
  if (t == "NFD") return make_unicode_normalizer(UnicodeForm::Nfd);
  if (t == "NFKC") return make_unicode_normalizer(UnicodeForm::Nfkc);
  if (t == "NFKD") return make_unicode_normalizer(UnicodeForm::Nfkd);
  if (t == "Lowercase") return make_lowercase_normalizer();
  if (t == "Replace") {
    auto re = get_pattern(v, where);
    if (!re) return std::unexpected(re.error());
    auto content = get_string(v, "content", where);
    if (!content) return std::unexpected(content.error());
    // Only an absent or null content fails here. An empty string is a present value and is passed
    // on as the replacement.
    if (!*content) return std::unexpected(where + ".content is missing");
    return make_replace_normalizer(std::move(*re), std::move(**content));
  }
  if (t == "Prepend") {
    auto prefix = get_string(v, "prepend", where);
    if (!prefix) return std::unexpected(prefix.error());
    if (!*prefix) return std::unexpected(where + ".prepend is missing");
    return make_prepend_normalizer(std::move(**prefix));
  }
  if (t == "Strip") {
    // Both sides default to true, so a Strip entry with no settings asks for stripping at both
    // ends.
    auto left = get_bool(v, "strip_left", where, true);
    if (!left) return std::unexpected(left.error());
    auto right = get_bool(v, "strip_right", where, true);
    if (!right) return std::unexpected(right.error());
    return make_strip_normalizer(*left, *right);
  }
  if (t == "Sequence") {
    const auto* list = get_array(v, "normalizers");
    if (!list) return std::unexpected(where + ".normalizers must be an array");
    // Parts keep their order in the array, which matters because one normalizer's output is the
    // next one's input. An empty array is accepted and gives a sequence with no parts.
    std::vector<std::unique_ptr<Normalizer>> parts;
    for (std::size_t i = 0; i < list->size(); ++i) {
      auto part = read_normalizer((*list)[i], where + ".normalizers[" + std::to_string(i) + "]");
      if (!part) return part;
      parts.push_back(std::move(*part));
    }
    return make_sequence_normalizer(std::move(parts));
  }
  return std::unexpected("unsupported normalizer \"" + t + "\" at " + where);
}

// Appends the stages of a pre-tokenizer (sequences flattened) to `out`.
Expected<bool> read_pre_tokenizer(const Value& v, const std::string& where,
                                  std::vector<std::unique_ptr<PreTokenizer>>& out) {
  // Success is always `true`; failure is carried by the error, and `!ok` tests for that error and
  // not for the bool. Stages added before a failure stay in `out`, which does no harm here because
  // the builder then drops the whole tokenizer.
  auto type = get_type(v, where);
  if (!type) return std::unexpected(type.error());
  const std::string& t = *type;
  if (t == "Sequence") {
    const auto* list = get_array(v, "pretokenizers");
    if (!list) return std::unexpected(where + ".pretokenizers must be an array");
    // Nested sequences share `out`, so Sequence[A, Sequence[B, C], D] appends A, B, C, D in that
    // order and no sequence object remains at encode time.
    for (std::size_t i = 0; i < list->size(); ++i) {
      auto ok = read_pre_tokenizer((*list)[i], where + ".pretokenizers[" + std::to_string(i) + "]", out);
      if (!ok) return ok;
    }
    return true;
  }
  if (t == "ByteLevel") {
    // Both settings default to true when absent, so a bare ByteLevel entry adds the prefix space
    // and uses the regex.
    auto prefix = get_bool(v, "add_prefix_space", where, true);
    if (!prefix) return std::unexpected(prefix.error());
    auto use_regex = get_bool(v, "use_regex", where, true);
    if (!use_regex) return std::unexpected(use_regex.error());
    out.push_back(make_byte_level(*prefix, *use_regex));
    return true;
  }
  if (t == "Split") {
    auto re = get_pattern(v, where);
    if (!re) return std::unexpected(re.error());
    auto behavior = get_behavior(v, where, SplitBehavior::Isolated);
    if (!behavior) return std::unexpected(behavior.error());
    // Split requires the key, while Punctuation below lets it default. An explicit null counts as
    // present here and takes Isolated. A wrong type or an unknown name has already been reported
    // by get_behavior.
    if (!v.find("behavior")) return std::unexpected(where + ".behavior is missing");
    auto invert = get_bool(v, "invert", where, false);
    if (!invert) return std::unexpected(invert.error());
    out.push_back(make_split(std::move(*re), *behavior, *invert));
    return true;
  }
  if (t == "Metaspace") {
    auto replacement = get_string(v, "replacement", where);
    if (!replacement) return std::unexpected(replacement.error());
    std::string r = replacement->value_or("\xE2\x96\x81");
    std::size_t i = 0;
    // The tests run in this order because next_code_point needs non-empty, valid input. It moves
    // `i` past one character, so any bytes left over mean there are more: "_" leaves i = 1 with
    // size 1 and passes, "ab" leaves i = 1 with size 2 and fails.
    if (r.empty() || !is_valid_utf8(r) || (next_code_point(r, i), i != r.size())) {
      return std::unexpected(where + ".replacement must be one character");
    }
    // The check above moved `i` to the end, so it is rewound before the character is decoded for
    // use.
    i = 0;
    char32_t cp = next_code_point(r, i);
    auto scheme_name = get_string(v, "prepend_scheme", where);
    if (!scheme_name) return std::unexpected(scheme_name.error());
    PrependScheme scheme;
    // When both fields are given the scheme decides, and add_prefix_space is not looked at.
    if (*scheme_name) {
      if (**scheme_name == "always") scheme = PrependScheme::Always;
      else if (**scheme_name == "never") scheme = PrependScheme::Never;
      else if (**scheme_name == "first") scheme = PrependScheme::First;
      else return std::unexpected(where + ".prepend_scheme: unknown scheme \"" + **scheme_name + "\"");
    } else {
      // Older definitions say only whether a space is prepended.
      auto prefix = get_bool(v, "add_prefix_space", where, true);
      if (!prefix) return std::unexpected(prefix.error());
      scheme = *prefix ? PrependScheme::Always : PrependScheme::Never;
    }
    auto split = get_bool(v, "split", where, true);
    if (!split) return std::unexpected(split.error());
    out.push_back(make_metaspace(cp, scheme, *split));
    return true;
  }
  if (t == "Digits") {
    auto individual = get_bool(v, "individual_digits", where, false);
    if (!individual) return std::unexpected(individual.error());
    out.push_back(make_digits(*individual));
    return true;
  }
  if (t == "Punctuation") {
    // Behavior is optional for this kind, and Isolated stands in for an absent or null one.
    auto behavior = get_behavior(v, where, SplitBehavior::Isolated);
    if (!behavior) return std::unexpected(behavior.error());
    out.push_back(make_punctuation(*behavior));
    return true;
  }
  if (t == "Whitespace") {
    out.push_back(make_whitespace());
    return true;
  }
  if (t == "WhitespaceSplit") {
    out.push_back(make_whitespace_split());
    return true;
  }
  return std::unexpected("unsupported pre-tokenizer \"" + t + "\" at " + where);
}

// Post-processors and decoders do not change the ids of one sequence encoded
// without special tokens; they are checked so that an unknown kind still fails.
Expected<bool> check_kinds(const Value& v, const std::string& where, std::initializer_list<std::string_view> known,
                           std::string_view nested, std::string_view what) {
  // Validates only and stores nothing. "Sequence" is accepted without being in `known`, and its
  // members are checked by the same rules under the array key `nested`, so an unknown kind is
  // found at any depth and named with its full path.
  auto type = get_type(v, where);
  if (!type) return std::unexpected(type.error());
  if (*type == "Sequence") {
    const auto* list = get_array(v, nested);
    if (!list) return std::unexpected(where + "." + std::string(nested) + " must be an array");
    for (std::size_t i = 0; i < list->size(); ++i) {
      auto ok = check_kinds((*list)[i], where + "." + std::string(nested) + "[" + std::to_string(i) + "]", known,
                            nested, what);
      if (!ok) return ok;
    }
    return true;
  }
  for (auto k : known) {
    if (*type == k) return true;
  }
  return std::unexpected("unsupported " + std::string(what) + " \"" + *type + "\" at " + where);
}

// The vocabulary and merges of the model, read without building values.
struct StreamedModel {
  // Set as soon as the key is seen, even if its value is not an object; `vocab_is_object` then
  // tells the two cases apart. read_model needs both to be true.
  bool has_vocab = false;
  bool vocab_is_object = true;
  // The keys are views into the definition text or into `arena`, so both must stay alive and
  // unchanged until the model is built.
  std::vector<Bpe::VocabEntry> vocab;
  bool has_merges = false;
  // Held back instead of failing the read at once, so that read_model can first report an
  // unsupported model type or setting.
  std::string merges_error;  // the first malformed merge, if any
  std::vector<Bpe::Merge> merges;
  // A deque leaves existing elements in place when it grows at the end. A vector could relocate
  // its strings, and short ones keep their characters inside the object, so views taken earlier
  // would dangle.
  std::deque<std::string> arena;  // texts that needed unescaping
};

// Combines the small settings, found in `v`, with the vocabulary and merges, found in `streamed`.
// Settings are checked before the streamed data, so a definition for another kind of model is
// reported as unsupported and not as having a bad vocabulary.
Expected<std::unique_ptr<Bpe>> read_model(const Value& v, StreamedModel& streamed) {
  const std::string where = "model";
  if (!v.is_object()) return std::unexpected(wrong(where, "an object", v));
  if (const Value* t = v.find("type")) {
    const std::string* s = t->as_string();
    if (!s) return std::unexpected(wrong("model.type", "a string", *t));
    // A model without a type is taken as BPE if it has merges. The streamed flag has to be asked
    // because read_merges claims that field and keeps it out of `v`.
    if (*s != "BPE") return std::unexpected("unsupported model \"" + *s + "\"");
  } else if (!streamed.has_merges && !v.find("merges")) {
    return std::unexpected("unsupported model: it has no \"type\" and no \"merges\"");
  }
  // Absent, null and zero dropout all mean that merging is deterministic, so only a nonzero number
  // is refused.
  if (const Value* d = v.find("dropout"); d && !d->is_null()) {
    auto p = d->as_f64();
    if (!p) return std::unexpected(wrong("model.dropout", "a number", *d));
    if (*p != 0.0) return std::unexpected("unsupported model setting: BPE dropout makes counts random");
  }
  BpeOptions options;
  auto unk = get_string(v, "unk_token", where);
  if (!unk) return std::unexpected(unk.error());
  options.unk_token = std::move(*unk);
  auto prefix = get_string(v, "continuing_subword_prefix", where);
  if (!prefix) return std::unexpected(prefix.error());
  options.continuing_subword_prefix = std::move(*prefix);
  auto suffix = get_string(v, "end_of_word_suffix", where);
  if (!suffix) return std::unexpected(suffix.error());
  options.end_of_word_suffix = std::move(*suffix);
  // Each pair ties a JSON key to the address of its option, so the three flags share one reader,
  // one error path and the default false.
  for (auto [key, field] : {std::pair{"fuse_unk", &options.fuse_unk}, std::pair{"byte_fallback", &options.byte_fallback},
                            std::pair{"ignore_merges", &options.ignore_merges}}) {
    auto b = get_bool(v, key, where, false);
    if (!b) return std::unexpected(b.error());
    *field = *b;
  }

  // A missing vocabulary and one of the wrong type end in the same message.
  if (!streamed.has_vocab || !streamed.vocab_is_object) return std::unexpected("model.vocab must be an object");
  if (!streamed.merges_error.empty()) return std::unexpected(streamed.merges_error);
  const auto& vocab = streamed.vocab;
  const auto& merges = streamed.merges;
  // The views in `vocab` and `merges` are valid during this call, but the storage behind them in
  // `streamed` ends when from_json returns.
  auto bpe = Bpe::build(vocab, merges, std::move(options));
  if (!bpe) return std::unexpected("model: " + bpe.error());
  return bpe;
}

// Collects the entries in definition order without judging them: empty and repeated contents are
// still in the list, and no id is read from an item. assign_added_tokens drops the surplus entries
// and works out the ids.
Expected<std::vector<AddedToken>> read_added_tokens(const Value& root) {
  std::vector<AddedToken> tokens;
  const Value* v = root.find("added_tokens");
  if (!v || v->is_null()) return tokens;
  const auto* list = v->as_array();
  if (!list) return std::unexpected(wrong("added_tokens", "an array", *v));
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Value& item = (*list)[i];
    std::string where = "added_tokens[" + std::to_string(i) + "]";
    if (!item.is_object()) return std::unexpected(wrong(where, "an object", item));
    AddedToken t;
    auto content = get_string(item, "content", where);
    if (!content) return std::unexpected(content.error());
    if (!*content) return std::unexpected(where + ".content is missing");
    t.content = std::move(**content);
    // The pointers lead into the local `t`, so this loop must finish before `t` is moved into the
    // list. `normalized` is the one flag that defaults to true, which sends a token without it to
    // the matcher that runs after normalization.
    for (auto [key, field, fallback] :
         {std::tuple{"special", &t.special, false}, std::tuple{"single_word", &t.single_word, false},
          std::tuple{"lstrip", &t.lstrip, false}, std::tuple{"rstrip", &t.rstrip, false},
          std::tuple{"normalized", &t.normalized, true}}) {
      auto b = get_bool(item, key, where, fallback);
      if (!b) return std::unexpected(b.error());
      *field = *b;
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

Expected<std::optional<Truncation>> read_truncation(const Value& root) {
  const Value* v = root.find("truncation");
  if (!v || v->is_null()) return std::optional<Truncation>();
  if (!v->is_object()) return std::unexpected(wrong("truncation", "an object", *v));
  Truncation t;
  // The length is required once a truncation object exists. Zero is accepted and makes encode drop
  // every id before padding is applied.
  auto max = get_u64(*v, "max_length", "truncation");
  if (!max) return std::unexpected(max.error());
  if (!*max) return std::unexpected("truncation.max_length is missing");
  t.max_length = static_cast<std::size_t>(**max);
  auto stride = get_u64(*v, "stride", "truncation");
  if (!stride) return std::unexpected(stride.error());
  t.stride = static_cast<std::size_t>(stride->value_or(0));
  auto strategy = get_string(*v, "strategy", "truncation");
  if (!strategy) return std::unexpected(strategy.error());
  if (*strategy && **strategy != "LongestFirst" && **strategy != "OnlyFirst") {
    // A single sequence has no second part to take tokens from.
    return std::unexpected("unsupported truncation strategy \"" + **strategy + "\" for a single sequence");
  }
  auto direction = get_string(*v, "direction", "truncation");
  if (!direction) return std::unexpected(direction.error());
  if (*direction && **direction != "Left" && **direction != "Right") {
    return std::unexpected("truncation.direction: unknown direction \"" + **direction + "\"");
  }
  // An absent or null direction means right, so ids are dropped from the end.
  t.left = *direction && **direction == "Left";
  return std::optional<Truncation>(t);
}

Expected<std::optional<Padding>> read_padding(const Value& root) {
  const Value* v = root.find("padding");
  if (!v || v->is_null()) return std::optional<Padding>();
  if (!v->is_object()) return std::unexpected(wrong("padding", "an object", *v));
  Padding p;
  // An absent or null strategy and "BatchLongest" both leave `fixed_length` empty, so the sequence
  // is padded only to reach a multiple. With {"Fixed": 16}, a sequence of 10 ids gains 6 pad ids,
  // while one of 20 ids is left at its length.
  if (const Value* s = v->find("strategy"); s && !s->is_null()) {
    if (const std::string* name = s->as_string()) {
      if (*name != "BatchLongest") return std::unexpected("padding.strategy: unknown strategy \"" + *name + "\"");
    } else if (const Value* fixed = s->find("Fixed")) {
      auto n = fixed->as_u64();
      if (!n) return std::unexpected(wrong("padding.strategy.Fixed", "a non-negative integer", *fixed));
      p.fixed_length = static_cast<std::size_t>(*n);
    } else {
      return std::unexpected("padding.strategy must be \"BatchLongest\" or {\"Fixed\": n}");
    }
  }
  auto multiple = get_u64(*v, "pad_to_multiple_of", "padding");
  if (!multiple) return std::unexpected(multiple.error());
  // A zero is stored as given; encode ignores it when computing the target length.
  if (*multiple) p.multiple_of = static_cast<std::size_t>(**multiple);
  auto pad_id = get_u64(*v, "pad_id", "padding");
  if (!pad_id) return std::unexpected(pad_id.error());
  // Tested while the value is still 64 bits wide, because the cast below would silently wrap. The
  // limit itself is refused too, so the largest accepted id is 4294967294, the same as for
  // vocabulary ids.
  if (pad_id->value_or(0) >= 0xFFFFFFFFULL) return std::unexpected("padding.pad_id is out of range");
  p.pad_id = static_cast<std::uint32_t>(pad_id->value_or(0));
  auto direction = get_string(*v, "direction", "padding");
  if (!direction) return std::unexpected(direction.error());
  if (*direction && **direction != "Left" && **direction != "Right") {
    return std::unexpected("padding.direction: unknown direction \"" + **direction + "\"");
  }
  p.left = *direction && **direction == "Left";
  return std::optional<Padding>(p);
}

}  // namespace

// Fills a Tokenizer through friend access, as its constructor and fields are private. Components
// are read in a fixed order, and the first error returns at once, with the half-built object
// released by its shared_ptr. Only a complete tokenizer leaves `build`, and it leaves as const.
class TokenizerBuilder {
 public:
  static Expected<std::shared_ptr<const Tokenizer>> build(const Value& root, StreamedModel& streamed) {
    if (!root.is_object()) return std::unexpected(wrong("a tokenizer definition", "an object", root));
    // std::make_shared could not call the private constructor, so the object is created here with
    // `new`.
    std::shared_ptr<Tokenizer> tok(new Tokenizer());

    if (const Value* n = root.find("normalizer"); n && !n->is_null()) {
      auto normalizer = read_normalizer(*n, "normalizer");
      if (!normalizer) return std::unexpected(normalizer.error());
      tok->normalizer_ = std::move(*normalizer);
    }
    if (const Value* p = root.find("pre_tokenizer"); p && !p->is_null()) {
      auto ok = read_pre_tokenizer(*p, "pre_tokenizer", tok->pre_tokenizers_);
      if (!ok) return std::unexpected(ok.error());
    }
    if (const Value* p = root.find("post_processor"); p && !p->is_null()) {
      auto ok = check_kinds(*p, "post_processor",
                            {"TemplateProcessing", "ByteLevel", "RobertaProcessing", "BertProcessing"}, "processors",
                            "post-processor");
      if (!ok) return std::unexpected(ok.error());
    }
    if (const Value* d = root.find("decoder"); d && !d->is_null()) {
      auto ok = check_kinds(*d, "decoder",
                            {"ByteLevel", "Replace", "ByteFallback", "Fuse", "Strip", "Metaspace", "WordPiece",
                             "BPEDecoder", "CTC"},
                            "decoders", "decoder");
      if (!ok) return std::unexpected(ok.error());
    }
    const Value* model = root.find("model");
    // This covers only an absent key. A null model goes on to read_model, which reports that it
    // must be an object, not null.
    if (!model) return std::unexpected("the definition has no \"model\"");
    auto bpe = read_model(*model, streamed);
    if (!bpe) return std::unexpected(bpe.error());
    tok->model_ = std::move(*bpe);

    auto added = read_added_tokens(root);
    if (!added) return std::unexpected(added.error());
    // Must come after the normalizer and the model are in place: ids are looked up in the model,
    // and the contents of normalized tokens are run through the normalizer.
    assign_added_tokens(*tok, std::move(*added));

    auto truncation = read_truncation(root);
    if (!truncation) return std::unexpected(truncation.error());
    tok->truncation_ = *truncation;
    auto padding = read_padding(root);
    if (!padding) return std::unexpected(padding.error());
    tok->padding_ = *padding;
    return std::shared_ptr<const Tokenizer>(std::move(tok));
  }

 private:
  // Gives each added token its id the way the definitions' own library does:
  // the vocabulary's id when the text is in it, else the next id past the
  // vocabulary and the tokens added so far. A repeated text keeps its first entry.
  static void assign_added_tokens(Tokenizer& tok, std::vector<AddedToken> tokens) {
    const auto vocab_size = static_cast<std::uint32_t>(tok.model_->vocab_size());
    std::vector<AddedToken> kept;
    std::optional<std::uint32_t> max_added;
    for (auto& t : tokens) {
      if (t.content.empty()) continue;
      // The first entry wins with its flags, and a dropped repeat uses up no id. The scan covers
      // all kept tokens, so the cost grows with the square of their number.
      if (std::any_of(kept.begin(), kept.end(), [&](const AddedToken& k) { return k.content == t.content; })) continue;
      std::optional<std::uint32_t> id = tok.model_->token_to_id(t.content);
      if (!id) {
        // With a vocabulary of 100 and tokens <a> (in it as 5), <b> and <c> (both new), <a> gets
        // 5. The maximum, 5, is below 100, so <b> gets 100, and <c> then gets 101.
        if (!max_added) id = vocab_size;
        else id = (*max_added >= vocab_size || vocab_size == 0) ? *max_added + 1 : vocab_size;
      }
      t.id = *id;
      // Ids taken from the vocabulary count as well. If a vocabulary of 100 entries gives an added
      // token id 150, the next new token gets 151 instead of 100.
      max_added = max_added ? std::max(*max_added, *id) : *id;
      kept.push_back(std::move(t));
    }
    // The list must reach its final place before the patterns are made, because they hold the
    // addresses of its elements. Adding to or reordering `added_` afterwards would leave the
    // matchers pointing at the wrong tokens.
    tok.added_ = std::move(kept);

    std::vector<AddedTokenMatcher::Pattern> raw, normalized;
    for (const auto& t : tok.added_) {
      if (!t.normalized) {
        raw.push_back({t.content, &t});
        continue;
      }
      // This token is searched for in normalized text, so its content has to be normalized the
      // same way. Under a lowercase normalizer, "[PAD]" can only be found as "[pad]".
      std::string text = t.content;
      std::string ignored;
      Lead lead = Lead::of(text, true);
      if (tok.normalizer_) tok.normalizer_->normalize(text, lead, ignored);
      // Content that normalizes to nothing gets no pattern, since an empty one could match
      // anywhere. The token stays in `added_`, so token_to_id still finds it.
      if (!text.empty()) normalized.push_back({std::move(text), &t});
    }
    // Both matchers are created even when their lists are empty, because encode_into uses them
    // without a null test.
    tok.raw_matcher_ = std::make_unique<AddedTokenMatcher>(std::move(raw));
    tok.normalized_matcher_ = std::make_unique<AddedTokenMatcher>(std::move(normalized));
  }
};

namespace {

// Keeps a string read by the reader: a view into the text when it had no
// escapes, else a copy (the reader's scratch is overwritten by the next read).
std::string_view keep(std::string_view s, std::string_view text, StreamedModel& m) {
  // Both ends must lie inside the definition text. A string with an escape such as \n is decoded
  // into the reader's own buffer, falls outside that range and is copied.
  if (s.data() >= text.data() && s.data() + s.size() <= text.data() + text.size()) return s;
  return m.arena.emplace_back(s);
}

// Returns false only when the reader should stop with an error. A vocabulary of the wrong type is
// noted in the flag and skipped, which leaves the reader at the next member so the rest of the
// model can still be read.
bool read_vocab(json::Reader& r, std::string_view text, StreamedModel& m) {
  m.has_vocab = true;
  // If the key is repeated, the last vocabulary replaces the earlier one instead of adding to it.
  m.vocab.clear();
  if (r.peek() != '{') {
    m.vocab_is_object = false;
    return r.skip_value();
  }
  m.vocab_is_object = true;
  if (!r.enter()) return false;
  // `peek` only looked at the brace; this consumes it.
  r.bump();
  bool first = true, more = false;
  while (true) {
    if (!r.map_next(first, more)) return false;
    if (!more) break;
    std::string_view key;
    if (!r.key(key)) return false;
    // Must happen before the next read, which may overwrite the characters behind `key`.
    key = keep(key, text, m);
    if (!r.colon()) return false;
    int c = r.peek();
    json::Number n;
    // The first character is tested so that `number` is not called on a string or an object. The
    // kind test then refuses negative and fractional values such as -1 or 1.5, and the range test
    // ensures that the cast to 32 bits loses nothing.
    if (!(c == '-' || (c >= '0' && c <= '9')) || !r.number(n) || n.kind != json::Number::Kind::U64 ||
        n.u >= 0xFFFFFFFFULL) {
      // An error already set by `number` is kept, since it describes the syntax problem. The
      // general message is used only when the reader has none.
      if (r.error().message.empty()) r.fail_peek("model.vocab[\"" + std::string(key) + "\"] must be a token id");
      return false;
    }
    m.vocab.push_back({key, static_cast<std::uint32_t>(n.u)});
  }
  r.leave();
  return r.end_map();
}

// Separates two kinds of failure. Broken JSON returns false and ends the read, while a well-formed
// but unusable entry is recorded in `merges_error` and reading goes on, so the reader stays in
// step with the text.
bool read_merges(json::Reader& r, std::string_view text, StreamedModel& m) {
  m.has_merges = true;
  m.merges.clear();
  m.merges_error.clear();
  int c = r.peek();
  // `has_merges` is already true here, so a model with no type but with null merges still passes
  // as BPE.
  if (c == 'n') return r.skip_value();  // null: no merges
  if (c != '[') {
    m.merges_error = "model.merges must be an array";
    return r.skip_value();
  }
  if (!r.enter()) return false;
  r.bump();
  bool first = true, more = false;
  // The index also advances past rejected entries, so messages give the position in the JSON array
  // and not in `merges`.
  for (std::size_t i = 0;; ++i) {
    if (!r.seq_next(first, more)) return false;
    if (!more) break;
    auto bad = [&](const char* what) {
      // Later problems do not replace the first one, so the message names the earliest bad entry.
      if (m.merges_error.empty()) m.merges_error = "model.merges[" + std::to_string(i) + "] " + what;
    };
    c = r.peek();
    if (c == '"') {
      r.bump();
      std::string_view s;
      if (!r.string(s)) return false;
      s = keep(s, text, m);
      // "left right": exactly one space separates the sides.
      auto space = s.find(' ');
      // For "a b" the space is at 1, giving "a" and "b". "ab" has no space and "a b c" has a
      // second one at 3, so both are refused rather than split at a guess.
      if (space == std::string_view::npos || s.find(' ', space + 1) != std::string_view::npos) {
        bad("must be two tokens separated by one space");
        continue;
      }
      m.merges.push_back({s.substr(0, space), s.substr(space + 1)});
    } else if (c == '[') {
      // The pair form leaves no doubt about where the sides meet, so its tokens may contain spaces
      // themselves.
      Value pair;
      if (!json::read_value(r, pair)) return false;
      const auto* a = pair.as_array();
      if (!a || a->size() != 2 || !(*a)[0].as_string() || !(*a)[1].as_string()) {
        bad("must be a string or a pair of strings");
        continue;
      }
      // Both sides are copied into the arena because `pair` is destroyed at the end of this
      // iteration.
      m.merges.push_back({m.arena.emplace_back(*(*a)[0].as_string()), m.arena.emplace_back(*(*a)[1].as_string())});
    } else {
      // The value is consumed before the complaint is recorded, otherwise the loop would meet the
      // same value again.
      if (!r.skip_value()) return false;
      bad("must be a string or a pair of strings");
    }
  }
  r.leave();
  return r.end_seq();
}

// Reads an object into `out`, handing the members `special` claims to it.
template <typename Special>
bool read_object(json::Reader& r, json::Object& out, Special&& special) {
  // `special` is called with the reader just past the colon. If it sets `handled`, it must have
  // consumed the whole value; if it leaves the flag false, it must have consumed nothing, because
  // the value is then read here. Returning false ends the read.
  if (!r.enter()) return false;
  r.bump();
  bool first = true, more = false;
  while (true) {
    if (!r.map_next(first, more)) return false;
    if (!more) break;
    std::string_view key;
    if (!r.key(key)) return false;
    // A copy is needed because the name is used after further reads, which may overwrite the key's
    // characters.
    std::string name(key);
    if (!r.colon()) return false;
    bool handled = false;
    if (!special(name, handled)) return false;
    if (handled) continue;
    if (!json::read_value(r, out[name])) return false;
  }
  r.leave();
  return r.end_map();
}

bool read_definition(json::Reader& r, std::string_view text, Value& root, StreamedModel& m) {
  // Any other JSON value is read in the ordinary way, so that `build` can report its type, for
  // example "a tokenizer definition must be an object, not an array".
  if (r.peek() != '{') return json::read_value(r, root) && r.finish();
  json::Object top;
  bool ok = read_object(r, top, [&](const std::string& name, bool& handled) {
    // A model that is not an object is left unclaimed and becomes an ordinary value, whose type
    // read_model then reports.
    if (name != "model" || r.peek() != '{') return true;
    handled = true;
    json::Object model;
    // The two large fields go to `m` and never enter `model`, so later code must look for them
    // there. The other fields become ordinary values.
    bool model_ok = read_object(r, model, [&](const std::string& field, bool& claimed) {
      if (field == "vocab") {
        claimed = true;
        return read_vocab(r, text, m);
      }
      if (field == "merges") {
        claimed = true;
        return read_merges(r, text, m);
      }
      return true;
    });
    top.insert_or_assign("model", Value(std::move(model)));
    return model_ok;
  });
  // `finish` also has to succeed, so content after the closing brace fails the read. `root` is
  // assigned only once everything has been read.
  if (!ok || !r.finish()) return false;
  root = Value(std::move(top));
  return true;
}

}  // namespace

std::expected<std::shared_ptr<const Tokenizer>, std::string> Tokenizer::from_json(std::string_view text) {
  // Works in two phases: the text is read into `root` and `streamed`, then the builder turns both
  // into a tokenizer. The streamed views may point into `text`, so the caller's buffer must stay
  // valid until this returns.
  json::Reader reader(text);
  Value root;
  StreamedModel streamed;
  if (!read_definition(reader, text, root, streamed)) {
    json::Error error = reader.take_error();
    // An error without a position gets one from the reader before the message is formed.
    if (!error.has_position()) reader.stamp(error);
    return std::unexpected("invalid tokenizer definition: " + error.to_string());
  }
  auto tok = TokenizerBuilder::build(root, streamed);
  // Errors from this phase locate the problem by field path, such as "model.vocab", and not by a
  // position in the text.
  if (!tok) return std::unexpected("invalid tokenizer definition: " + tok.error());
  return tok;
}

}  // namespace drova::tokens
