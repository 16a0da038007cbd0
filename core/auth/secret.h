// drova::auth::SecretString: API keys and bearer tokens at rest.
//
// Holds its text in storage of its own that is overwritten with zeros
// (OPENSSL_cleanse) when the value is destroyed, reassigned or cleared, and
// wipes the buffer of the std::string it was built from. It has no stream
// operator and no implicit conversion: `expose()` is the one way to read it,
// so a key is never formatted by accident. Copies are explicit and own their
// storage. Plain value: const methods may be called from several threads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace drova::auth {

class SecretString {
 public:
  SecretString() noexcept = default;
  // Takes the text; the source string's buffer is wiped and left empty.
  explicit SecretString(std::string&& text);
  explicit SecretString(std::string_view text);
  SecretString(SecretString&& other) noexcept;
  SecretString& operator=(SecretString&& other) noexcept;
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  ~SecretString();

  // An independent copy with storage of its own.
  SecretString clone() const { return SecretString(expose()); }

  std::string_view expose() const noexcept { return {data_.get(), size_}; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t size() const noexcept { return size_; }

  // Zeroes and releases the text.
  void clear() noexcept;

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

// Overwrites the whole buffer of `text` (its capacity, not just its size) with
// zeros and leaves it empty.
void wipe(std::string& text) noexcept;

}  // namespace drova::auth
