/*
 * Reads a fetch reply. ReadMessages turns the getMessages array into FetchedMessage values,
 * dropping system messages and those without an id. ReadPhotoUrls maps photo attachment ids to
 * https addresses. FindUnreadTail picks where, in the time-sorted list, delivery of the unread
 * count starts. HoldsMessageList and ListedMessageCount look at the raw array, so dropped items
 * still count there.
 */
#include "receive/fetched_message.h"

#include <algorithm>

#include "host/utils.h"
#include "receive/json_text.h"

namespace receive {
namespace {

constexpr std::string_view kInsecurePrefix = "http://";

FetchedMessage ReadMessage(const JsonNode& item) {
    FetchedMessage message;
    message.id = item["id"].asText();
    message.authorId = item["author_id"].asText();
    message.type = item["type"].asText();
    message.text = item["text"].asWideText();
    cleanReceivedText(message.text);
    message.timeMs = JsonToInt64(item["date_ms"]);
    for (const JsonNode& attachment : JsonArrayItems(item["attachments"])) {
        const std::string type = attachment["type"].asText();
        // Photos are delivered later as file events; every other attachment type becomes a note,
        // so "AUDIO" followed by "STICKER" reads "[AUDIO] [STICKER]".
        if (type == "PHOTO") {
            message.photoIds.push_back(attachment["id"].asText());
        } else {
            AppendAttachmentNote(message.attachmentNotes, type);
        }
    }
    return message;
}

}  // namespace

PhotoUrls ReadPhotoUrls(const JsonNode& root) {
    PhotoUrls urls;
    const JsonNode resources = root["messagesV2_getAttachedResources_response"];
    for (const JsonNode& attachment : JsonArrayItems(resources["attachments"])) {
        std::string id = attachment["id"].asText();
        std::string address = attachment["pic1024max"].asText();
        // The larger picture is preferred; the smaller one is used only when the larger address is
        // missing or empty.
        if (address.empty())
            address = attachment["pic640x480"].asText();
        if (id.empty() || address.empty())
            continue;
        // The scheme in any letter case: "HTTP://" is as plain as "http://".
        if (address.size() >= kInsecurePrefix.size() &&
            compareTextNoCase(std::string_view(address).substr(0, kInsecurePrefix.size()),
                              kInsecurePrefix) == 0) {
            address = "https://" + address.substr(kInsecurePrefix.size());
        }
        // When an id repeats, the address from its last occurrence is kept.
        urls[std::move(id)] = std::move(address);
    }
    return urls;
}

bool HoldsMessageList(const JsonNode& root) {
    return root["messagesV2_getMessages_response"]["message"].type() == JsonType::Array;
}

std::vector<FetchedMessage> ReadMessages(const JsonNode& root) {
    std::vector<FetchedMessage> messages;
    const JsonNode reply = root["messagesV2_getMessages_response"];
    for (const JsonNode& item : JsonArrayItems(reply["message"])) {
        FetchedMessage message = ReadMessage(item);
        // Skipped here, but still counted by ListedMessageCount.
        if (message.id.empty() || message.type == "SYSTEM")
            continue;
        messages.push_back(std::move(message));
    }
    return messages;
}

void SortByTime(std::vector<FetchedMessage>& messages) {
    std::sort(messages.begin(), messages.end(),
              [](const FetchedMessage& a, const FetchedMessage& b) { return a.timeMs < b.timeMs; });
}

std::size_t ListedMessageCount(const JsonNode& root) {
    return JsonArrayItems(root["messagesV2_getMessages_response"]["message"]).size();
}

UnreadTail FindUnreadTail(const std::vector<FetchedMessage>& sorted, int32_t limit,
                          std::string_view ownUid, int64_t listedUpToMs) {
    UnreadTail tail;
    if (limit < 1 || sorted.empty())
        return tail;
    std::size_t index = sorted.size();
    // Walks from the newest message back. Take times 1 to 5 by A, B, own, B, A, with limit 2 and
    // listedUpToMs 4. The message at 5 is not counted, 4 counts one, 3 is own, 2 counts two and
    // stops the loop, so first is 1. When too few are found, the loop ends at index 0.
    while (index > 0) {
        --index;
        // A message that arrived between the list and this fetch is new on
        // top of the unread ones; counting it would skip the oldest of them.
        const bool listed = listedUpToMs <= 0 || sorted[index].timeMs <= listedUpToMs;
        if (listed && sorted[index].authorId != ownUid)
            ++tail.othersFound;
        if (tail.othersFound >= limit)
            break;
    }
    tail.first = index;
    return tail;
}

std::size_t FirstToConsider(const std::vector<FetchedMessage>& sorted, int32_t limit,
                            std::string_view ownUid, int64_t listedUpToMs) {
    return FindUnreadTail(sorted, limit, ownUid, listedUpToMs).first;
}

void AppendAttachmentNote(std::wstring& notes, std::string_view type) {
    if (!notes.empty())
        notes += L' ';
    notes += L'[';
    notes += utf8ToWide(type);
    notes += L']';
}

}  // namespace receive
