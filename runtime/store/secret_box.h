// Sealing of protected settings: libsodium secretbox (XSalsa20-Poly1305)
// under one key per profile.
//
// A sealed value is nonce || ciphertext; every seal draws a fresh random
// nonce, so equal secrets never look equal on disk. The key lives in a key
// file (0600) beside the profile database, or only in memory for an
// in-memory profile.
//
// Thread safety: immutable after construction; seal() and open() may run on
// any number of threads at once.
#pragma once

#include <sodium.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace runtime::store {

class SecretBox {
  public:
    using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

    // A fresh random key.
    static SecretBox generate();
    // The key stored in file; nothing when the file is absent. Throws
    // std::runtime_error (with the reason) when it exists but cannot be read
    // or has the wrong size.
    static std::optional<SecretBox> load(const std::filesystem::path& file);
    // Writes the key to a new file readable by its owner only. Throws
    // std::runtime_error; never overwrites an existing file.
    void save(const std::filesystem::path& file) const;

    SecretBox(const SecretBox&) = delete;
    SecretBox& operator=(const SecretBox&) = delete;
    SecretBox(SecretBox&& other) noexcept;
    SecretBox& operator=(SecretBox&& other) noexcept;
    ~SecretBox();

    std::string seal(std::string_view clear) const;
    // Nothing when the bytes were not sealed under this key (or are damaged).
    std::optional<std::string> open(std::string_view sealed) const;

  private:
    SecretBox();
    Key key_{};
};

}  // namespace runtime::store
