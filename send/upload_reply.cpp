#include "send/upload_reply.h"

std::string UploadTokenOf(const JsonNode& root) {
    for (const JsonNode& photo : root["photos"].children()) {
        std::string token = photo["token"].asText();
        if (!token.empty())
            return token;
    }
    return {};
}

namespace {

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string Utf8Prefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return std::string(text);
    // Step back to the start of the cut character. A character has at most
    // three continuation bytes: a longer run is no UTF-8, and is cut where
    // it stands rather than dropped whole.
    std::size_t end = maxBytes;
    while (end > 0 && maxBytes - end < 3 && isContinuationByte(text[end]))
        --end;
    if (isContinuationByte(text[end]))
        end = maxBytes;
    return std::string(text.substr(0, end));
}
