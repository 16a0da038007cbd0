/*
 * Turns text into token ids through two rounds of added-token matching with normalization between
 * them. Text outside the raw matches is normalized and searched again, and the stretches left over
 * go through the pre-tokenizer stages into the model, which appends to the one id vector shared by
 * all steps. Truncation and then padding work on the finished vector. A failure travels back as a
 * false return with its message in a shared string. The model and both matchers must be set before
 * encoding, since they are dereferenced without a test.
 */
#include "core/tokens/tokenizer.h"

#include <array>
#include <fstream>
#include <sstream>

#include "core/tokens/added_tokens.h"
#include "core/tokens/bpe.h"
#include "core/tokens/normalizer.h"
#include "core/tokens/pre_tokenizer.h"
#include "core/tokens/unicode.h"

namespace drova::tokens {

Tokenizer::Tokenizer() = default;
Tokenizer::~Tokenizer() = default;

std::expected<std::shared_ptr<const Tokenizer>, std::string> Tokenizer::from_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + path.string());
  std::string text;
  in.seekg(0, std::ios::end);
  auto size = in.tellg();
  if (size < 0) return std::unexpected("cannot read " + path.string());
  text.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  in.read(text.data(), size);
  if (!in) return std::unexpected("cannot read " + path.string());
  return from_json(text);
}

namespace {

// Last link of the pre-tokenizer chain, handing each piece to the model. It holds only references,
// so it must not outlive the encode_into call whose vector and error string it writes to.
class ModelSink final : public PieceSink {
 public:
  ModelSink(const Bpe& model, std::vector<std::uint32_t>& ids, std::string& error)
      : model_(model), ids_(ids), error_(error) {}
  bool accept(Piece piece) override { return model_.tokenize(piece.text, ids_, error_); }

 private:
  const Bpe& model_;
  std::vector<std::uint32_t>& ids_;
  std::string& error_;
};

}  // namespace

bool Tokenizer::encode_into(std::string_view text, std::vector<std::uint32_t>& ids, std::string& error) const {
  if (!is_valid_utf8(text)) {
    error = "input is not valid UTF-8";
    return false;
  }
  ModelSink sink(*model_, ids, error);
  const Stage chain{pre_tokenizers_.data(), pre_tokenizers_.size(), &sink, &error};
  bool ok = true;
  std::string normalized;
  raw_matcher_->split(text, [&](std::size_t s, std::size_t e, const AddedToken* token) {
    // The callback returns nothing and cannot stop the walk, so after a failure this flag turns
    // the remaining calls into no-ops.
    if (!ok) return;
    if (token) {
      ids.push_back(token->id);
      return;
    }
    normalized.assign(text.substr(s, e - s));
    Lead lead = Lead::of(normalized, s == 0);
    if (normalizer_ && !normalizer_->normalize(normalized, lead, error)) {
      ok = false;
      return;
    }
    normalized_matcher_->split(normalized, [&](std::size_t ns, std::size_t ne, const AddedToken* ntoken) {
      if (!ok) return;
      if (ntoken) {
        ids.push_back(ntoken->id);
        return;
      }
      // A piece counts as the start of the text only if the lead still says so after normalization
      // and the piece begins at offset 0 of its stretch.
      if (!chain.emit(Piece{std::string_view(normalized).substr(ns, ne - ns), lead.at_start && ns == 0})) ok = false;
    });
  });
  return ok;
}

std::expected<std::vector<std::uint32_t>, std::string> Tokenizer::encode(std::string_view text) const {
  std::vector<std::uint32_t> ids;
  std::string error;
  if (!encode_into(text, ids, error)) return std::unexpected(std::move(error));
  if (truncation_ && ids.size() > truncation_->max_length) {
    if (truncation_->max_length > 0 && truncation_->stride >= truncation_->max_length) {
      return std::unexpected("truncation stride must be smaller than max_length");
    }
    if (truncation_->left) ids.erase(ids.begin(), ids.end() - static_cast<std::ptrdiff_t>(truncation_->max_length));
    else ids.resize(truncation_->max_length);
  }
  if (padding_) {
    std::size_t target = padding_->fixed_length.value_or(ids.size());
    // With 5 ids and a multiple of 8, 5 % 8 is 5, so the target grows by 3 to 8. A zero multiple
    // is skipped because the remainder would divide by zero.
    if (padding_->multiple_of && *padding_->multiple_of > 0 && target % *padding_->multiple_of != 0) {
      target += *padding_->multiple_of - target % *padding_->multiple_of;
    }
    if (ids.size() < target) {
      if (padding_->left) ids.insert(ids.begin(), target - ids.size(), padding_->pad_id);
      else ids.resize(target, padding_->pad_id);
    }
  }
  return ids;
}

std::expected<std::size_t, std::string> Tokenizer::count(std::string_view text) const {
  auto ids = encode(text);
  if (!ids) return std::unexpected(std::move(ids.error()));
  return ids->size();
}

std::optional<std::uint32_t> Tokenizer::token_to_id(std::string_view text) const {
  for (const auto& t : added_) {
    if (t.content == text) return t.id;
  }
  return model_->token_to_id(text);
}

}  // namespace drova::tokens
