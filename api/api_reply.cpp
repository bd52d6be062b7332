/*
 * Parses a reply body into an ApiReply. A body that is not JSON gives kApiNoReply and a text
 * naming the HTTP status. A top-level array is first wrapped as the object member "items". A
 * non-null "error_code" supplies the code and text; otherwise the code is kApiOk.
 */
#include "api/api_reply.h"

#include <string>

namespace {

// A reply whose top level is an array becomes an object holding it as "items".
JsonNode WrapTopLevelArray(JsonNode root) {
    if (root.type() != JsonType::Array) {
        return root;
    }
    JsonNode wrapper = JsonNode::makeObject();
    root.setName("items");
    wrapper.append(root);
    return wrapper;
}

}  // namespace

ApiReply ReadApiReply(int httpStatus, std::string_view body) {
    ApiReply reply;
    reply.root = JsonNode::parse(body);
    if (!reply.root.isValid()) {
        reply.code = kApiNoReply;
        reply.text = "HTTP " + std::to_string(httpStatus) + ", unparseable reply";
        return reply;
    }
    // Wrapping happens before the "error_code" lookup, which reads the root by member name.
    reply.root = WrapTopLevelArray(reply.root);

    const JsonNode error_code = reply.root["error_code"];
    if (!error_code.isNull()) {
        reply.code = error_code.asInt();
        reply.text = reply.root["error_msg"].asText();
        return reply;
    }
    reply.code = kApiOk;
    return reply;
}

bool NamesServiceError(const ApiReply& reply) {
    // This checks the root rather than reply.code, so a service "error_code" of 0 still counts
    // even though the code is then kApiOk.
    return !reply.root["error_code"].isNull();
}
