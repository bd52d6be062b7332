// The reply of a photo upload, as the body arrives with HTTP 200: the photo
// token, and the start of the body that a failure writes to the log.
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "send/upload_reply.h"

namespace {

constexpr std::size_t kLoggedReplyBytes = 200;

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The bytes a UTF-8 lead byte says its character has; 0 for a byte that
// starts no character.
std::size_t AnnouncedLength(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80)
        return 1;
    if ((byte & 0xE0) == 0xC0)
        return 2;
    if ((byte & 0xF0) == 0xE0)
        return 3;
    if ((byte & 0xF8) == 0xF0)
        return 4;
    return 0;
}

// True when cutting `text` at `at` splits a character: one starts before the
// cut, all the bytes it announces are there, and it ends after the cut. Where
// the text is no UTF-8 (a lead byte missing, or missing continuation bytes)
// there is no character to split.
bool SplitsACharacter(std::string_view text, std::size_t at) {
    for (std::size_t start = at; start > 0 && at - start < 4;) {
        --start;
        if (IsContinuationByte(text[start]))
            continue;
        const std::size_t length = AnnouncedLength(text[start]);
        if (length == 0 || start + length <= at || start + length > text.size())
            return false;
        for (std::size_t i = start + 1; i < start + length; ++i) {
            if (!IsContinuationByte(text[i]))
                return false;
        }
        return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body = fuzz::AsText(data, size);
    const JsonNode root = JsonNode::parse(body);
    const std::string token = UploadTokenOf(root);
    if (!token.empty()) {
        // The token is one the reply names under "photos".
        bool named = false;
        for (const JsonNode& photo : root["photos"].children())
            named = named || photo["token"].asText() == token;
        FUZZ_CHECK(named);
    }

    const std::string logged = Utf8Prefix(body, kLoggedReplyBytes);
    FUZZ_CHECK(logged.size() <= kLoggedReplyBytes);
    FUZZ_CHECK(body.starts_with(logged));
    if (logged.size() < body.size()) {
        // The bytes before the cut end a whole character (or the text is no
        // UTF-8 there); at most one character's worth is left out.
        FUZZ_CHECK(!SplitsACharacter(body, logged.size()));
        FUZZ_CHECK(logged.size() + 3 >= kLoggedReplyBytes);
    }
    return 0;
}
