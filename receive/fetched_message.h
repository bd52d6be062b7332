// Reading the batch reply of a message fetch: the messages and the download
// addresses of their photos.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/json.h"

namespace receive {

// One message kept from the reply.
struct FetchedMessage {
    std::string id;  // never empty
    std::string authorId;
    std::string type;
    std::wstring text;  // after the host's clean-up of received text
    int64_t timeMs = 0;
    std::vector<std::string> photoIds;  // in attachment order
    std::wstring attachmentNotes;       // "[TYPE]" per other attachment, joined by one space
};

// Attachment id -> download address. Addresses are never empty and never
// plain "http://" in any letter case (such addresses are upgraded to "https://").
using PhotoUrls = std::map<std::string, std::string>;

PhotoUrls ReadPhotoUrls(const JsonNode& root);

// True when the reply lists the conversation's messages (an array, maybe
// empty). A reply without that list answered something else: it must not
// move a mark, or the messages it failed to bring would never come.
bool HoldsMessageList(const JsonNode& root);

// The reply's messages in reply order, without system messages and messages
// without an id.
std::vector<FetchedMessage> ReadMessages(const JsonNode& root);

// Time order; messages of equal time keep no particular order.
void SortByTime(std::vector<FetchedMessage>& messages);

// How many messages the reply lists, system messages and unreadable items
// included: a reply holding as many as were asked for may have left older
// ones out.
std::size_t ListedMessageCount(const JsonNode& root);

// Where the delivery of the newest unread messages starts, and how many
// messages of other users (up to listedUpToMs) it found from there on.
struct UnreadTail {
    std::size_t first = 0;
    int32_t othersFound = 0;
};

// The tail that holds the limit newest messages of other users listed up to
// listedUpToMs (0: every message); all of the list when it holds fewer, in
// which case othersFound is below limit. {0, 0} when limit is below 1.
UnreadTail FindUnreadTail(const std::vector<FetchedMessage>& sorted, int32_t limit,
                          std::string_view ownUid, int64_t listedUpToMs = 0);

// Index of the first sorted message to deliver when limit is positive: the
// limit-th newest message of another user (the first message when there are
// fewer). 0 when limit is below 1. The limit is the unread count of the
// conversation list, which ends at listedUpToMs: messages newer than that
// came after the list and do not count (0: count every message).
std::size_t FirstToConsider(const std::vector<FetchedMessage>& sorted, int32_t limit,
                            std::string_view ownUid, int64_t listedUpToMs = 0);

// Appends the note item for an attachment type ("[TYPE]", one space apart).
void AppendAttachmentNote(std::wstring& notes, std::string_view type);

}  // namespace receive
