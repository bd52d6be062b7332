/*
 * Builds the signature text from the parameters and the secret and hashes it; because the texts
 * are sorted, the input order of the parameters never changes the result.
 */
#include "sim/signature.h"

#include <algorithm>
#include <vector>

#include "sim/codec.h"

namespace quorvel_sim {

std::string computeSignature(const Params& params, std::string_view secret) {
    std::vector<std::string> texts;
    texts.reserve(params.size());
    for (const auto& [name, value] : params) {
        // Every occurrence of either name is dropped; all other names stay, repeated ones
        // included.
        if (name == "sig" || name == "url") {
            continue;
        }
        texts.push_back(name + "=" + value);
    }
    // std::string compares char_traits<char>, i.e. as unsigned bytes.
    std::sort(texts.begin(), texts.end());
    std::string joined;
    for (const auto& text : texts) {
        joined += text;
    }
    joined += secret;
    return md5HexLower(joined);
}

}  // namespace quorvel_sim
