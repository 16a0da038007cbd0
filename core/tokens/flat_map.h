// drova::tokens hash tables for the tokenizer's hot lookups: a map from pairs
// of token ids to merge entries, and a map from text to token id.
//
// Open addressing with linear probing, sized once at build time; lookups never
// allocate. Built single-threaded, then read-only (safe for concurrent reads).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace drova::tokens {

inline std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

inline std::uint64_t hash_text(std::string_view s) {
  // FNV-1a over 8-byte words, finished by mix64: quick for short tokens.
  std::uint64_t h = 0xcbf29ce484222325ULL ^ s.size();
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    __builtin_memcpy(&w, s.data() + i, 8);
    h = (h ^ w) * 0x100000001b3ULL;
  }
  std::uint64_t tail = 0;
  for (std::size_t k = 0; i < s.size(); ++i, ++k) tail |= std::uint64_t(static_cast<unsigned char>(s[i])) << (8 * k);
  h = (h ^ tail) * 0x100000001b3ULL;
  return mix64(h);
}

inline std::size_t table_capacity(std::size_t n) {
  std::size_t cap = 16;
  while (cap < n * 2) cap <<= 1;
  return cap;
}

// (left id, right id) -> (rank, merged id). Later inserts of a pair replace earlier ones.
class PairMap {
 public:
  struct Entry {
    std::uint32_t rank;
    std::uint32_t id;
  };

  void reserve(std::size_t n) {
    keys_.assign(table_capacity(n), kEmpty);
    values_.assign(keys_.size(), Entry{0, 0});
    mask_ = keys_.size() - 1;
  }

  void insert(std::uint32_t a, std::uint32_t b, Entry e) {
    std::uint64_t key = (std::uint64_t(a) << 32) | b;
    std::size_t i = mix64(key) & mask_;
    while (keys_[i] != kEmpty && keys_[i] != key) i = (i + 1) & mask_;
    keys_[i] = key;
    values_[i] = e;
  }

  const Entry* find(std::uint32_t a, std::uint32_t b) const {
    if (keys_.empty()) return nullptr;
    std::uint64_t key = (std::uint64_t(a) << 32) | b;
    std::size_t i = mix64(key) & mask_;
    while (true) {
      std::uint64_t k = keys_[i];
      if (k == key) return &values_[i];
      if (k == kEmpty) return nullptr;
      i = (i + 1) & mask_;
    }
  }

 private:
  // No pair of real ids reaches this key: ids stay below 2^32 - 1.
  static constexpr std::uint64_t kEmpty = ~std::uint64_t(0);
  std::vector<std::uint64_t> keys_;
  std::vector<Entry> values_;
  std::size_t mask_ = 0;
};

// Text -> id over texts owned by the caller-supplied storage (views into it).
class TextMap {
 public:
  void reserve(std::size_t n) {
    slots_.assign(table_capacity(n), Slot{});
    mask_ = slots_.size() - 1;
  }

  // Inserts or replaces; `text` must outlive the map.
  void insert(std::string_view text, std::uint32_t id) {
    std::uint64_t h = hash_text(text);
    std::size_t i = h & mask_;
    while (slots_[i].used) {
      if (slots_[i].hash == h && slots_[i].text == text) {
        slots_[i].id = id;
        return;
      }
      i = (i + 1) & mask_;
    }
    slots_[i] = Slot{text, h, id, true};
    ++size_;
  }

  const std::uint32_t* find(std::string_view text) const {
    if (slots_.empty()) return nullptr;
    std::uint64_t h = hash_text(text);
    std::size_t i = h & mask_;
    while (slots_[i].used) {
      if (slots_[i].hash == h && slots_[i].text == text) return &slots_[i].id;
      i = (i + 1) & mask_;
    }
    return nullptr;
  }

  std::size_t size() const { return size_; }

 private:
  struct Slot {
    std::string_view text;
    std::uint64_t hash = 0;
    std::uint32_t id = 0;
    bool used = false;
  };
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace drova::tokens
