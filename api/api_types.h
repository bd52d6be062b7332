// Parameters and results of calls to the service's REST API.
#pragma once

#include <map>
#include <string>

#include "host/json.h"

// Request parameters by name, ascending by byte-wise name order (as the
// service's signature expects). Values are UTF-8.
using ApiParams = std::map<std::string, std::string>;

// Reply codes shared by every caller.
inline constexpr int kApiOk = 0;
inline constexpr int kApiNoReply = -1;  // no reply, or a body that is not JSON
inline constexpr int kApiSessionExpired = 102;

struct ApiReply {
    int code = kApiNoReply;
    std::string text;
    JsonNode root;
};
