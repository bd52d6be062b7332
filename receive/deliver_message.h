// Handing one fetched message to the host's history: its photos as received
// file events, then at most one text event.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/types.h"
#include "receive/fetched_message.h"

namespace receive {

struct DeliveryTarget {
    std::string_view module;  // the account's settings module
    MCONTACT contact = 0;     // the private contact or the chat room's contact
    bool isChat = false;      // room events carry their author's user id
};

// Photos whose server id the history already holds are not stored again,
// and a photo without a download address is named in the text event as
// "[PHOTO]" rather than dropped unseen.
//
// True when every event of the message is in the history afterwards (stored
// now, or refused as one it held already). False when the history refused
// one for another reason (a full disk, an I/O error): the delivery stops
// there, and the message must be fetched again.
bool DeliverMessage(const DeliveryTarget& target, const FetchedMessage& message, bool ownMessage,
                    const PhotoUrls& photoUrls);

// Stores a notice of the host about the conversation (kEventFlagNotice) under
// its own server id. True when the history holds it afterwards (now, or from
// an earlier fetch).
bool DeliverNotice(const DeliveryTarget& target, std::string serverId, int64_t timeMs,
                   const std::wstring& text);

}  // namespace receive
