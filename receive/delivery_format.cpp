/*
 * Naming and timing helpers for delivered message parts; none of them reads or writes the history.
 */
#include "receive/delivery_format.h"

#include <limits>

namespace receive {

uint32_t EventTimeOf(int64_t timeMs) {
    // Division truncates toward zero: 12345 ms gives 12 s, -999 ms gives 0, and -1500 ms gives -1,
    // which is then held at 0.
    const int64_t seconds = timeMs / 1000;
    if (seconds < 0)
        return 0;
    if (seconds > int64_t{std::numeric_limits<uint32_t>::max()}) {
        return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(seconds);
}

std::string PhotoFileName(std::string_view photoId) {
    static constexpr std::string_view kUnsafe = "/\\:*?\"<>|";
    std::string name = "photo_";
    for (char c : photoId) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unsafe =
            byte < 0x20 || byte == 0x7F || kUnsafe.find(c) != std::string_view::npos;
        // Bytes from 0x80 up pass unchanged, so UTF-8 letters survive, while "a/b:c" becomes
        // "photo_a_b_c.jpg".
        name += unsafe ? '_' : c;
    }
    name += ".jpg";
    return name;
}

std::string PhotoServerId(std::string_view messageId, int index) {
    if (index == 0)
        return std::string(messageId);
    const std::string suffix = std::to_string(index);
    std::string id;
    id.reserve(messageId.size() + 1 + suffix.size());
    // For ("m7", 2) this gives "m7_2", and the reserve above matches that length exactly.
    id.append(messageId).append("_").append(suffix);
    return id;
}

}  // namespace receive
