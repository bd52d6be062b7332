// Handing one fetched message to the host's history: its photos as received
// file events, then at most one text event.
#pragma once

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
void DeliverMessage(const DeliveryTarget& target, const FetchedMessage& message, bool ownMessage,
                    const PhotoUrls& photoUrls);

}  // namespace receive
