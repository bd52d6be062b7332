#pragma once
// Small helpers shared by the HTTP handlers.

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

namespace quorvel_sim {

// Host header without port, in lower case.
std::string hostOf(const httplib::Request& request);
// Path without the leading slash and without the query.
std::string pathOf(const httplib::Request& request);
// The raw (still percent-encoded) query of the request target.
std::string rawQueryOf(const httplib::Request& request);

// Serialises without ever throwing: invalid UTF-8 is replaced, not refused.
std::string dumpJson(const nlohmann::json& value);
void replyJson(httplib::Response& response, const nlohmann::json& value, int status = 200);
void replyError(httplib::Response& response, int code, const std::string& message,
                int status = 200);

// Reads a member as text: strings as they are, numbers and booleans as JSON
// text; null or absent gives `fallback`; objects and arrays throw kParam.
std::string textMember(const nlohmann::json& object, const char* name,
                       const std::string& fallback = {});

}  // namespace quorvel_sim
