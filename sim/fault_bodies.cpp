/*
 * Rewrites normal JSON answers for faults that keep a request's effect but spoil its reply.
 * Parsing uses nlohmann's non-throwing mode, so a body that is not JSON never raises.
 */
#include "sim/fault_bodies.h"

#include <nlohmann/json.hpp>

namespace quorvel_sim {
namespace {

using json = nlohmann::ordered_json;

// Recurses through arrays and objects: {"a":[1,"x"]} becomes {"a":{"0":{"value":1},"1":["x"]}}.
json reshape(const json& value) {
    if (value.is_string())
        return json::array({value});
    if (value.is_number())
        return json{{"value", value}};
    if (value.is_array()) {
        json object = json::object();
        for (std::size_t i = 0; i < value.size(); ++i)
            object[std::to_string(i)] = reshape(value[i]);
        return object;
    }
    if (value.is_object()) {
        json object = json::object();
        for (const auto& [name, member] : value.items())
            object[name] = reshape(member);
        return object;
    }
    return value;  // true, false, null
}

}  // namespace

std::string wrongShapeBody(const std::string& body) {
    const json parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded())
        return R"({"unexpected":{"shape":["of","an","answer"]}})";
    return reshape(parsed).dump();
}

std::string oversizedBody(const std::string& body, std::size_t size) {
    std::string padded = body;
    // A body already at or above size is returned unchanged, never cut.
    if (padded.size() < size)
        padded.append(size - padded.size(), ' ');
    return padded;
}

std::string withMember(const std::string& body, const std::string& name, const std::string& value) {
    json root = json::parse(body, nullptr, false);
    if (!root.is_object())
        return body;
    root[name] = value;
    // ordered_json keeps the member order, but the whole object is serialised again, so the
    // original spacing is lost.
    return root.dump();
}

}  // namespace quorvel_sim
