// The batch reply of a message fetch: messages, their attachments and the
// photo addresses; then how the delivery names and times what it stores.
#include <algorithm>

#include "api/api_reply.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "host/utils.h"
#include "receive/delivery_format.h"
#include "receive/fetch_request.h"
#include "receive/fetched_message.h"

namespace {

constexpr std::string_view kOwnUid = "1";

// The conversation id goes into the request's JSON text: whatever the id, the
// text is JSON and carries it unchanged.
void CheckBatchCarries(const std::string& conversationId) {
    const JsonNode batch = JsonNode::parse(receive::BuildFetchBatch(conversationId));
    FUZZ_CHECK(batch.isValid());
    const std::vector<JsonNode> calls = batch.children();
    FUZZ_CHECK(calls.size() == 2);
    FUZZ_CHECK(calls[0]["params"]["cnv_id"].asText() == conversationId);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ApiReply reply = ReadApiReply(200, fuzz::AsText(data, size));

    for (const auto& [id, address] : receive::ReadPhotoUrls(reply.root)) {
        FUZZ_CHECK(!id.empty() && !address.empty());
        // No plain http, whatever the letter case of the scheme.
        constexpr std::string_view kPlain = "http://";
        FUZZ_CHECK(address.size() < kPlain.size() ||
                   compareTextNoCase(std::string_view(address).substr(0, kPlain.size()), kPlain) !=
                       0);
    }

    std::vector<receive::FetchedMessage> messages = receive::ReadMessages(reply.root);
    receive::SortByTime(messages);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const receive::FetchedMessage& message = messages[i];
        FUZZ_CHECK(!message.id.empty() && message.type != "SYSTEM");
        if (i > 0)
            FUZZ_CHECK(messages[i - 1].timeMs <= message.timeMs);
        (void)receive::EventTimeOf(message.timeMs);
        for (std::size_t k = 0; k < message.photoIds.size(); ++k) {
            const std::string name = receive::PhotoFileName(message.photoIds[k]);
            FUZZ_CHECK(name.find_first_of("/\\:") == std::string::npos);
            (void)receive::PhotoServerId(message.id, static_cast<int>(k));
        }
        CheckBatchCarries(message.id);
    }
    for (int32_t limit : {-1, 0, 1, 3, 1000}) {
        FUZZ_CHECK(receive::FirstToConsider(messages, limit, kOwnUid) <= messages.size());
    }
    return 0;
}
