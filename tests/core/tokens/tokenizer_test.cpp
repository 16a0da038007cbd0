// Loading rules of the tokenizer engine: unsupported components fail with a
// message naming them, malformed definitions fail cleanly.
#include "core/tokens/tokenizer.h"

#include <gtest/gtest.h>

namespace drova::tokens {
namespace {

// Builds a small valid definition and adds further top-level fields. The raw string leaves the
// outer object open, and the last "}" closes it. The comma is written only when there are fields,
// because with("") must still be valid JSON.
std::string with(const std::string& fields) {
  return R"({"added_tokens": [], "model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "ab": 2}, "merges": ["a b"]})" +
         (fields.empty() ? std::string() : ", " + fields) + "}";
}

TEST(TokenizerLoad, RejectsComponentsOutsideTheEngine) {
  // The definition is an owning string because with() returns a temporary; a pointer into it would
  // dangle once the table is built. Cases about the model write out the whole definition, since
  // with() fixes a working BPE model.
  struct Case {
    std::string definition;
    const char* message;
  } cases[] = {
      {with(R"("normalizer": {"type": "BertNormalizer"})"), "unsupported normalizer \"BertNormalizer\""},
      {with(R"("normalizer": {"type": "Sequence", "normalizers": [{"type": "Precompiled"}]})"),
       "unsupported normalizer \"Precompiled\" at normalizer.normalizers[0]"},
      {with(R"("pre_tokenizer": {"type": "BertPreTokenizer"})"), "unsupported pre-tokenizer \"BertPreTokenizer\""},
      {with(R"("pre_tokenizer": {"type": "Split", "pattern": {"Regex": "("}, "behavior": "Isolated"})"),
       "invalid regular expression"},
      {with(R"("pre_tokenizer": {"type": "Split", "pattern": {"Regex": "a"}, "behavior": "Sideways"})"),
       "unknown split behavior \"Sideways\""},
      {with(R"("pre_tokenizer": {"type": "Split", "pattern": {"Regex": "[[:alpha:]]+"}, "behavior": "Isolated"})"),
       "unsupported bracket expression"},
      {with(R"("pre_tokenizer": {"type": "Split", "pattern": {"Regex": "[a-z[^aeiou]]"}, "behavior": "Isolated"})"),
       "unsupported bracket expression"},
      {with(R"("normalizer": {"type": "Replace", "pattern": {"Regex": "[a-z&&b]"}, "content": ""})"),
       "class intersection"},
      {with(R"("post_processor": {"type": "Unknown"})"), "unsupported post-processor \"Unknown\""},
      {with(R"("decoder": {"type": "Sequence", "decoders": [{"type": "Nope"}]})"), "unsupported decoder \"Nope\""},
      {R"({"model": {"type": "WordPiece", "vocab": {}}})", "unsupported model \"WordPiece\""},
      {R"({"model": {"type": "Unigram", "vocab": []}})", "unsupported model \"Unigram\""},
      {R"({"model": {"type": "BPE", "dropout": 0.1, "vocab": {}, "merges": []}})", "dropout"},
      {R"({"model": {"type": "BPE", "vocab": {"a": 0}, "merges": ["a b"]}})", "merge token `b` is not in the vocabulary"},
      {R"({"model": {"type": "BPE", "vocab": {"a": 0}, "merges": ["a  a"]}})", "two tokens separated by one space"},
      {R"({"model": {"type": "BPE", "vocab": {"a": -1}, "merges": []}})", "must be a token id"},
      {R"({"model": {"type": "BPE", "vocab": [], "merges": []}})", "model.vocab must be an object"},
      {with(R"("truncation": {"max_length": 4, "strategy": "OnlySecond"})"), "truncation strategy"},
      {"{\"model\": ", "invalid tokenizer definition"},
      {"[]", "must be an object"},
      {"{}", "no \"model\""},
  };
  for (const auto& c : cases) {
    auto t = Tokenizer::from_json(c.definition);
    // Fatal, because reading the error of a successful load would be invalid.
    ASSERT_FALSE(t) << c.definition;
    // The expected text needs to be only a part of the message, so a case can pin down the
    // component's name, or its position such as normalizer.normalizers[0], without fixing the full
    // wording.
    EXPECT_NE(t.error().find(c.message), std::string::npos) << t.error();
  }
}

TEST(TokenizerLoad, AcceptsTheMergeListInBothForms) {
  // Both definitions have the same vocabulary and the same single merge, written once as "a b" and
  // once as a pair, so their ids must agree.
  auto strings = Tokenizer::from_json(with(""));
  auto pairs = Tokenizer::from_json(
      R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "ab": 2}, "merges": [["a", "b"]]}})");
  ASSERT_TRUE(strings) << strings.error();
  ASSERT_TRUE(pairs) << pairs.error();
  // "abab" starts as a, b, a, b; the merge joins both pairs to "ab", which has id 2. If the merge
  // were dropped on loading, the result would be 0, 1, 0, 1.
  EXPECT_EQ(*(*strings)->encode("abab"), (std::vector<std::uint32_t>{2, 2}));
  EXPECT_EQ(*(*pairs)->encode("abab"), (std::vector<std::uint32_t>{2, 2}));
  // Characters outside the vocabulary vanish when the model has no unknown
  // token, and their neighbours then merge as if adjacent.
  EXPECT_EQ(*(*strings)->encode("acb"), (std::vector<std::uint32_t>{2}));
}

// The definition names an unknown token that its vocabulary lacks. Loading accepts this, and the
// error appears only when a text needs that token.
TEST(TokenizerEncode, MissingUnknownTokenIsAnEncodingError) {
  auto t = Tokenizer::from_json(R"({"model": {"type": "BPE", "unk_token": "<unk>", "vocab": {"a": 0}, "merges": []}})");
  ASSERT_TRUE(t) << t.error();
  // Every character is in the vocabulary, so the unknown token is not needed. There are no merges,
  // so each "a" stays a separate id 0.
  EXPECT_EQ(*(*t)->encode("aa"), (std::vector<std::uint32_t>{0, 0}));
  // The "b" is not in the vocabulary. Encoding fails as a whole and does not return the id already
  // found for "a". Without the "unk_token" field, such a character would be dropped silently, as
  // "acb" shows in the test above.
  auto r = (*t)->encode("ab");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Unk token `<unk>` not found in the vocabulary");
}

}  // namespace
}  // namespace drova::tokens
