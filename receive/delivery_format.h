// How a fetched message's parts are named and timed in the host's history.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace receive {

// Seconds for the host (milliseconds divided by 1000, toward zero), held to
// the host's unsigned 32-bit range so that a wild time cannot wrap around.
uint32_t EventTimeOf(int64_t timeMs);

// "photo_<id>.jpg". Characters of the id that could act as a path separator,
// a drive, a wildcard or a control character become "_", so that a file
// name coming from the service can never name another folder.
std::string PhotoFileName(std::string_view photoId);

// The server id of the k-th delivered photo of a message: the message id for
// the first, then "<id>_1", "<id>_2", ...
std::string PhotoServerId(std::string_view messageId, int index);

}  // namespace receive
