/*
 * Small formatting helpers that turn host status numbers, login failure reasons and epoch seconds
 * into text for the user.
 */
#include "app/core/texts.h"

#include <chrono>
#include <ctime>

#include "host/types.h"

namespace app {

std::string statusWord(int status) {
    if (status == kStatusOffline)
        return "offline";
    if (status == kStatusOnline)
        return "online";
    if (isConnectingStatus(status))
        return "connecting";
    // Any other status is shown by its number, as "status " followed by the value.
    return "status " + std::to_string(status);
}

std::string loginFailureText(int64_t reason, const std::string& module) {
    switch (static_cast<LoginFailure>(reason)) {
        case LoginFailure::NoCredentials:
            return "no credentials: enter the login and password with: account edit " + module;
        case LoginFailure::Refused:
            return "refused by the service: a wrong login or password, or a login the service "
                   "wants confirmed; check them with: account edit " +
                   module;
        case LoginFailure::NoConnection:
            return "no connection to the service; check the network, and the settings shown by "
                   "'network'";
        case LoginFailure::NoSession:
            return "the service opened no session; try again later with: online " + module;
    }
    // A reason outside the listed LoginFailure cases falls out of the switch and is shown by its
    // number.
    return "reason " + std::to_string(reason) + "; the log of the profile may say more";
}

std::string localTime(uint32_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    // localtime_r fills parts with the local calendar fields without using the shared buffer that
    // localtime uses.
    localtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return text;
}

uint32_t nowSeconds() {
    using namespace std::chrono;
    // Truncated to 32 bits, the same width of seconds that localTime takes.
    return static_cast<uint32_t>(
        duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace app
