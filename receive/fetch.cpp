// Retrieving a conversation's new messages and moving its high-water mark.
#include <algorithm>

#include "host/history.h"
#include "plugin/quorvel_proto.h"
#include "receive/deliver_message.h"
#include "receive/fetch_request.h"
#include "receive/fetched_message.h"
#include "receive/own_uid.h"

namespace {

// An own message needs no delivery when the history holds it already, or
// when it is the echo of a photo that this account sent (which is then no
// longer awaited).
bool IsOwnMessageKnown(CQuorvelProto& account, const std::string& id) {
    if (findEventByServerId(account.moduleName, id) != 0)
        return true;
    HostLockGuard guard(account.sentIdsLock);
    return account.sentMessageIds.erase(id) > 0;
}

}  // namespace

void CQuorvelProto::FetchMessages(MCONTACT contact, const ConversationEntry& entry, int64_t since,
                                  int32_t limit) {
    const ApiReply reply = CallBatch(receive::BuildFetchBatch(entry.id));
    // A failed request moves no mark: the next round finds the same news.
    if (reply.code != kApiOk)
        return;

    const receive::PhotoUrls photoUrls = receive::ReadPhotoUrls(reply.root);
    std::vector<receive::FetchedMessage> messages = receive::ReadMessages(reply.root);
    receive::SortByTime(messages);
    const std::string own = receive::OwnUidOf(*this);
    const receive::DeliveryTarget target{moduleName, contact, entry.isChat};

    int64_t newMark = std::max(since, entry.lastMsgTime);
    for (std::size_t i = receive::FirstToConsider(messages, limit, own); i < messages.size(); ++i) {
        const receive::FetchedMessage& message = messages[i];
        if (limit < 1 && message.timeMs <= since)
            continue;
        newMark = std::max(newMark, message.timeMs);
        const bool ownMessage = message.authorId == own;
        if (ownMessage && IsOwnMessageKnown(*this, message.id))
            continue;
        receive::DeliverMessage(target, message, ownMessage, photoUrls);
    }
    SetLastMsgTime(contact, newMark);
}
