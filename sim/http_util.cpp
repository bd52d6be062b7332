/*
 * Reads host, path and raw query from cpp-httplib requests, and writes JSON answers and error
 * answers for the handlers.
 */
#include "sim/http_util.h"

#include "sim/error.h"

namespace quorvel_sim {

std::string hostOf(const httplib::Request& request) {
    std::string host = request.get_header_value("Host");
    // A value starting with "[" is kept whole, port included, because its colons belong to the
    // address. "Api.Example:443" gives "api.example"; only ASCII letters are lowered.
    if (!host.empty() && host.front() != '[') {
        host = host.substr(0, host.find(':'));
    }
    for (char& c : host) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return host;
}

std::string pathOf(const httplib::Request& request) {
    std::string path = request.path;
    return !path.empty() && path.front() == '/' ? path.substr(1) : path;
}

std::string rawQueryOf(const httplib::Request& request) {
    // Taken from the target, not the parsed parameters, so the query stays as the client encoded
    // it. A target without "?" gives an empty query.
    auto mark = request.target.find('?');
    return mark == std::string::npos ? std::string{} : request.target.substr(mark + 1);
}

std::string dumpJson(const nlohmann::json& value) {
    // Compact output with non-ASCII text left unescaped.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void replyJson(httplib::Response& response, const nlohmann::json& value, int status) {
    response.status = status;
    response.set_content(dumpJson(value), "application/json;charset=utf-8");
}

void replyError(httplib::Response& response, int code, const std::string& message, int status) {
    replyJson(response, {{"error_code", code}, {"error_msg", message}}, status);
}

std::string textMember(const nlohmann::json& object, const char* name,
                       const std::string& fallback) {
    if (!object.is_object()) {
        return fallback;
    }
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        return fallback;
    }
    if (it->is_string()) {
        return it->get<std::string>();
    }
    // 5 gives "5" and true gives "true".
    if (it->is_number() || it->is_boolean()) {
        return it->dump();
    }
    throw ServiceError(errc::kParam, std::string("PARAM : ") + name + " must be a text");
}

}  // namespace quorvel_sim
