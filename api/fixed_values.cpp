#include "api/fixed_values.h"

#include "api/scrambled_values.h"

// Function-local statics: built on first use under the language's thread-safe
// one-time initialisation, destroyed at library unload.

std::string_view apiBaseUrl() {
    return generated::kApiBaseUrl;
}

const std::string& applicationKey() {
    static const std::string value =
        UnscrambleConstant(generated::kApplicationKeyBytes, generated::kApplicationKeySeed);
    return value;
}

const std::string& applicationSecret() {
    static const std::string value =
        UnscrambleConstant(generated::kApplicationSecretBytes, generated::kApplicationSecretSeed);
    return value;
}

const std::string& userAgentText() {
    static const std::string value =
        UnscrambleConstant(generated::kUserAgentBytes, generated::kUserAgentSeed);
    return value;
}
