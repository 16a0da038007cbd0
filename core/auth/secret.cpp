/*
 * Keeps secret text in its own heap array and zeroes it before release, with the destructor and
 * move assignment both going through clear().
 */
#include "core/auth/secret.h"

#include <openssl/crypto.h>

#include <cstring>

namespace drova::auth {

void wipe(std::string& text) noexcept {
  // resize() to the capacity makes every byte of the buffer addressable.
  text.resize(text.capacity());
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

SecretString::SecretString(std::string_view text) {
  if (text.empty()) return;
  data_ = std::make_unique_for_overwrite<char[]>(text.size());
  std::memcpy(data_.get(), text.data(), text.size());
  size_ = text.size();
}

// The delegated constructor copies the bytes first, so `text` is wiped only once they are stored.
SecretString::SecretString(std::string&& text) : SecretString(std::string_view(text)) { wipe(text); }

SecretString::SecretString(SecretString&& other) noexcept : data_(std::move(other.data_)), size_(other.size_) {
  // Moving data_ leaves it null, but size_ must be reset by hand, or expose() would pair a null
  // pointer with the old length.
  other.size_ = 0;
}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
  if (this != &other) {
    clear();
    data_ = std::move(other.data_);
    size_ = other.size_;
    other.size_ = 0;
  }
  return *this;
}

SecretString::~SecretString() { clear(); }

void SecretString::clear() noexcept {
  if (data_ && size_ > 0) OPENSSL_cleanse(data_.get(), size_);
  data_.reset();
  size_ = 0;
}

}  // namespace drova::auth
