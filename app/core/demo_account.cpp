#include "app/core/demo_account.h"

namespace app {
namespace {

// Every host name the service's replies may send the plug-in to.
constexpr const char* kServiceHosts[] = {"api.quorvel.example", "apis.quorvel.example",
                                         "upload.quorvel.example", "pics.quorvel.example",
                                         "quorvel.example"};

}  // namespace

std::string simConnectTo(int port) {
    std::string entries;
    for (const char* host : kServiceHosts) {
        if (!entries.empty())
            entries += ";";
        entries += std::string(host) + ":443:127.0.0.1:" + std::to_string(port);
    }
    return entries;
}

}  // namespace app
