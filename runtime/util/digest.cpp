// MD5 (OpenSSL EVP) and hexadecimal text.
#include <openssl/evp.h>

#include <cstdlib>
#include <memory>

#include "host/utils.h"

namespace {

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

// Fetched once: looking MD5 up in the providers for every digest (what
// EVP_md5() leads to) cost more than the digest of a request.
const EVP_MD* md5Method() {
    struct Deleter {
        void operator()(EVP_MD* method) const { EVP_MD_free(method); }
    };
    static const std::unique_ptr<EVP_MD, Deleter> method(EVP_MD_fetch(nullptr, "MD5", nullptr));
    return method.get();
}

}  // namespace

Md5 md5Digest(std::span<const uint8_t> bytes) {
    Md5 digest{};
    DigestContext context(EVP_MD_CTX_new());
    unsigned int length = 0;
    // MD5 over memory fails only when the library itself is broken (no memory,
    // MD5 removed from the default provider): no result would be trustworthy.
    const EVP_MD* method = md5Method();
    if (!context || method == nullptr || EVP_DigestInit_ex(context.get(), method, nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size()) {
        std::abort();
    }
    return digest;
}

Md5 md5Digest(std::string_view bytes) {
    return md5Digest(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string hexEncode(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}
