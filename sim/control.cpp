/*
 * Serves the "_control/" endpoints that set up and inspect the simulator. handleControl checks
 * X-Control-Token, looks up "METHOD name" in a static table of lambdas and parses the body as a
 * JSON object. It then runs the endpoint against the ControlContext's state, auto-responder, fault
 * list and request log. A ServiceError is turned into an error reply with a derived HTTP status.
 * The helpers read typed body members, where an absent or null member takes a default and a wrong
 * type is a PARAM error, and they turn messages and logged requests into JSON.
 */
#include "sim/control.h"

#include <functional>
#include <map>

#include "sim/codec.h"
#include "sim/error.h"
#include "sim/http_util.h"
#include "sim/image.h"

namespace quorvel_sim {
namespace {

using nlohmann::json;

// An absent or null member gives an empty list. A non-array, or an array with any non-string item,
// is a PARAM error.
std::vector<std::string> textList(const json& body, const char* name) {
    std::vector<std::string> items;
    auto it = body.find(name);
    if (it == body.end() || it->is_null()) {
        return items;
    }
    if (!it->is_array()) {
        throw ServiceError(errc::kParam, std::string("PARAM : ") + name + " must be an array");
    }
    for (const auto& item : *it) {
        if (!item.is_string()) {
            throw ServiceError(errc::kParam, std::string("PARAM : ") + name + " holds texts");
        }
        items.push_back(item.get<std::string>());
    }
    return items;
}

bool boolMember(const json& body, const char* name, bool fallback) {
    auto it = body.find(name);
    if (it == body.end() || it->is_null()) {
        return fallback;
    }
    if (!it->is_boolean()) {
        throw ServiceError(errc::kParam, std::string("PARAM : ") + name + " must be true or false");
    }
    return it->get<bool>();
}

// Only JSON integers are accepted, so 1.5 or "7" is refused rather than converted.
int64_t intMember(const json& body, const char* name, int64_t fallback) {
    auto it = body.find(name);
    if (it == body.end() || it->is_null()) {
        return fallback;
    }
    if (!it->is_number_integer()) {
        throw ServiceError(errc::kParam, std::string("PARAM : ") + name + " must be an integer");
    }
    return it->get<int64_t>();
}

// Unlike the batch API's output, every member is always present, and attachments is an empty array
// when a message has none.
json messageJson(const MessageView& message) {
    json attachments = json::array();
    for (const auto& attachment : message.attachments) {
        attachments.push_back({{"type", attachment.type}, {"id", attachment.id}});
    }
    return {{"id", message.id},          {"author_id", message.authorId},
            {"type", message.type},      {"text", message.text},
            {"date_ms", message.dateMs}, {"attachments", std::move(attachments)}};
}

// Params and headers are output as [name, value] pairs, so repeated names are kept. Parts are
// shown only by their metadata and size.
json requestJson(const RecordedRequest& request) {
    json params = json::array();
    for (const auto& [name, value] : request.params) {
        params.push_back({name, value});
    }
    json headers = json::array();
    for (const auto& [name, value] : request.headers) {
        headers.push_back({name, value});
    }
    json parts = json::array();
    for (const auto& part : request.parts) {
        parts.push_back({{"name", part.name},
                         {"filename", part.filename},
                         {"content_type", part.contentType},
                         {"size", part.size}});
    }
    return {{"method", request.method}, {"host", request.host},  {"path", request.path},
            {"params", params},         {"headers", headers},    {"body_size", request.bodySize},
            {"parts", parts},           {"fault", request.fault}};
}

PostSpec postSpecFrom(const json& body) {
    PostSpec spec;
    spec.author = textMember(body, "author");
    spec.peer = textMember(body, "peer");
    spec.chatId = textMember(body, "chat_id");
    spec.text = textMember(body, "text");
    spec.type = textMember(body, "type", "USER");
    spec.otherAttachments = textList(body, "attachments");
    // date_ms is set only when given; otherwise PostSpec's own default stays.
    if (body.contains("date_ms")) {
        spec.dateMs = intMember(body, "date_ms", 0);
    }
    // A "photos" member that is not an array is ignored without an error, unlike "attachments".
    // photoIds and photos grow together, one entry per photo, and the id is empty when none is
    // given.
    if (auto it = body.find("photos"); it != body.end() && it->is_array()) {
        // The variant advances only for generated pictures, so the first generated picture gets 1
        // and the second gets 2, even with supplied photos between them.
        uint32_t variant = 1;
        for (const auto& photo : *it) {
            PhotoSpec photoSpec;
            photoSpec.withLarge = boolMember(photo, "large", true);
            spec.photoIds.push_back(textMember(photo, "id"));
            std::string data = textMember(photo, "data_base64");
            if (data.empty()) {
                photoSpec.bytes = makePng(120, 90, variant++);  // no bytes given: make a picture
            } else {
                auto bytes = base64Decode(data);
                if (!bytes) {
                    throw ServiceError(errc::kParam, "PARAM : data_base64 is no Base64");
                }
                photoSpec.bytes = std::move(*bytes);
            }
            spec.photos.push_back(std::move(photoSpec));
        }
    }
    return spec;
}

FaultSpec faultSpecFrom(const json& body) {
    FaultSpec spec;
    spec.path = textMember(body, "path");
    // count defaults to 1. The other numeric members fall back to FaultSpec's own defaults,
    // because the current field value is passed as the fallback.
    spec.count = static_cast<int>(intMember(body, "count", 1));
    auto kind = faultKindFromName(textMember(body, "kind"));
    if (!kind) {
        throw ServiceError(errc::kParam,
                           "PARAM : kind is drop, delay, bad_gateway, not_json, error, stall, "
                           "wrong_shape, oversized, answer_lost, redirect or member");
    }
    spec.kind = *kind;
    spec.delay = std::chrono::milliseconds(intMember(body, "delay_ms", spec.delay.count()));
    spec.errorCode = static_cast<int>(intMember(body, "error_code", spec.errorCode));
    spec.errorMsg = textMember(body, "error_msg", spec.errorMsg);
    spec.bodyBytes = static_cast<std::size_t>(
        intMember(body, "body_bytes", static_cast<int64_t>(spec.bodyBytes)));
    spec.redirectStatus = static_cast<int>(intMember(body, "status", spec.redirectStatus));
    spec.location = textMember(body, "location");
    spec.member = textMember(body, "member");
    spec.value = textMember(body, "value");
    return spec;
}

using Endpoint = std::function<json(ControlContext&, const httplib::Request&, const json&)>;

// Keys are "METHOD name", the same form handleControl builds for its lookup.
const std::map<std::string, Endpoint>& endpoints() {
    static const std::map<std::string, Endpoint> table{
        {"GET health",
         [](auto&, auto&, auto&) {
             return json{{"ok", true}};
         }},
        {"POST users",
         [](ControlContext& c, auto&, const json& b) {
             // The values are given by position, in the order UserSpec expects.
             UserSpec spec{textMember(b, "uid"),       textList(b, "logins"),
                           textMember(b, "password"),  textMember(b, "first_name"),
                           textMember(b, "last_name"), textMember(b, "online")};
             return json{{"uid", c.state.addUser(spec)}};
         }},
        {"POST friends",
         [](ControlContext& c, auto&, const json& b) {
             c.state.addFriendship(textMember(b, "a"), textMember(b, "b"));
             return json::object();
         }},
        {"POST chats",
         [](ControlContext& c, auto&, const json& b) {
             // createdMs stays empty unless date_ms is present, so state can choose the time
             // itself.
             std::optional<int64_t> createdMs;
             if (b.contains("date_ms")) {
                 createdMs = intMember(b, "date_ms", 0);
             }
             return json{
                 {"cnv_id", c.state.createGroupChat(textMember(b, "creator"),
                                                    textMember(b, "topic"), textList(b, "members"),
                                                    createdMs, textMember(b, "chat_id"))}};
         }},
        {"POST chat_topic",
         [](ControlContext& c, auto&, const json& b) {
             c.state.setChatTopic(textMember(b, "chat_id"), textMember(b, "topic"));
             return json::object();
         }},
        {"POST chat_members",
         [](ControlContext& c, auto&, const json& b) {
             c.state.addChatMember(textMember(b, "chat_id"), textMember(b, "uid"));
             return json::object();
         }},
        {"POST messages",
         [](ControlContext& c, auto&, const json& b) {
             PostedMessage posted = c.state.post(postSpecFrom(b));
             return json{{"message_id", posted.messageId},
                         {"attachment_ids", posted.attachmentIds},
                         {"cnv_id", posted.conversationId}};
         }},
        {"GET messages",
         [](ControlContext& c, const httplib::Request& r, auto&) {
             json list = json::array();
             for (const auto& m :
                  c.state.messages(r.get_param_value("viewer"), r.get_param_value("cnv_id"))) {
                 list.push_back(messageJson(m));
             }
             return list;
         }},
        {"GET conversations",
         [](ControlContext& c, const httplib::Request& r, auto&) {
             json list = json::array();
             // At most 1000 conversations are listed.
             for (const auto& v : c.state.conversations(r.get_param_value("viewer"), 1000)) {
                 list.push_back({{"id", v.id},
                                 {"type", v.isChat ? "CHAT" : "PRIVATE"},
                                 {"topic", v.topic},
                                 {"last_msg_time_ms", v.lastMsgTimeMs},
                                 {"new_msgs_count", v.newMsgsCount},
                                 {"participants", v.participants}});
             }
             return list;
         }},
        {"POST online",
         [](ControlContext& c, auto&, const json& b) {
             c.state.setOnline(textMember(b, "uid"), textMember(b, "online"));
             return json::object();
         }},
        {"POST expire_sessions",
         [](ControlContext& c, auto&, const json& b) {
             c.state.expireSessions(textMember(b, "uid"));
             return json::object();
         }},
        {"POST revoke_tokens",
         [](ControlContext& c, auto&, const json& b) {
             c.state.revokeTokens(textMember(b, "uid"));
             return json::object();
         }},
        {"POST verification",
         [](ControlContext& c, auto&, const json& b) {
             c.state.setVerificationRequired(textMember(b, "uid"), boolMember(b, "required", true),
                                             textMember(b, "url"));
             return json::object();
         }},
        {"POST auto_reply",
         [](ControlContext& c, auto&, const json& b) {
             std::string uid = textMember(b, "uid");
             std::string chatId = textMember(b, "chat_id");
             // enabled defaults to true. Disabling in a chat removes that chat's replier whatever
             // uid is given.
             if (!boolMember(b, "enabled", true)) {
                 if (chatId.empty()) {
                     c.responder.disable(uid);
                 } else {
                     c.responder.disableInChat(chatId);
                 }
             } else {
                 AutoReplySpec spec;
                 // These fallbacks are the same as the AutoReplySpec defaults.
                 spec.delay = std::chrono::milliseconds(intMember(b, "delay_ms", 1500));
                 spec.photoEvery = static_cast<int>(intMember(b, "photo_every", 3));
                 if (chatId.empty()) {
                     c.responder.enable(uid, spec);
                 } else {
                     c.state.addChatMember(chatId, uid);  // refuses an unknown chat or user
                     c.responder.enableInChat(chatId, uid, spec);
                 }
             }
             return json::object();
         }},
        {"POST faults",
         [](ControlContext& c, auto&, const json& b) {
             c.faults.add(faultSpecFrom(b));
             // The reply reports how many faults are pending after this one is added.
             return json{{"pending", c.faults.pending()}};
         }},
        {"DELETE faults",
         [](ControlContext& c, auto&, auto&) {
             c.faults.clear();
             return json::object();
         }},
        {"GET requests",
         [](ControlContext& c, const httplib::Request& r, auto&) {
             std::string path = r.get_param_value("path");
             json list = json::array();
             // With no path parameter, the whole log is returned.
             for (const auto& request : path.empty() ? c.log.all() : c.log.withPath(path)) {
                 list.push_back(requestJson(request));
             }
             return list;
         }},
        {"DELETE requests",
         [](ControlContext& c, auto&, auto&) {
             c.log.clear();
             return json::object();
         }},
    };
    return table;
}

}  // namespace

void handleControl(ControlContext& context, const httplib::Request& request,
                   const std::string& path, httplib::Response& response) {
    try {
        // The header must equal context.token exactly; any mismatch ends in a 403.
        if (request.get_header_value("X-Control-Token") != context.token) {
            throw ServiceError(errc::kControlToken, "CONTROL : X-Control-Token missing or wrong",
                               403);
        }
        // The endpoint name is the path after "_control/": POST "_control/users" looks up "POST
        // users".
        std::string name = path.substr(std::string("_control/").size());
        auto endpoint = endpoints().find(request.method + " " + name);
        if (endpoint == endpoints().end()) {
            throw ServiceError(errc::kUnknownMethod,
                               "METHOD : no control endpoint " + request.method + " " + name, 404);
        }
        json body = json::object();
        // A request without a body gets an empty object, so body-less requests work and every
        // member takes its default.
        if (!request.body.empty()) {
            body = json::parse(request.body, nullptr, false);
            if (body.is_discarded() || !body.is_object()) {
                throw ServiceError(errc::kParam, "PARAM : the body must be a JSON object", 400);
            }
        }
        replyJson(response, endpoint->second(context, request, body));
    } catch (const ServiceError& error) {
        // An error that carries its own non-200 status keeps it, such as the 403 for the token.
        // Otherwise kNotFound becomes 404 and every other code becomes 400.
        int status = error.httpStatus() != 200         ? error.httpStatus()
                     : error.code() == errc::kNotFound ? 404
                                                       : 400;
        replyError(response, error.code(), error.what(), status);
    }
}

}  // namespace quorvel_sim
