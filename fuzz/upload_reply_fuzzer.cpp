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
        // Cut before a whole character, or where the text is no UTF-8; at
        // most one character's worth is left out.
        FUZZ_CHECK(logged.size() + 3 >= kLoggedReplyBytes);
        FUZZ_CHECK(!IsContinuationByte(body[logged.size()]) || logged.size() == kLoggedReplyBytes);
    }
    return 0;
}
