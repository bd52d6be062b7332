#pragma once
// HTTP control endpoints under "/_control/", for tests that run quorvel-sim
// as a program and for the demo. Every request must carry the header
// "X-Control-Token" with the token printed at start.

#include <httplib.h>

#include <string>

#include "sim/auto_reply.h"
#include "sim/faults.h"
#include "sim/request_log.h"
#include "sim/state.h"

namespace quorvel_sim {

struct ControlContext {
    State& state;
    Faults& faults;
    RequestLog& log;
    AutoResponder& responder;
    std::string token;
};

// `path` without the leading slash, starting with "_control/".
void handleControl(ControlContext& context, const httplib::Request& request,
                   const std::string& path, httplib::Response& response);

}  // namespace quorvel_sim
