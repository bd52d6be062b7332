// Random bytes from libsodium.
#include <sodium.h>

#include <cstdlib>
#include <mutex>

#include "host/utils.h"

void fillRandom(std::span<uint8_t> out) {
    static std::once_flag once;
    // Without a working random source no key or nonce could be trusted.
    std::call_once(once, [] {
        if (sodium_init() < 0)
            std::abort();
    });
    randombytes_buf(out.data(), out.size());
}
