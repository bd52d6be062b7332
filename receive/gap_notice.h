// Messages a fetch could not reach: the service hands out only the newest
// batch of a conversation, so when more came since the last round, the older
// ones are told to the user in the conversation's history rather than lost
// without a word.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "receive/conversation_entry.h"
#include "receive/fetched_message.h"

class CMPluginBase;

namespace receive {

// Messages missing before the oldest fetched one.
struct FetchGap {
    int64_t afterMs = 0;       // the mark they came after; 0 when there was none
    int64_t beforeMs = 0;      // the oldest fetched message's time
    int32_t atLeast = 0;       // how many are missing at least; 0 when unknown
    std::string oldestId;      // the oldest fetched message
    std::string oldestAuthor;  // and its author
};

// What a fetch saw, for telling a gap.
struct FetchView {
    std::size_t listed = 0;                       // messages in the reply
    const std::vector<FetchedMessage>* sorted{};  // kept, in time order
    std::string_view ownUid;
    // Without a mark: the unread messages asked for, and what the delivery
    // found of them.
    std::optional<PendingUnread> unread;
    UnreadTail tail;
    // With a mark: the mark and the conversation list's entry.
    int64_t since = 0;
    int32_t listedUnread = 0;
    int64_t listedUpToMs = 0;
};

// A gap when the reply is a full batch and
// - without a mark, it holds fewer unread messages of others than asked for;
// - with one, all of it is newer than the mark, unless the list's unread
//   count says exactly the batch's messages of others were unread (then the
//   batch reaches back to the first new message).
std::optional<FetchGap> FindGap(const FetchView& view);

// The server id of the notice: the oldest fetched message's id behind a
// prefix the service's message ids do not carry, so the same batch fetched
// again finds the notice stored.
std::string GapNoticeId(const FetchGap& gap);

// The notice in the user's words (translated in `context`).
std::wstring GapNoticeText(const FetchGap& gap, const CMPluginBase& context);

// "2026-12-17 11:58 UTC".
std::wstring NoticeTime(int64_t timeMs);

}  // namespace receive
