/*
 * Runs a batch of API calls. runBatch parses the "methods" text and checks every call's shape and
 * method name, and only then runs the calls in order. Each call is looked up in a static table,
 * and all calls share one Supplied map. getMessages publishes the attachment ids of its messages
 * into that map, and getAttachedResources can read them back through a "supplier" object. Each
 * result is stored in the reply under a name derived from its method. The helpers split comma
 * lists, work out the "fields" filter and check "count".
 */
#include "sim/batch.h"

#include <map>
#include <set>
#include <vector>

#include "sim/error.h"
#include "sim/http_util.h"

namespace quorvel_sim {
namespace {

using nlohmann::json;
using Supplied = std::map<std::string, std::vector<std::string>>;

// These limits also appear in the error texts ("at most 20", "1 to 100"), which must change with
// them.
constexpr std::size_t kMaxCalls = 20;
constexpr std::size_t kMaxMessages = 100;

// Splits on commas and drops empty items, with no trimming: "a,,b," gives {"a","b"}, and " a"
// keeps its space. The loop condition lets the text after the last comma be read before the npos
// break.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty()) {
            items.push_back(item);
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return items;
}

// Only ASCII letters change; every other byte, including UTF-8 sequences, is left as it is.
std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// The requested members of one kind ("message", "attachment_photo"), upper-cased;
// nullopt when the caller named no fields (then every member is given).
std::optional<std::set<std::string>> requestedFields(const json& params, const std::string& kind) {
    // With kind "message", "message.id,MESSAGE.TEXT,attachment_photo.pic640x480" gives
    // {"ID","TEXT"}, and "message.*" gives nullopt. A fields list that names nothing of this kind
    // gives an empty set, so no members of that kind are output.
    std::string list = textMember(params, "fields");
    if (list.empty()) {
        return std::nullopt;
    }
    std::set<std::string> wanted;
    std::string prefix = upper(kind) + ".";
    for (const auto& field : splitList(list)) {
        std::string name = upper(field);
        if (name == prefix + "*") {
            return std::nullopt;
        }
        if (name.rfind(prefix, 0) == 0) {
            wanted.insert(name.substr(prefix.size()));
        }
    }
    return wanted;
}

int countParam(const json& params) {
    // The default is "20". The text must parse fully: "12abc" stops after 2 of 5 characters and is
    // refused. "0" and "101" are out of range. Text stoi cannot convert, or an out-of-range
    // number, throws and is caught with used reset to 0, which leads to the same PARAM error.
    std::string text = textMember(params, "count", "20");
    std::size_t used = 0;
    int count = 0;
    try {
        count = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || count < 1 || static_cast<std::size_t>(count) > kMaxMessages) {
        throw ServiceError(errc::kParam, "PARAM : count must be 1 to 100");
    }
    return count;
}

json messageJson(const MessageView& message, const std::optional<std::set<std::string>>& fields) {
    // nullopt means no fields filter, so every member is wanted.
    auto wants = [&](const char* name) { return !fields || fields->count(name) != 0; };
    json out = json::object();
    if (wants("ID")) {
        out["id"] = message.id;
    }
    if (wants("AUTHOR_ID")) {
        out["author_id"] = message.authorId;
    }
    if (wants("TYPE")) {
        out["type"] = message.type;
    }
    if (wants("TEXT")) {
        out["text"] = message.text;
    }
    if (wants("DATE_MS")) {
        out["date_ms"] = message.dateMs;
    }
    if (wants("DATE")) {
        // Whole seconds by integer division: 1500 ms gives 1.
        out["date"] = message.dateMs / 1000;
    }
    // The attachments member is left out when a message has none, even if it was requested.
    if (wants("ATTACHMENTS") && !message.attachments.empty()) {
        json list = json::array();
        for (const auto& attachment : message.attachments) {
            list.push_back({{"type", attachment.type}, {"id", attachment.id}});
        }
        out["attachments"] = std::move(list);
    }
    return out;
}

json getMessages(State& state, const std::string& viewer, const json& params, Supplied& supplied) {
    // cnv_id is the only required parameter; direction, anchor and mark_as_read are only checked
    // against their allowed values.
    std::string conversationId = textMember(params, "cnv_id");
    if (conversationId.empty()) {
        throw ServiceError(errc::kParam, "PARAM : cnv_id is missing");
    }
    std::string direction = textMember(params, "direction", "Forward");
    if (direction != "Forward" && direction != "Backward") {
        throw ServiceError(errc::kParam, "PARAM : direction is Forward or Backward");
    }
    // "U" is the only anchor served: the newest end of the conversation.
    if (textMember(params, "anchor", "U") != "U") {
        throw ServiceError(errc::kParam, "PARAM : unsupported anchor");
    }
    std::string markText = textMember(params, "mark_as_read", "false");
    if (markText != "true" && markText != "false") {
        throw ServiceError(errc::kParam, "PARAM : mark_as_read is true or false");
    }
    int count = countParam(params);
    auto fields = requestedFields(params, "message");
    // The count is already checked to be 1 to 100, so the cast cannot go negative. Any marking as
    // read happens inside state.
    auto messages = state.latestMessages(viewer, conversationId, static_cast<std::size_t>(count),
                                         markText == "true");
    json list = json::array();
    std::vector<std::string> attachmentIds;
    for (const auto& message : messages) {
        list.push_back(messageJson(message, fields));
        for (const auto& attachment : message.attachments) {
            attachmentIds.push_back(attachment.id);
        }
    }
    // Publishes the ids of all returned messages, in message order, under the supplier name, and
    // may be an empty list. A second getMessages in the same batch overwrites it.
    supplied["messagesV2.getMessages.attachment_ids"] = std::move(attachmentIds);
    return {{"message", std::move(list)}};
}

std::vector<std::string> attachIds(const json& params, const Supplied& supplied) {
    // attach_ids takes three forms: a {"supplier": name} object, a comma-separated string, or an
    // array of strings and integers.
    auto it = params.find("attach_ids");
    if (it == params.end() || it->is_null()) {
        throw ServiceError(errc::kParam, "PARAM : attach_ids is missing");
    }
    if (it->is_object()) {
        std::string supplier = textMember(*it, "supplier");
        auto found = supplied.find(supplier);
        // supplied is filled only as calls run, so a call can take ids only from an earlier call,
        // never from a later one.
        if (found == supplied.end()) {
            throw ServiceError(errc::kParam,
                               "PARAM : no earlier call supplies \"" + supplier + "\"");
        }
        return found->second;
    }
    if (it->is_string()) {
        return splitList(it->get<std::string>());
    }
    if (it->is_array()) {
        std::vector<std::string> ids;
        for (const auto& item : *it) {
            if (!item.is_string() && !item.is_number_integer()) {
                throw ServiceError(errc::kParam, "PARAM : attach_ids holds a bad id");
            }
            // An integer id is turned into its JSON text, so 42 becomes "42".
            ids.push_back(item.is_string() ? item.get<std::string>() : item.dump());
        }
        return ids;
    }
    throw ServiceError(errc::kParam, "PARAM : attach_ids has a bad type");
}

json getAttachedResources(State& state, const std::string& viewer, const json& params,
                          Supplied& supplied) {
    std::vector<std::string> ids = attachIds(params, supplied);
    auto fields = requestedFields(params, "attachment_photo");
    auto wants = [&](const char* name) { return !fields || fields->count(name) != 0; };
    json list = json::array();
    for (const auto& resource : state.photoResources(viewer, ids)) {
        json item = {{"id", resource.id}};
        if (wants("PIC640X480")) {
            item["pic640x480"] = resource.smallUrl;
        }
        // pic1024max is left out for a resource without a large URL, even when that field is
        // requested.
        if (wants("PIC1024MAX") && !resource.largeUrl.empty()) {
            item["pic1024max"] = resource.largeUrl;
        }
        list.push_back(std::move(item));
    }
    return {{"attachments", std::move(list)}};
}

using Method = json (*)(State&, const std::string&, const json&, Supplied&);

// The table is built once, on first use, and names the only methods a batch may call.
const std::map<std::string, Method>& methods() {
    static const std::map<std::string, Method> table{
        {"messagesV2.getMessages", &getMessages},
        {"messagesV2.getAttachedResources", &getAttachedResources},
    };
    return table;
}

// "messagesV2.getMessages" becomes "messagesV2_getMessages_response".
std::string responseName(std::string method) {
    for (char& c : method) {
        if (c == '.') {
            c = '_';
        }
    }
    return method + "_response";
}

}  // namespace

json runBatch(State& state, const std::string& viewer, const std::string& methodsText) {
    // Parsing with exceptions disabled; bad JSON gives a discarded value, which is refused below
    // together with non-arrays and empty arrays.
    json calls = json::parse(methodsText, nullptr, false);
    if (calls.is_discarded() || !calls.is_array() || calls.empty()) {
        throw ServiceError(errc::kParam, "PARAM : methods must be a JSON array of calls");
    }
    if (calls.size() > kMaxCalls) {
        throw ServiceError(errc::kParam, "PARAM : at most 20 calls in one batch");
    }
    // Check every call before running any, so that a malformed batch changes nothing.
    std::vector<std::pair<Method, std::string>> plan;
    for (const auto& call : calls) {
        if (!call.is_object() || !call.contains("method") || !call["method"].is_string()) {
            throw ServiceError(errc::kParam, "PARAM : every call needs a \"method\"");
        }
        if (call.contains("params") && !call["params"].is_object()) {
            throw ServiceError(errc::kParam, "PARAM : \"params\" must be an object");
        }
        std::string name = call["method"].get<std::string>();
        // An unknown name gets the kUnknownMethod code rather than kParam.
        auto found = methods().find(name);
        if (found == methods().end()) {
            throw ServiceError(errc::kUnknownMethod, "METHOD : unknown method " + name);
        }
        plan.emplace_back(found->second, name);
    }
    json reply = json::object();
    Supplied supplied;
    // One shared empty object serves each call that has no "params".
    static const json kNoParams = json::object();
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const json& params = calls[i].contains("params") ? calls[i]["params"] : kNoParams;
        // The reply is keyed by method, so when a method appears twice, the later result replaces
        // the earlier one. An exception from any call leaves this loop, and no reply is returned.
        reply[responseName(plan[i].second)] = plan[i].first(state, viewer, params, supplied);
    }
    return reply;
}

}  // namespace quorvel_sim
