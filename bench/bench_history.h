// A made-up history for the benchmarks, stored through the store's own call
// as an account stores what it receives. Header only: a benchmark that
// includes it links the runtime (every benchmark does).
#pragma once

#include <cstdint>
#include <string>

#include "host/history.h"
#include "host/types.h"

namespace bench {

// Stores message `n` (server id "m<n>") of `contact` at `time`; own: the
// user's own, else it arrives unread.
inline MEVENT storeMessage(MCONTACT contact, uint32_t time, const std::string& text, uint64_t n,
                           bool own = false) {
    ReceiveRequest request;
    request.contact = contact;
    request.service = std::string(kRecvMessageService);
    request.event.timestamp = time;
    request.event.text = text;
    request.event.serverId = "m" + std::to_string(n);
    request.event.flags = own ? kEventFlagsOwn : 0;
    return passToReceiveChain(0, request);
}

struct HistoryMessage {
    MCONTACT contact = 0;
    std::string text;
    bool own = false;
};

// Stores the messages 0 to count - 1 of a long history, in that order:
// message n is made by messageOf(n) and stored at a time that grows by a
// second every three messages, from 1600000000 (September 2020).
template <class MessageOf>
void storeHistory(uint64_t count, MessageOf messageOf) {
    for (uint64_t n = 0; n < count; ++n) {
        const HistoryMessage message = messageOf(n);
        storeMessage(message.contact, static_cast<uint32_t>(1600000000 + n / 3), message.text, n,
                     message.own);
    }
}

}  // namespace bench
