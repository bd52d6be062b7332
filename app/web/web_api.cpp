/*
 * Implements the JSON API handlers as plain functions from a request to a response. Each handler
 * checks the path, query or body in turn and returns the first problem through errorResponse: 400
 * for malformed input, 404 for an unknown contact or account, and 503 when the messenger is busy.
 * Calls into WebActions become ok, 409 or 503 through actionResponse. History reads and marking as
 * read go straight to the history store, while state, sending and account status go through
 * WebActions.
 */
#include "app/web/web_api.h"

#include "app/web/whole_number.h"

#include <optional>
#include <string>

#include "app/core/contact_directory.h"
#include "app/core/json_values.h"
#include "app/core/unread_counts.h"
#include "app/web/conversation_json.h"
#include "app/web/state_json.h"
#include "host/utils.h"
#include "runtime/store/history_pages.h"

namespace app::web {
namespace {

constexpr std::string_view kBusy =
    "the messenger is busy with a command at the terminal; try again";

// Status defaults to 200, so only errors pass a status.
WebResponse jsonResponse(const JsonNode& json, int status = 200) {
    WebResponse response;
    response.status = status;
    response.body = json.dump();
    return response;
}

WebResponse doneResponse() {
    JsonNode json = JsonNode::makeObject();
    putBool(json, "ok", true);
    return jsonResponse(json);
}

WebResponse actionResponse(const ActionResult& result) {
    if (result.done)
        return doneResponse();
    // A busy refusal answers 503 and any other refusal answers 409; either way the problem text is
    // sent as the error.
    return errorResponse(result.busy ? 503 : 409, result.problem);
}

// A contact or room of an account, by its number; 0 when there is none.
MCONTACT knownContact(std::optional<int> number) {
    // Takes a number that is already parsed; zero, a negative or a contact without a module all
    // give 0.
    if (!number || *number <= 0)
        return 0;
    const auto contact = static_cast<MCONTACT>(*number);
    return viewContact(contact).module.empty() ? 0 : contact;
}

// The JSON object of a POST's body; nothing when it is none.
std::optional<JsonNode> bodyObject(const WebRequest& request) {
    JsonNode body = JsonNode::parse(request.body);
    if (!body.isValid() || body.type() != JsonType::Object)
        return std::nullopt;
    return body;
}

// A member that must be a whole number.
std::optional<int> numberMember(const JsonNode& object, std::string_view name) {
    // Only a JSON number is accepted, and its text must then parse as a whole int. A string such
    // as "3" fails on the type check.
    const JsonNode member = object[name];
    if (member.type() != JsonType::Number)
        return std::nullopt;
    return wholeNumber<int>(member.asText());
}

}  // namespace

WebResponse errorResponse(int status, std::string_view problem) {
    JsonNode json = JsonNode::makeObject();
    put(json, "error", problem);
    return jsonResponse(json, status);
}

WebResponse stateResponse(WebActions& actions) {
    std::optional<std::vector<AccountView>> accounts = actions.accounts();
    if (!accounts)
        return errorResponse(503, kBusy);
    return jsonResponse(stateJson(*accounts));
}

WebResponse historyResponse(const WebRequest& request) {
    auto param = request.pathParams.find("contact");
    const MCONTACT contact = knownContact(
        param == request.pathParams.end() ? std::nullopt : wholeNumber<int>(param->second));
    if (contact == 0)
        return errorResponse(404, "no such contact or room");
    // count defaults to 50; a given value outside 1 to 200 answers 400.
    int count = kDefaultEventsPerPage;
    if (auto given = request.query.find("count"); given != request.query.end()) {
        std::optional<int> number = wholeNumber<int>(given->second);
        if (!number || *number < 1 || *number > kMostEventsPerPage)
            return errorResponse(
                400, "count is a number from 1 to " + std::to_string(kMostEventsPerPage));
        count = *number;
    }
    auto before = request.query.find("before");
    // Without before, the newest page is read; with it, the page before that position is read.
    if (before == request.query.end())
        return jsonResponse(historyPageJson(contact, runtime::readNewestPage(contact, count)));
    std::optional<runtime::HistoryPosition> position = parsePosition(before->second);
    if (!position)
        return errorResponse(400, "before is a position <time>:<id>");
    return jsonResponse(
        historyPageJson(contact, runtime::readPageBefore(contact, *position, count)));
}

WebResponse sendResponse(const WebRequest& request, WebActions& actions) {
    std::optional<JsonNode> body = bodyObject(request);
    if (!body)
        return errorResponse(400, "the body is a JSON object {contact, text}");
    const MCONTACT contact = knownContact(numberMember(*body, "contact"));
    if (contact == 0)
        return errorResponse(404, "no such contact or room");
    const JsonNode text = (*body)["text"];
    if (text.type() != JsonType::String)
        return errorResponse(400, "text is a string");
    const std::string typed = text.asText();
    if (typed.find_first_not_of(" \t\r\n") == std::string::npos)
        return errorResponse(400, "nothing to send: the text is empty");
    return actionResponse(actions.send(contact, typed));
}

WebResponse readResponse(const WebRequest& request) {
    std::optional<JsonNode> body = bodyObject(request);
    if (!body)
        return errorResponse(400, "the body is a JSON object {contact, from?}");
    const MCONTACT contact = knownContact(numberMember(*body, "contact"));
    if (contact == 0)
        return errorResponse(404, "no such contact or room");
    // What the page shows: from the oldest event it has on, or all.
    std::optional<runtime::HistoryPosition> from = runtime::HistoryPosition{};
    if (const JsonNode given = (*body)["from"]; !given.isNull()) {
        from = given.type() == JsonType::String ? parsePosition(given.asText()) : std::nullopt;
        if (!from)
            return errorResponse(400, "from is a position <time>:<id>");
    }
    // A page at a time, so that a long conversation is never read whole.
    constexpr std::size_t kBatch = 200;
    // When firstUnreadPosition finds nothing, there is nothing to mark. Otherwise marking starts
    // at the later of from and the first unread event, so events before what the page shows stay
    // unread. For example, from 100:5 with the first unread at 90:2 starts at 100:5.
    if (std::optional<runtime::HistoryPosition> unread = runtime::firstUnreadPosition(contact)) {
        runtime::HistoryPosition position = std::max(*from, *unread);
        runtime::HistoryPage page = runtime::readPageFrom(contact, position, kBatch);
        // Each round marks up to 200 events, then moves position to the last event read. The loop
        // stops on an empty page or when moreAfter is false.
        while (!page.events.empty()) {
            markShownAsRead(page.events);
            if (!page.moreAfter)
                break;
            position = runtime::positionOf(page.events.back());
            page = runtime::readPageAfter(contact, position, kBatch);
        }
    }
    return doneResponse();
}

WebResponse accountStatusResponse(const WebRequest& request, WebActions& actions) {
    // The account list is fetched first, so a busy messenger answers 503 before the name or the
    // body is checked.
    std::optional<std::vector<AccountView>> accounts = actions.accounts();
    if (!accounts)
        return errorResponse(503, kBusy);
    auto name = request.pathParams.find("name");
    std::string module;
    // Names match in any letter case, and module keeps the account's own spelling for setOnline.
    // If several accounts match, the last one wins.
    for (const AccountView& account : *accounts) {
        if (name != request.pathParams.end() &&
            compareTextNoCase(account.module, name->second) == 0)
            module = account.module;
    }
    if (module.empty())
        return errorResponse(404, "no such account");
    std::optional<JsonNode> body = bodyObject(request);
    if (!body || (*body)["online"].type() != JsonType::Bool)
        return errorResponse(400, "the body is a JSON object {online: true or false}");
    // online was checked as Bool, so comparing its text with "true" gives the choice.
    return actionResponse(actions.setOnline(module, (*body)["online"].asText() == "true"));
}

}  // namespace app::web
