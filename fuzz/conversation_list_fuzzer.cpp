// The conversation list of a poll round ("api/messagesV2/getList"), as the
// reply body arrives.
#include "api/api_reply.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "receive/conversation_list.h"
#include "receive/private_conversation.h"

namespace {

constexpr std::string_view kOwnUid = "1";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ApiReply reply = ReadApiReply(200, fuzz::AsText(data, size));
    for (const ConversationEntry& entry : receive::ReadConversationList(reply.root, kOwnUid)) {
        FUZZ_CHECK(!entry.id.empty());
        FUZZ_CHECK(entry.peerUid != kOwnUid);
        if (entry.isChat)
            FUZZ_CHECK(entry.peerUid.empty());
        for (const std::string& participant : entry.participants)
            FUZZ_CHECK(!participant.empty());
    }
    // The id alone, as a private conversation's peer is read from it.
    const std::string peer = receive::PeerFromConversationId(fuzz::AsText(data, size), kOwnUid);
    FUZZ_CHECK(peer != kOwnUid);
    return 0;
}
