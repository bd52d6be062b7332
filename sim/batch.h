#pragma once
// "api/batch/execute": several API methods in one request. Calls run in
// order; a later call may take its input from an earlier one through a
// "supplier" ({"supplier": "messagesV2.getMessages.attachment_ids"}). The
// first failing call fails the whole batch; effects of earlier calls stay.

#include <nlohmann/json.hpp>
#include <string>

#include "sim/state.h"

namespace quorvel_sim {

// `methodsText` is the "methods" parameter: a JSON array of
// {"method": name, "params": {...}}. Returns the reply object, one member
// per call named after the method with "." replaced by "_" plus "_response".
nlohmann::json runBatch(State& state, const std::string& viewer, const std::string& methodsText);

}  // namespace quorvel_sim
