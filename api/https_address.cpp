#include "api/https_address.h"

#include "host/utils.h"

bool IsHttpsAddress(std::string_view address) {
    constexpr std::string_view kScheme = "https://";
    return address.size() > kScheme.size() &&
           compareTextNoCase(address.substr(0, kScheme.size()), kScheme) == 0;
}
