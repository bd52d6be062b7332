/*
 * Shows the outbox as JSON and lets a page resend or discard one entry by its number.
 * outboxResponse turns each OutboxView from WebActions into JSON with outboxEntryJson. onEntry
 * checks the path's number against a fresh read of the outbox before calling the chosen WebActions
 * member, so resend and discard share every refusal.
 */
#include "app/web/outbox_api.h"

#include "app/web/whole_number.h"

#include <algorithm>
#include <filesystem>

#include "app/core/display_text.h"
#include "app/core/json_values.h"
#include "app/web/web_api.h"

namespace app::web {
namespace {

// Sent with 503 whenever WebActions gives nothing because the messenger is busy.
constexpr std::string_view kBusy =
    "the messenger is busy with a command at the terminal; try again";

}  // namespace

JsonNode outboxEntryJson(const OutboxView& view) {
    const OutboxEntry& entry = view.entry;
    JsonNode json = JsonNode::makeObject();
    putNumber(json, "number", entry.number);
    // Read back from the outbox's file: the account's name too is cleaned.
    put(json, "account", displayText(entry.module));
    putNumber(json, "contact", entry.contact);
    put(json, "to", displayText(view.to));
    putNumber(json, "time", entry.time);
    put(json, "kind", entry.isPhoto() ? "photo" : "message");
    put(json, "text", displayMessage(entry.text));
    // The name alone: where the profile keeps it is nothing for the page.
    put(json, "photo",
        entry.isPhoto() ? displayText(std::filesystem::path(entry.photo).filename().string())
                        : std::string());
    put(json, "reason", displayText(entry.reason));
    putBool(json, "unanswered", entry.unanswered);
    putBool(json, "sending", entry.sending);
    putBool(json, "waitsForRound", view.waitsForRound);
    return json;
}

runtime::web::WebResponse outboxResponse(WebActions& actions) {
    std::optional<std::vector<OutboxView>> views = actions.outbox();
    // No list means the messenger is busy, not that the outbox is empty; an empty outbox gives
    // {entries: []}.
    if (!views)
        return errorResponse(503, kBusy);
    JsonNode entries = JsonNode::makeArray();
    for (const OutboxView& view : *views)
        entries.append(outboxEntryJson(view));
    JsonNode json = JsonNode::makeObject();
    put(json, "entries", entries);
    runtime::web::WebResponse response;
    response.body = json.dump();
    return response;
}

namespace {

// What a route does with the entry its ":number" names, once the outbox is
// known to hold it: 404 with words for any other number.
runtime::web::WebResponse onEntry(const runtime::web::WebRequest& request, WebActions& actions,
                                  ActionResult (WebActions::*act)(int)) {
    auto given = request.pathParams.find("number");
    const std::string_view digits =
        given == request.pathParams.end() ? std::string_view() : given->second;
    // A missing :number is read as empty, and whatever positiveNumber does not accept answers 404
    // before the outbox is read.
    const std::optional<int> parsed = positiveNumber<int>(digits);
    if (!parsed)
        return errorResponse(404, "no such message in the outbox: the number is a whole number");
    const int number = *parsed;
    std::optional<std::vector<OutboxView>> views = actions.outbox();
    if (!views)
        return errorResponse(503, kBusy);
    // Checking the held numbers first lets an unknown number answer 404 rather than a refusal from
    // the action: with entries 3 and 5, number 4 gets "no message 4 in the outbox".
    const bool held = std::any_of(views->begin(), views->end(), [&](const OutboxView& view) {
        return view.entry.number == number;
    });
    if (!held)
        return errorResponse(404, "no message " + std::to_string(number) + " in the outbox");
    // act is resend or discard, called through the member pointer on the same actions.
    const ActionResult result = (actions.*act)(number);
    if (!result.done)
        return errorResponse(result.busy ? 503 : 409, result.problem);
    JsonNode json = JsonNode::makeObject();
    putBool(json, "ok", true);
    runtime::web::WebResponse response;
    response.body = json.dump();
    return response;
}

}  // namespace

runtime::web::WebResponse resendResponse(const runtime::web::WebRequest& request,
                                         WebActions& actions) {
    return onEntry(request, actions, &WebActions::resend);
}

runtime::web::WebResponse discardResponse(const runtime::web::WebRequest& request,
                                          WebActions& actions) {
    return onEntry(request, actions, &WebActions::discard);
}

void routeOutbox(runtime::web::LocalWebServer& server, WebActions& actions) {
    server.get("/api/outbox",
               [&actions](const runtime::web::WebRequest&) { return outboxResponse(actions); });
    server.post("/api/outbox/:number/resend", [&actions](const runtime::web::WebRequest& request) {
        return resendResponse(request, actions);
    });
    server.post("/api/outbox/:number/discard", [&actions](const runtime::web::WebRequest& request) {
        return discardResponse(request, actions);
    });
}

}  // namespace app::web
