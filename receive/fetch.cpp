// Retrieving a conversation's new messages and moving its high-water mark.
#include <algorithm>

#include "host/history.h"
#include "plugin/plugin_object.h"
#include "plugin/quorvel_proto.h"
#include "receive/deliver_message.h"
#include "receive/fetch_request.h"
#include "receive/fetched_message.h"
#include "receive/gap_notice.h"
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

// The history refused a message (a full disk, an I/O error): the mark must
// not pass it, or no later round would fetch it again. What was stored before
// it is refused as a duplicate when it comes again.
void KeepMarkBefore(CQuorvelProto& account, MCONTACT contact, int64_t since,
                    int64_t refusedTimeMs) {
    // With a mark, the next round fetches everything after it again.
    if (since != 0)
        return;
    // Without one, the fetch has marked the messages read on the service, and
    // the next round would only set the mark to the newest time: a mark just
    // before the refused message brings it back instead.
    if (refusedTimeMs > 1) {
        account.SetLastMsgTime(contact, refusedTimeMs - 1);
        account.ClearPendingUnread(contact);
    }
}

// A fetch that cannot reach back to every new message says so in the
// conversation, once: a batch fetched again finds the same notice stored.
// False when the history refused it.
bool NoteGap(CQuorvelProto& account, const receive::DeliveryTarget& target,
             const receive::FetchView& view) {
    const std::optional<receive::FetchGap> gap = receive::FindGap(view);
    if (!gap)
        return true;
    // Its oldest message of another user is stored already: an earlier fetch
    // of this batch (cut short before the mark moved) reached back further.
    if (gap->oldestAuthor != view.ownUid &&
        findEventByServerId(account.moduleName, gap->oldestId) != 0)
        return true;
    return receive::DeliverNotice(target, receive::GapNoticeId(*gap), gap->beforeMs,
                                  receive::GapNoticeText(*gap, pluginObject));
}

}  // namespace

void CQuorvelProto::FetchMessages(MCONTACT contact, const ConversationEntry& entry, int64_t since,
                                  int32_t limit) {
    // Without a mark the request marks the unread messages read on the
    // service, also when its answer never arrives: what it is after is stored
    // first, so that neither a failed request nor a kill loses them.
    PendingUnread unread{limit, entry.lastMsgTime};
    if (since == 0) {
        unread = MergePendingUnread(ReadPendingUnread(contact), unread);
        if (unread.count > 0)
            WritePendingUnread(contact, unread);
    }
    const ApiReply reply = CallBatch(receive::BuildFetchBatch(entry.id));
    // A failed request moves no mark: the next round finds the same news.
    if (reply.code != kApiOk || !receive::HoldsMessageList(reply.root))
        return;

    const receive::PhotoUrls photoUrls = receive::ReadPhotoUrls(reply.root);
    std::vector<receive::FetchedMessage> messages = receive::ReadMessages(reply.root);
    receive::SortByTime(messages);
    const std::string own = receive::OwnUidOf(*this);
    const receive::DeliveryTarget target{moduleName, contact, entry.isChat};

    const bool byCount = unread.count >= 1;
    const receive::UnreadTail tail =
        receive::FindUnreadTail(messages, unread.count, own, unread.upToMs);
    receive::FetchView view{receive::ListedMessageCount(reply.root),
                            &messages,
                            own,
                            byCount ? std::optional<PendingUnread>(unread) : std::nullopt,
                            tail,
                            since,
                            entry.unreadCount,
                            entry.lastMsgTime};
    // Refused (the disk failing): nothing moves, neither the mark nor what a
    // first fetch is after, so the next round tells the gap again.
    if (!NoteGap(*this, target, view))
        return;

    const std::size_t first = tail.first;
    // A first fetch has marked the messages read on the service: a mark just
    // before them brings them back if the delivery is cut short (the program
    // killed, the disk refusing), where no mark would skip them.
    if (since == 0 && first < messages.size())
        KeepMarkBefore(*this, contact, since, messages[first].timeMs);

    int64_t newMark = std::max(since, entry.lastMsgTime);
    for (std::size_t i = first; i < messages.size(); ++i) {
        const receive::FetchedMessage& message = messages[i];
        if (!byCount && message.timeMs <= since)
            continue;
        newMark = std::max(newMark, message.timeMs);
        const bool ownMessage = message.authorId == own;
        if (ownMessage && IsOwnMessageKnown(*this, message.id))
            continue;
        if (!receive::DeliverMessage(target, message, ownMessage, photoUrls)) {
            KeepMarkBefore(*this, contact, since, message.timeMs);
            return;
        }
    }
    SetLastMsgTime(contact, newMark);
    if (since == 0)
        ClearPendingUnread(contact);
}
