/*
 * Builds the two texts a request needs from the same parameter map. SignParams joins the raw
 * name=value texts, without "url", in sorted order, appends the secret and returns the lower-case
 * hex MD5. EncodeQuery percent-encodes the map, "sig" included, into the query string.
 */
#include "api/signing.h"

#include <algorithm>
#include <vector>

#include "host/utils.h"

std::string SignParams(const ApiParams& params, std::string_view secret) {
    std::vector<std::string> texts;
    texts.reserve(params.size());
    for (const auto& [name, value] : params) {
        if (name == "url") {
            continue;
        }
        texts.push_back(name + "=" + value);
    }
    // std::string orders by char_traits<char>, which compares as unsigned bytes.
    std::sort(texts.begin(), texts.end());
    std::string signed_text;
    for (const std::string& text : texts) {
        signed_text += text;
    }
    signed_text += secret;
    const Md5 digest = md5Digest(std::string_view(signed_text));
    return toLowerAscii(hexEncode(digest));
}

std::string EncodeQuery(const ApiParams& params) {
    std::string query;
    for (const auto& [name, value] : params) {
        if (!query.empty()) {
            query += '&';
        }
        query += percentEncode(name);
        query += '=';
        query += percentEncode(value);
    }
    return query;
}
