// Acknowledgements: how a protocol reports outcomes to the host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "host/types.h"

// The parameter of an acknowledgement: nothing, a number (a status, a login
// failure reason), a narrow text (a message id) or a wide text (an error).
using AckParam = std::variant<std::monostate, int64_t, std::string, std::wstring>;

struct Ack {
    std::string module;
    MCONTACT contact = 0;
    AckType type = AckType::Message;
    AckResult result = AckResult::Success;
    intptr_t handle = 0;
    AckParam param;
};

// Threads: subscribers run on the thread that reports, in subscription order,
// with no lock of the host held. Calls of one subscriber are serialised (a
// report from another thread waits for the call in progress), and a
// subscriber may report again or unsubscribe on its own thread. A subscriber
// that throws is logged and the others are still called.

// Delivers the acknowledgement to every subscriber before it returns.
void reportAck(std::string_view module, MCONTACT contact, AckType type, AckResult result,
               intptr_t handle, AckParam param = {});

// Like reportAck, but delivered only after the host's call that is running on
// this thread has returned to the host (at once when no such call runs).
void reportAckLater(std::string_view module, MCONTACT contact, AckType type, AckResult result,
                    intptr_t handle, AckParam param = {});
