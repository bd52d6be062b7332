#pragma once
// What the request log keeps of a request as httplib parsed it.

#include <httplib.h>

#include <string>

#include "sim/request_log.h"

namespace quorvel_sim {

// Method, host, `path`, the decoded parameters of the query and of a form
// body, the headers, the size of the body and of each multipart part, and the
// name of the fault injected into it (empty when none).
RecordedRequest recordedRequestOf(const httplib::Request& request, const std::string& path,
                                  const std::string& fault);

}  // namespace quorvel_sim
