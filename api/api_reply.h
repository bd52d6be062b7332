// Turning the body of an API reply into an ApiReply.
#pragma once

#include <string_view>

#include "api/api_types.h"

// The reply for a body that arrived with the HTTP status: code -1 and "HTTP
// <status>, unparseable reply" for a body that is not JSON; the service's
// "error_code" and "error_msg" when it names an error (whatever the status);
// else code 0. A top-level array becomes an object holding it as "items".
ApiReply ReadApiReply(int httpStatus, std::string_view body);

// True when the reply's root names a service error (a non-null
// "error_code"), which the caller logs, even with code 0.
bool NamesServiceError(const ApiReply& reply);
