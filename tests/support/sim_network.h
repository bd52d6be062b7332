// Pointing the profile's network settings at an in-process quorvel-sim, for
// the tests and benchmarks that run the real plug-in against it.
#pragma once

#include <string>
#include <string_view>

#include "host/settings.h"
#include "runtime/net/network_settings.h"
#include "sim/server.h"

// Trusts the simulator's CA and connects every host of the service to its
// loopback port. Call with the profile open.
inline void useSimulatedService(const quorvel_sim::Server& sim) {
    writeSetting(0, runtime::net::kNetworkModule, runtime::net::kCaBundleKey,
                 std::string_view(sim.caFile()));
    writeSetting(0, runtime::net::kNetworkModule, runtime::net::kConnectToKey,
                 std::string_view("::127.0.0.1:" + std::to_string(sim.port())));
}
