/*
 * Splits words into token ids by byte-pair encoding. `build` turns the vocabulary and merge list
 * into lookup tables, and fails if a merge names a token the vocabulary lacks. `tokenize` then
 * serves a word from the sharded cache or hands it to `merge_word`, which maps characters to
 * starting ids and lets `apply_merges` join neighbours by rank. The tables do not change after
 * `build`; the cache is the shared state that does, under a mutex per shard, while scratch buffers
 * are thread-local.
 */
#include "core/tokens/bpe.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "core/tokens/unicode.h"

namespace drova::tokens {

// Encoded words, sharded so that concurrent callers rarely meet on one lock.
// Bounded: once a shard is full it stops learning (the words already in it are
// the frequent ones of the first texts, which is what repeats).
struct Bpe::Cache {
  static constexpr std::size_t kShards = 16;
  static constexpr std::size_t kEntriesPerShard = 8192;
  static constexpr std::size_t kMaxWordBytes = 256;

  // Transparent hashing, together with equal_to<>, lets a string_view be looked up without
  // building a std::string.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return hash_text(s); }
  };
  struct Shard {
    std::mutex mutex;
    std::unordered_map<std::string, std::vector<std::uint32_t>, Hash, std::equal_to<>> words;
  };
  std::array<Shard, kShards> shards;

  // The top four bits of a 64-bit hash give 0 to 15, one value per shard; changing kShards means
  // changing this shift too.
  Shard& shard(std::string_view word) { return shards[hash_text(word) >> 60]; }
};

Bpe::Bpe() : cache_(std::make_unique<Cache>()) {}
Bpe::~Bpe() = default;

std::expected<std::unique_ptr<Bpe>, std::string> Bpe::build(const std::vector<VocabEntry>& vocab,
                                                           const std::vector<Merge>& merges,
                                                           BpeOptions options) {
  std::unique_ptr<Bpe> bpe(new Bpe());
  std::size_t bytes = 0;
  for (const auto& e : vocab) bytes += e.text.size();
  // Reserving the full size up front matters: `texts` holds views into the arena, and a
  // reallocation during the appends would leave them dangling.
  bpe->arena_.reserve(bytes);
  std::vector<std::string_view> texts;
  texts.reserve(vocab.size());
  for (const auto& e : vocab) {
    texts.emplace_back(bpe->arena_.data() + bpe->arena_.size(), e.text.size());
    bpe->arena_.append(e.text);
  }
  bpe->vocab_.reserve(vocab.size());
  for (std::size_t i = 0; i < vocab.size(); ++i) bpe->vocab_.insert(texts[i], vocab[i].id);

  // An empty prefix or suffix counts as absent, so that `plain_chars_` can still select the faster
  // lookup without decoration.
  if (options.continuing_subword_prefix && options.continuing_subword_prefix->empty()) {
    options.continuing_subword_prefix.reset();
  }
  if (options.end_of_word_suffix && options.end_of_word_suffix->empty()) options.end_of_word_suffix.reset();
  bpe->plain_chars_ = !options.continuing_subword_prefix && !options.end_of_word_suffix;

  // -1 marks a character or byte that has no token of its own.
  bpe->ascii_ids_.fill(-1);
  for (int c = 0; c < 128; ++c) {
    char ch = static_cast<char>(c);
    if (const auto* id = bpe->vocab_.find(std::string_view(&ch, 1))) bpe->ascii_ids_[c] = static_cast<std::int32_t>(*id);
  }
  bpe->byte_ids_.fill(-1);
  for (int b = 0; b < 256; ++b) {
    char name[8];
    // Byte 10, for example, is looked up as "<0x0A>".
    std::snprintf(name, sizeof name, "<0x%02X>", b);
    if (const auto* id = bpe->vocab_.find(name)) bpe->byte_ids_[b] = static_cast<std::int32_t>(*id);
  }
  // A missing unk token is not an error yet; `merge_word` reports it when a word first needs it.
  if (options.unk_token) {
    if (const auto* id = bpe->vocab_.find(*options.unk_token)) bpe->unk_id_ = *id;
  }

  const std::string prefix = options.continuing_subword_prefix.value_or("");
  bpe->merges_.reserve(merges.size());
  std::string joined;
  for (std::size_t rank = 0; rank < merges.size(); ++rank) {
    const auto& m = merges[rank];
    const auto* a = bpe->vocab_.find(m.left);
    if (!a) return std::unexpected("merge token `" + std::string(m.left) + "` is not in the vocabulary");
    const auto* b = bpe->vocab_.find(m.right);
    if (!b) return std::unexpected("merge token `" + std::string(m.right) + "` is not in the vocabulary");
    joined.assign(m.left);
    std::string_view right = m.right;
    // The right part loses its continuation prefix before joining: with prefix "##", "un" and
    // "##do" must give "undo", not "un##do".
    if (!prefix.empty() && right.starts_with(prefix)) right.remove_prefix(prefix.size());
    joined.append(right);
    const auto* merged = bpe->vocab_.find(joined);
    if (!merged) return std::unexpected("merged token `" + joined + "` is not in the vocabulary");
    // The rank is the merge's position in the list, so earlier merges win.
    bpe->merges_.insert(*a, *b, PairMap::Entry{static_cast<std::uint32_t>(rank), *merged});
  }
  bpe->options_ = std::move(options);
  return bpe;
}

std::optional<std::uint32_t> Bpe::token_to_id(std::string_view text) const {
  if (const auto* id = vocab_.find(text)) return *id;
  return std::nullopt;
}

bool Bpe::tokenize(std::string_view word, std::vector<std::uint32_t>& out, std::string& error) const {
  if (word.empty()) return true;
  // A word that is itself a token skips merging; any other word still takes the normal route.
  if (options_.ignore_merges) {
    if (const auto* id = vocab_.find(word)) {
      out.push_back(*id);
      return true;
    }
  }
  // Long words bypass the cache, which bounds the memory an entry's key can take.
  if (word.size() > Cache::kMaxWordBytes) return merge_word(word, out, error);
  Cache::Shard& shard = cache_->shard(word);
  {
    // The lock covers only the lookup and is released before the merge work. Two threads may
    // therefore compute the same word at once; try_emplace below keeps the first result and
    // ignores the second.
    std::lock_guard lock(shard.mutex);
    auto it = shard.words.find(word);
    if (it != shard.words.end()) {
      out.insert(out.end(), it->second.begin(), it->second.end());
      return true;
    }
  }
  // `out` may already hold ids of earlier words, so only those from this offset on belong to the
  // cache entry. A failed word returns before anything is stored.
  std::size_t first = out.size();
  if (!merge_word(word, out, error)) return false;
  std::lock_guard lock(shard.mutex);
  if (shard.words.size() < Cache::kEntriesPerShard) {
    shard.words.try_emplace(std::string(word), out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
  }
  return true;
}

bool Bpe::merge_word(std::string_view word, std::vector<std::uint32_t>& out, std::string& error) const {
  // Reused by later calls on the same thread to save allocations, so both must be cleared before
  // use.
  thread_local std::vector<std::uint32_t> ids;
  thread_local std::string piece;
  ids.clear();
  // An unknown character is held back as pending rather than pushed at once, so that a following
  // one can fuse with it.
  bool have_unk = false;
  std::uint32_t unk = 0;

  std::size_t i = 0;
  while (i < word.size()) {
    std::size_t start = i;
    auto lead = static_cast<unsigned char>(word[i]);
    i += utf8_length(lead);
    // substr cuts a truncated last character to the bytes that remain; `i` may then pass the end,
    // which is why the suffix test uses >=.
    std::string_view ch = word.substr(start, i - start);
    std::string_view text = ch;
    const std::uint32_t* found = nullptr;
    // Declared outside the branch because `found` may point to it until the id is pushed.
    std::uint32_t ascii_id;
    if (plain_chars_) {
      if (lead < 0x80) {
        if (ascii_ids_[lead] >= 0) {
          ascii_id = static_cast<std::uint32_t>(ascii_ids_[lead]);
          found = &ascii_id;
        }
      } else {
        found = vocab_.find(ch);
      }
    } else {
      piece.clear();
      if (start > 0 && options_.continuing_subword_prefix) piece += *options_.continuing_subword_prefix;
      piece += ch;
      if (i >= word.size() && options_.end_of_word_suffix) piece += *options_.end_of_word_suffix;
      text = piece;
      found = vocab_.find(text);
    }
    if (found) {
      // The pending unknown comes earlier in the word, so it goes out before the known id.
      if (have_unk) {
        ids.push_back(unk);
        have_unk = false;
      }
      ids.push_back(*found);
      continue;
    }
    if (options_.byte_fallback) {
      // All or nothing: if one byte lacks a token, none is pushed and the unk rule applies. With
      // both tokens present, an unlisted "é" gives the ids of <0xC3> and <0xA9>.
      bool all = true;
      for (char c : text) all = all && byte_ids_[static_cast<unsigned char>(c)] >= 0;
      if (all) {
        // An unknown run pending before these bytes stays pending, as fused runs do.
        for (char c : text) ids.push_back(static_cast<std::uint32_t>(byte_ids_[static_cast<unsigned char>(c)]));
        continue;
      }
    }
    if (options_.unk_token) {
      // Three unknown characters in a row give one unk id with `fuse_unk` and three without, since
      // each new one first pushes the one pending.
      if (have_unk && options_.fuse_unk) continue;
      if (!unk_id_) {
        error = "Unk token `" + *options_.unk_token + "` not found in the vocabulary";
        return false;
      }
      if (have_unk) ids.push_back(unk);
      unk = *unk_id_;
      have_unk = true;
    }
  }
  if (have_unk) ids.push_back(unk);
  apply_merges(ids);
  out.insert(out.end(), ids.begin(), ids.end());
  return true;
}

namespace {

// A node of a doubly linked list laid over an array: `prev` and `next` are indexes, with -1 at the
// ends. Merging unlinks nodes but never moves them, so positions held in the heap stay usable.
struct Symbol {
  std::uint32_t id;
  std::int32_t prev;
  std::int32_t next;
  bool live;
};

// A possible merge of the symbol at `pos` with its right neighbour; `id` is the token it would
// produce.
struct Candidate {
  std::uint32_t rank;
  std::uint32_t pos;
  std::uint32_t id;
  // Heap order: lowest rank first, then leftmost.
  bool operator<(const Candidate& o) const { return rank != o.rank ? rank > o.rank : pos > o.pos; }
};

}  // namespace

// Merges the pair of lowest rank (leftmost on ties) until no adjacent pair has a merge.
void Bpe::apply_merges(std::vector<std::uint32_t>& ids) const {
  const std::size_t n = ids.size();
  if (n < 2) return;
  thread_local std::vector<Symbol> symbols;
  thread_local std::vector<Candidate> heap;
  symbols.resize(n);
  heap.clear();
  for (std::size_t k = 0; k < n; ++k) {
    symbols[k] = Symbol{ids[k], static_cast<std::int32_t>(k) - 1,
                        k + 1 < n ? static_cast<std::int32_t>(k + 1) : -1, true};
  }
  for (std::size_t k = 0; k + 1 < n; ++k) {
    if (const auto* m = merges_.find(ids[k], ids[k + 1])) heap.push_back({m->rank, static_cast<std::uint32_t>(k), m->id});
  }
  std::make_heap(heap.begin(), heap.end());
  // With ids a b c, (a,b) at rank 0 and (b,c) at rank 1, the first pop turns slot 0 into ab and
  // kills slot 1. The candidate at position 1 is then skipped as dead, leaving ab c unless (ab,c)
  // has a merge.
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end());
    Candidate top = heap.back();
    heap.pop_back();
    Symbol& left = symbols[top.pos];
    if (!left.live || left.next < 0) continue;
    Symbol& right = symbols[static_cast<std::size_t>(left.next)];
    // Outdated candidates stay in the heap, so the current pair is looked up again and must still
    // yield the recorded token.
    const auto* m = merges_.find(left.id, right.id);
    if (!m || m->id != top.id) continue;  // stale: one side has merged since
    // The left slot takes the merged token and the right one drops out of the list, so slot 0 can
    // never die and the final walk can start there.
    left.id = top.id;
    right.live = false;
    left.next = right.next;
    if (right.next >= 0) symbols[static_cast<std::size_t>(right.next)].prev = static_cast<std::int32_t>(top.pos);
    // The merge created new pairs on both sides, and they must be queued with their own ranks to
    // compete with the remaining ones.
    if (left.prev >= 0) {
      const Symbol& p = symbols[static_cast<std::size_t>(left.prev)];
      if (const auto* pm = merges_.find(p.id, left.id)) {
        heap.push_back({pm->rank, static_cast<std::uint32_t>(left.prev), pm->id});
        std::push_heap(heap.begin(), heap.end());
      }
    }
    if (left.next >= 0) {
      const Symbol& nx = symbols[static_cast<std::size_t>(left.next)];
      if (const auto* nm = merges_.find(left.id, nx.id)) {
        heap.push_back({nm->rank, top.pos, nm->id});
        std::push_heap(heap.begin(), heap.end());
      }
    }
  }
  ids.clear();
  for (std::int32_t k = 0; k >= 0; k = symbols[static_cast<std::size_t>(k)].next) ids.push_back(symbols[static_cast<std::size_t>(k)].id);
}

}  // namespace drova::tokens
