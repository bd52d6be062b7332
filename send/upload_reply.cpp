#include "send/upload_reply.h"

std::string UploadTokenOf(const JsonNode& root) {
    for (const JsonNode& photo : root["photos"].children()) {
        std::string token = photo["token"].asText();
        if (!token.empty())
            return token;
    }
    return {};
}

std::string Utf8Prefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return std::string(text);
    std::size_t end = maxBytes;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}
