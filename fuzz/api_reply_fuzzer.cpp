// The reply handling of every API call (CallApi): any HTTP status with any
// body. The first two bytes are the status, the rest the body.
#include "api/api_reply.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const int status = data[0] | (data[1] << 8);
    const ApiReply reply = ReadApiReply(status, fuzz::AsText(data + 2, size - 2));

    if (!reply.root.isValid()) {
        FUZZ_CHECK(reply.code == kApiNoReply);
        FUZZ_CHECK(reply.text == "HTTP " + std::to_string(status) + ", unparseable reply");
        return 0;
    }
    FUZZ_CHECK(reply.root.type() != JsonType::Array);
    if (NamesServiceError(reply)) {
        FUZZ_CHECK(reply.code == reply.root["error_code"].asInt());
        FUZZ_CHECK(reply.text == reply.root["error_msg"].asText());
    } else {
        FUZZ_CHECK(reply.code == kApiOk && reply.text.empty());
    }
    // What callers read first.
    for (const JsonNode& item : reply.root["items"].children())
        (void)item.asText();
    return 0;
}
