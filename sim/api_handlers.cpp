/*
 * Serves the simulated service's REST methods. handle looks the path up in a fixed route table and
 * merges query and form-body parameters. It then checks, in order, the application key, the
 * session (skipped for the two login routes), the signature and the format, and only then calls
 * the route's member function. The session must come before the signature because a session call
 * is signed with that session's secret, while a login call uses the application secret. Every
 * ServiceError thrown on the way, by the checks, the handlers or State, becomes an error reply.
 */
#include "sim/api_handlers.h"

#include <map>
#include <set>

#include "sim/batch.h"
#include "sim/codec.h"
#include "sim/error.h"
#include "sim/hosts.h"
#include "sim/http_util.h"
#include "sim/signature.h"

namespace quorvel_sim {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxApiBody = 1024 * 1024;
constexpr std::size_t kMaxUsersPerRequest = 100;

// An absent parameter reads as empty, so callers cannot tell it from one sent with no value.
std::string param(const Params& params, const std::string& name) {
    auto it = params.find(name);
    return it == params.end() ? std::string{} : it->second;
}

// A parameter sent with an empty value counts as missing.
std::string required(const Params& params, const std::string& name) {
    auto it = params.find(name);
    if (it == params.end() || it->second.empty()) {
        throw ServiceError(errc::kParam, "PARAM : " + name + " is missing");
    }
    return it->second;
}

// Only "true" and "1" count as set; any other value, absence included, is false.
bool flag(const Params& params, const std::string& name) {
    std::string value = param(params, name);
    return value == "true" || value == "1";
}

// The whole value must parse. "12abc" stops after two characters and is rejected, as is any number
// std::stoi cannot hold, which it reports by throwing. An absent parameter gives fallback, which
// is not range-checked.
int intParam(const Params& params, const std::string& name, int fallback, int low, int high) {
    auto it = params.find(name);
    if (it == params.end()) {
        return fallback;
    }
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(it->second, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != it->second.size() || value < low || value > high) {
        throw ServiceError(errc::kParam, "PARAM : " + name + " must be " + std::to_string(low) +
                                             " to " + std::to_string(high));
    }
    return value;
}

// Always gives at least one item and keeps empty ones: "" gives one empty item, and "a,,b" gives
// "a", "" and "b". For the last item comma is npos, which as a length takes the rest of the text.
std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        auto comma = text.find(',', start);
        items.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) {
            return items;
        }
        start = comma + 1;
    }
}

// Only the media type before any ";" counts, ASCII-lowercased with trailing spaces dropped, so
// "Application/X-WWW-Form-Urlencoded ; charset=UTF-8" matches.
bool isFormContentType(const std::string& contentType) {
    std::string lower;
    for (char c : contentType.substr(0, contentType.find(';'))) {
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    while (!lower.empty() && lower.back() == ' ') {
        lower.pop_back();
    }
    return lower == "application/x-www-form-urlencoded";
}

// Query parameters, then those of a form body; one value per name.
Params gatherParams(const httplib::Request& request) {
    // The body is read only for a non-empty POST. Its size is checked before its type, and a body
    // that is too large is answered with HTTP 413.
    FormFields fields = parseForm(rawQueryOf(request));
    if (request.method == "POST" && !request.body.empty()) {
        if (request.body.size() > kMaxApiBody) {
            throw ServiceError(errc::kParam, "PARAM : request body larger than 1 MiB", 413);
        }
        if (!isFormContentType(request.get_header_value("Content-Type"))) {
            throw ServiceError(errc::kParam,
                               "PARAM : body must be application/x-www-form-urlencoded");
        }
        FormFields body = parseForm(request.body);
        fields.insert(fields.end(), body.begin(), body.end());
    }
    // Query and body fields land in one map, so a name sent twice, within one part or across both,
    // is rejected rather than letting one value win.
    Params params;
    for (auto& [name, value] : fields) {
        if (!isValidUtf8(name) || !isValidUtf8(value)) {
            throw ServiceError(errc::kParam, "PARAM : parameters must be UTF-8");
        }
        if (!params.emplace(name, std::move(value)).second) {
            throw ServiceError(errc::kParam, "PARAM : duplicate parameter " + name);
        }
    }
    return params;
}

}  // namespace

const ApiHandlers::Route* ApiHandlers::routeFor(const std::string& path) {
    // The table is built once, on first use. isLogin marks the two methods that run without a
    // session.
    static const std::map<std::string, Route> routes{
        {"api/auth/login", {true, &ApiHandlers::login}},
        {"api/auth/loginByToken", {true, &ApiHandlers::loginByToken}},
        {"api/messagesV2/getList", {false, &ApiHandlers::conversationList}},
        {"api/friends/get", {false, &ApiHandlers::friends}},
        {"api/users/getInfo", {false, &ApiHandlers::usersInfo}},
        {"api/messagesV2/send", {false, &ApiHandlers::send}},
        {"api/photosV2/getUploadUrl", {false, &ApiHandlers::uploadUrl}},
        {"api/batch/execute", {false, &ApiHandlers::batch}},
    };
    auto it = routes.find(path);
    return it == routes.end() ? nullptr : &it->second;
}

void ApiHandlers::handle(const httplib::Request& request, const std::string& path,
                         httplib::Response& response) {
    try {
        const Route* route = routeFor(path);
        // An unknown path is answered with 404 before the HTTP method is looked at; any method
        // other than GET or POST is then answered with 405.
        if (route == nullptr) {
            throw ServiceError(errc::kUnknownMethod, "METHOD : unknown method " + path, 404);
        }
        if (request.method != "GET" && request.method != "POST") {
            throw ServiceError(errc::kUnknownMethod, "METHOD : use GET or POST", 405);
        }
        Call call{gatherParams(request), {}};
        if (param(call.params, "application_key") != config_.applicationKey) {
            throw ServiceError(errc::kApplicationKey,
                               "PARAM_API_KEY : application_key missing or unknown");
        }
        // Login calls are checked against the application secret. Other calls use their session's
        // secret, and the session also gives the call its user.
        std::string secret = config_.applicationSecret;
        if (!route->isLogin) {
            std::string sessionKey = param(call.params, "session_key");
            if (sessionKey.empty()) {
                throw ServiceError(errc::kSessionKeyMissing,
                                   "PARAM_SESSION_KEY : session_key is missing");
            }
            SessionInfo session = state_.session(sessionKey);
            call.uid = session.uid;
            secret = session.secret;
        }
        // The expected value comes from computeSignature over the decoded parameters and the
        // secret chosen above. The format check runs only after this passes.
        if (param(call.params, "sig") != computeSignature(call.params, secret)) {
            throw ServiceError(errc::kSignature, "PARAM_SIGNATURE : signature missing or wrong");
        }
        if (param(call.params, "format") != "json") {
            throw ServiceError(errc::kParam, "PARAM : format must be json");
        }
        // The route's member function is called on this object through the stored pointer, and its
        // JSON becomes the success reply.
        json reply = (this->*(route->method))(call);
        replyJson(response, reply);
    } catch (const ServiceError& error) {
        replyError(response, error.code(), error.what(), error.httpStatus());
    }
}

json ApiHandlers::loginReply(const LoginGrant& grant) const {
    // A verification grant has no session, so the reply carries only the address.
    if (!grant.verificationUrl.empty()) {
        return {{"verification_url", grant.verificationUrl}};
    }
    json reply = {{"uid", grant.uid},
                  {"session_key", grant.sessionKey},
                  {"session_secret_key", grant.sessionSecret}};
    // api_server and auth_token are added only when set, so a reply without them means no server
    // was configured or no token was issued.
    if (!config_.apiServer.empty()) {
        reply["api_server"] = config_.apiServer;
    }
    if (!grant.authToken.empty()) {
        reply["auth_token"] = grant.authToken;
    }
    return reply;
}

json ApiHandlers::login(const Call& call) {
    std::string userName = required(call.params, "user_name");
    std::string password = required(call.params, "password");
    // verification_supported_v counts when present with any value, even an empty one, while
    // gen_token must be "true" or "1".
    return loginReply(state_.loginWithPassword(userName, password, flag(call.params, "gen_token"),
                                               call.params.count("verification_supported_v") != 0));
}

json ApiHandlers::loginByToken(const Call& call) {
    std::string token = required(call.params, "token");
    return loginReply(
        state_.loginWithToken(token, call.params.count("verification_supported_v") != 0));
}

json ApiHandlers::conversationList(const Call& call) {
    // count defaults to 20 and must be 1 to 100.
    int count = intParam(call.params, "count", 20, 1, 100);
    json list = json::array();
    for (const auto& view : state_.conversations(call.uid, static_cast<std::size_t>(count))) {
        json participants = json::array();
        for (const auto& uid : view.participants) {
            // Chats list every participant. Private conversations list the peer only when
            // listPrivatePeer is set, and always list the viewer.
            if (view.isChat || config_.listPrivatePeer || uid == call.uid) {
                participants.push_back({{"id", uid}});
            }
        }
        json entry = {{"id", view.id},
                      {"type", view.isChat ? "CHAT" : "PRIVATE"},
                      {"last_msg_time_ms", view.lastMsgTimeMs},
                      {"new_msgs_count", view.newMsgsCount},
                      {"participant", std::move(participants)}};
        if (view.isChat) {
            entry["topic"] = view.topic;
        }
        list.push_back(std::move(entry));
    }
    return {{"conversation", std::move(list)}};
}

json ApiHandlers::friends(const Call& call) {
    json list = json::array();
    for (const auto& uid : state_.friendsOf(call.uid)) {
        list.push_back(uid);
    }
    return list;
}

json ApiHandlers::usersInfo(const Call& call) {
    // At most 100 ids, each checked as decimal before any lookup; an empty item from a stray comma
    // goes through the same check.
    std::vector<std::string> uids = splitCommas(required(call.params, "uids"));
    if (uids.size() > kMaxUsersPerRequest) {
        throw ServiceError(errc::kParam, "PARAM : at most 100 uids per request");
    }
    for (const auto& uid : uids) {
        if (!isAllDigits(uid)) {
            throw ServiceError(errc::kParam, "PARAM : uids must be decimal user ids");
        }
    }
    std::string fieldText = param(call.params, "fields");
    std::set<std::string> fields;
    // A missing or empty fields parameter asks for first_name and last_name. Unknown field names
    // are ignored.
    for (const auto& field : splitCommas(fieldText.empty() ? "first_name,last_name" : fieldText)) {
        fields.insert(field);
    }
    json list = json::array();
    for (const auto& user : state_.users(uids)) {
        json item = {{"uid", user.uid}};
        if (fields.count("first_name") != 0) {
            item["first_name"] = user.firstName;
        }
        if (fields.count("last_name") != 0) {
            item["last_name"] = user.lastName;
        }
        if (fields.count("name") != 0) {
            // "name" joins first and last name with a space, or is the first name alone when the
            // last is empty. "online" is left out when empty.
            item["name"] =
                user.lastName.empty() ? user.firstName : user.firstName + " " + user.lastName;
        }
        if (fields.count("online") != 0 && !user.online.empty()) {
            item["online"] = user.online;
        }
        list.push_back(std::move(item));
    }
    return list;
}

json ApiHandlers::send(const Call& call) {
    std::string conversationId = required(call.params, "cnv_id");
    std::vector<std::string> tokens;
    if (auto it = call.params.find("attachments"); it != call.params.end()) {
        // The JSON is parsed without exceptions, so invalid JSON gives a discarded value, rejected
        // like a wrong shape. Every item must be an UPLOADED_PHOTO with a token, and one bad item
        // rejects the whole call before State sees it.
        json attachments = json::parse(it->second, nullptr, false);
        if (attachments.is_discarded() || !attachments.is_object() ||
            !attachments.contains("attachments") || !attachments["attachments"].is_array()) {
            throw ServiceError(errc::kParam, "PARAM : attachments must be {\"attachments\":[...]}");
        }
        for (const auto& item : attachments["attachments"]) {
            if (textMember(item, "type") != "UPLOADED_PHOTO") {
                throw ServiceError(errc::kParam, "PARAM : only UPLOADED_PHOTO attachments");
            }
            std::string token = textMember(item, "token");
            if (token.empty()) {
                throw ServiceError(errc::kParam, "PARAM : attachment without token");
            }
            tokens.push_back(token);
        }
    }
    // text and uuid may be absent, and then reach State as empty strings.
    std::string id = state_.send(call.uid, conversationId, param(call.params, "text"),
                                 param(call.params, "uuid"), tokens);
    return {{"message_id", id}};
}

json ApiHandlers::uploadUrl(const Call& call) {
    // The upload address puts an id from State under the upload host.
    return {{"upload_url",
             "https://" + std::string(kUploadHost) + "/upload/" + state_.newUploadId(call.uid)}};
}

json ApiHandlers::batch(const Call& call) {
    // The "methods" parameter is required, and runBatch runs it for the session's user.
    return runBatch(state_, call.uid, required(call.params, "methods"));
}

}  // namespace quorvel_sim
