/*
 * Holds one secretbox key in memory, gets it from a random source or from a key file, writes it to
 * a new file, and seals or opens values with it. A sealed value is a random nonce followed by the
 * authenticated ciphertext, and seal() and open() share only that layout and the key. Moves copy
 * the key into the target and wipe the source, and the destructor wipes the key. Both generate()
 * and load() build through the private constructor, which starts the crypto library first.
 */
#include "runtime/store/secret_box.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace runtime::store {

namespace {

void initialiseSodium() {
    // Idempotent and thread-safe; -1 only when the library cannot work at all.
    if (sodium_init() < 0)
        throw std::runtime_error("the crypto library could not start");
}

std::string describeErrno(const std::string& what, const std::filesystem::path& file) {
    // strerror(errno) reads errno when this runs, so callers build the message before any other
    // call that could change errno, as save() does before unlink().
    return what + " " + file.string() + ": " + std::strerror(errno);
}

// Closes a file descriptor at scope exit.
struct FdGuard {
    int fd;
    ~FdGuard() {
        // A failed open leaves a negative descriptor, so there is nothing to close.
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

SecretBox::SecretBox() {
    initialiseSodium();
}

SecretBox::SecretBox(SecretBox&& other) noexcept : key_(other.key_) {
    sodium_memzero(other.key_.data(), other.key_.size());
}

SecretBox& SecretBox::operator=(SecretBox&& other) noexcept {
    // Without this check a self-move would copy the key onto itself and then wipe it.
    if (this != &other) {
        key_ = other.key_;
        sodium_memzero(other.key_.data(), other.key_.size());
    }
    return *this;
}

SecretBox::~SecretBox() {
    sodium_memzero(key_.data(), key_.size());
}

SecretBox SecretBox::generate() {
    SecretBox box;
    crypto_secretbox_keygen(box.key_.data());
    return box;
}

std::optional<SecretBox> SecretBox::load(const std::filesystem::path& file) {
    FdGuard guard{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (guard.fd < 0) {
        // A missing file is not an error: the caller gets nothing and can generate a key instead.
        // Every other open failure throws.
        if (errno == ENOENT)
            return std::nullopt;
        throw std::runtime_error(describeErrno("cannot read the key file", file));
    }
    SecretBox box;
    // Read one byte more than a key so that a longer file is noticed.
    unsigned char buffer[crypto_secretbox_KEYBYTES + 1];
    size_t total = 0;
    // read() may return fewer bytes than asked, so it loops until EOF or until the buffer is full.
    // With a 32-byte key, a 32-byte file gives total 32, a 40-byte file stops at 33, and an empty
    // file gives 0; only the first is accepted.
    while (total < sizeof buffer) {
        ssize_t n = ::read(guard.fd, buffer + total, sizeof buffer - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error(describeErrno("cannot read the key file", file));
        if (n == 0)
            break;
        total += static_cast<size_t>(n);
    }
    bool rightSize = total == crypto_secretbox_KEYBYTES;
    if (rightSize)
        std::memcpy(box.key_.data(), buffer, box.key_.size());
    // The stack copy is wiped on both paths, including before the throw for a wrong size.
    sodium_memzero(buffer, sizeof buffer);
    if (!rightSize) {
        throw std::runtime_error("the key file " + file.string() +
                                 " is damaged (it does not hold a key)");
    }
    return box;
}

void SecretBox::save(const std::filesystem::path& file) const {
    // O_EXCL makes open fail when the file exists, so an existing key is never replaced. The 0600
    // mode is still narrowed by the umask.
    FdGuard guard{::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (guard.fd < 0)
        throw std::runtime_error(describeErrno("cannot create the key file", file));
    size_t written = 0;
    while (written < key_.size()) {
        ssize_t n = ::write(guard.fd, key_.data() + written, key_.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write is treated as a failure so the loop cannot spin forever. The partial
        // file is removed so a later load() does not find a damaged key.
        if (n <= 0) {
            auto message = describeErrno("cannot write the key file", file);
            ::unlink(file.c_str());
            throw std::runtime_error(message);
        }
        written += static_cast<size_t>(n);
    }
    // A failed fsync also removes the file rather than leaving a key that may not be on disk.
    if (::fsync(guard.fd) != 0) {
        auto message = describeErrno("cannot write the key file", file);
        ::unlink(file.c_str());
        throw std::runtime_error(message);
    }
}

std::string SecretBox::seal(std::string_view clear) const {
    // For "hello" the output is 24 nonce bytes + 16 MAC bytes + 5 bytes = 45 bytes, with the nonce
    // first.
    std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + clear.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(clear.data()), clear.size(), nonce,
                          key_.data());
    return out;
}

std::optional<std::string> SecretBox::open(std::string_view sealed) const {
    constexpr size_t kOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // This check comes before size arithmetic that would wrap below zero. Anything shorter than
    // the nonce plus the MAC cannot be a sealed value.
    if (sealed.size() < kOverhead)
        return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    const unsigned char* cipher = nonce + crypto_secretbox_NONCEBYTES;
    std::string clear(sealed.size() - kOverhead, '\0');
    // The length given covers the MAC and the ciphertext. A wrong key or changed bytes make the
    // check fail, and the caller gets nothing.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()), cipher,
                                   sealed.size() - crypto_secretbox_NONCEBYTES, nonce,
                                   key_.data()) != 0) {
        return std::nullopt;
    }
    return clear;
}

}  // namespace runtime::store
