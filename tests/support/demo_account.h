// The demo user's account set up the way a user does it in veltrana, for the
// end-to-end tests and benchmarks that run against the simulator's demo data.
#pragma once

#include <string_view>

#include "app/program/demo.h"
#include "tests/support/driven_process.h"
#include "tests/support/expect_lines.h"

// Points veltrana at the simulated service, adds account "Q1" with the demo
// credentials, polling every `pollSeconds` seconds, and takes it online;
// returns once its first room is open.
inline void goOnlineAsDana(DrivenProcess& app, const app::SimReady& service,
                           std::string_view pollSeconds = "5") {
    command(app, "network ca-bundle " + service.caFile, "ca-bundle: /");
    command(app, "network connect-to " + app::simConnectTo(service.port),
            "connect-to: api.quorvel.example:443:127.0.0.1:");
    command(app, "account add Q1 Dana", "[Q1] account added");
    command(app, "account edit Q1", "Login (e-mail, phone or user name):");
    app.send(app::kDemoLogin);
    app.send(app::kDemoPassword);
    command(app, "y", "settings saved");
    command(app, "account options Q1", "--- options: Network / Dana");
    app.send("");
    app.send("");
    app.send(pollSeconds);
    command(app, "y", "settings saved");
    command(app, "online Q1", "[Q1] chat room Weekend hike (#");
}
