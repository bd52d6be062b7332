#include "receive/user_info.h"

#include "host/types.h"

namespace receive {

std::wstring ComposeDisplayName(const std::wstring& firstName, const std::wstring& lastName) {
    std::wstring name = firstName;
    if (!lastName.empty()) {
        name += L' ';
        name += lastName;
    }
    return name;
}

uint16_t StatusFromOnline(std::string_view online) {
    const bool offline = online.empty() || online == "OFFLINE" || online == "false";
    return static_cast<uint16_t>(offline ? kStatusOffline : kStatusOnline);
}

std::string JoinIds(const std::vector<std::string>& ids, std::size_t begin, std::size_t end) {
    std::string joined;
    for (std::size_t i = begin; i < end && i < ids.size(); ++i) {
        if (i != begin)
            joined += ',';
        joined += ids[i];
    }
    return joined;
}

}  // namespace receive
