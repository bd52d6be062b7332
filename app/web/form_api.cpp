/*
 * Serves the account and options pages, and adding and removing accounts, as JSON routes over
 * WebActions. The page handlers open the page with withAccountPage and work on the PageFormModel
 * inside the callback. They keep their JSON or answer in a local and return it only after
 * accessProblem has checked the PageAccess. An apply parses the edited boxes with typedValues,
 * then types all of them before it cancels or applies the form.
 */
#include "app/web/form_api.h"

#include "app/web/whole_number.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/display_text.h"
#include "app/core/json_values.h"
#include "app/core/page_form_json.h"
#include "app/web/web_api.h"
#include "host/json.h"
#include "host/utils.h"

namespace app::web {
namespace {

WebResponse jsonResponse(const JsonNode& json, int status = 200) {
    WebResponse response;
    response.status = status;
    response.body = json.dump();
    return response;
}

// An absent path parameter reads as an empty string, which then names no account and no page kind.
std::string param(const WebRequest& request, const char* name) {
    auto found = request.pathParams.find(name);
    return found == request.pathParams.end() ? std::string() : found->second;
}

// Only the exact words "account" and "options" map to a kind; anything else, an empty :kind
// included, gives nothing and the callers answer 404.
std::optional<AccountPageKind> pageKind(const WebRequest& request) {
    const std::string kind = param(request, "kind");
    if (kind == "account")
        return AccountPageKind::Account;
    if (kind == "options")
        return AccountPageKind::Options;
    return std::nullopt;
}

// The answer when the page could not be opened; nothing when it was.
std::optional<WebResponse> accessProblem(PageAccess access) {
    switch (access) {
        case PageAccess::Opened:
            return std::nullopt;
        case PageAccess::NoAccount:
            return errorResponse(404, "no such account");
        case PageAccess::NoPage:
            return errorResponse(404, "the account has no such page to show");
        case PageAccess::Busy:
            break;
    }
    // Busy, and any value the switch does not name, ends here as 503 so the page knows to try
    // again.
    return errorResponse(503, "the messenger is busy with a command at the terminal; try again");
}

// The page's JSON with the account and the kind it is of.
JsonNode pageJson(const PageFormModel& form, const WebRequest& request) {
    JsonNode json = pageFormJson(form);
    put(json, "account", displayText(param(request, "name")));
    put(json, "page", param(request, "kind"));
    return json;
}

std::optional<int> controlId(std::string_view digits) {
    return wholeNumber<int>(digits);
}

struct TypedValue {
    int id = 0;
    std::wstring text;
};

// The edited boxes of an apply's body; nothing when it is not {values: {id: text}}.
std::optional<std::vector<TypedValue>> typedValues(const WebRequest& request) {
    JsonNode body = JsonNode::parse(request.body);
    if (!body.isValid() || body.type() != JsonType::Object)
        return std::nullopt;
    const JsonNode values = body["values"];
    // A body without "values" is an apply with no edits, so the page's loaded values are applied
    // as they are; {"values": 3} instead gives nothing and a 400.
    if (values.isNull())
        return std::vector<TypedValue>{};
    if (values.type() != JsonType::Object)
        return std::nullopt;
    std::vector<TypedValue> typed;
    // Each key must read as a control id and each value must be a string, and one bad pair rejects
    // the whole body: {"values": {"1001": "abc"}} gives id 1001 with text abc, while a key "x" or
    // a value 5 gives nothing.
    for (const JsonNode& value : values.children()) {
        std::optional<int> id = controlId(value.name());
        if (!id || value.type() != JsonType::String)
            return std::nullopt;
        typed.push_back({*id, value.asWideText()});
    }
    return typed;
}

// Matches the name against the modules without regard to case and returns the module's own
// spelling; busy is set when the list could not be read, so callers must test it before taking
// nothing as "no such account".
std::optional<std::string> accountNamed(WebActions& actions, const std::string& name, bool& busy) {
    std::optional<std::vector<AccountView>> accounts = actions.accounts();
    busy = !accounts;
    if (accounts) {
        for (const AccountView& account : *accounts) {
            if (compareTextNoCase(account.module, name) == 0)
                return account.module;
        }
    }
    return std::nullopt;
}

}  // namespace

WebResponse accountPageResponse(const WebRequest& request, WebActions& actions) {
    std::optional<AccountPageKind> kind = pageKind(request);
    if (!kind)
        return errorResponse(404, "no such page: the pages are \"account\" and \"options\"");
    JsonNode json;
    PageAccess access =
        actions.withAccountPage(param(request, "name"), *kind,
                                [&](PageFormModel& form) { json = pageJson(form, request); });
    if (std::optional<WebResponse> problem = accessProblem(access))
        return *problem;
    return jsonResponse(json);
}

WebResponse applyAccountPageResponse(const WebRequest& request, WebActions& actions) {
    std::optional<AccountPageKind> kind = pageKind(request);
    if (!kind)
        return errorResponse(404, "no such page: the pages are \"account\" and \"options\"");
    std::optional<std::vector<TypedValue>> typed = typedValues(request);
    if (!typed)
        return errorResponse(400, "the body is a JSON object {values: {\"<box id>\": text}}");
    WebResponse answer;
    PageAccess access =
        actions.withAccountPage(param(request, "name"), *kind, [&](PageFormModel& form) {
            JsonNode refused = JsonNode::makeArray();
            // Every edited box is typed before anything is decided, so the 422 answer lists each
            // refused field with its reason, not only the first.
            for (const TypedValue& value : *typed) {
                const FieldInput result = form.setValue(value.id, value.text);
                if (result == FieldInput::Accepted)
                    continue;
                JsonNode field = JsonNode::makeObject();
                putNumber(field, "id", value.id);
                put(field, "error", refusalReason(result));
                refused.append(field);
            }
            if (refused.size() > 0) {
                form.cancel();  // all or nothing: the texts it took are not saved either
                JsonNode json = JsonNode::makeObject();
                put(json, "error", "not saved: a field refused its text");
                put(json, "fields", refused);
                answer = jsonResponse(json, 422);
                return;
            }
            if (form.apply() != FormApply::Applied) {
                answer = errorResponse(409,
                                       "the page refused the settings and saved nothing more; "
                                       "check the values and try again");
                return;
            }
            JsonNode json = JsonNode::makeObject();
            putBool(json, "applied", true);
            put(json, "page", pageJson(form, request));
            answer = jsonResponse(json);
        });
    // Checked after the callback, so a page that could not be opened answers 404 or 503 instead of
    // the empty answer.
    if (std::optional<WebResponse> problem = accessProblem(access))
        return *problem;
    return answer;
}

WebResponse addAccountResponse(const WebRequest& request, WebActions& actions) {
    JsonNode body = JsonNode::parse(request.body);
    if (!body.isValid() || body.type() != JsonType::Object ||
        body["name"].type() != JsonType::String)
        return errorResponse(400, "the body is a JSON object {name, displayName?}");
    const JsonNode displayName = body["displayName"];
    // An absent or null displayName sends an empty string to addAccount; any other non-string is
    // refused.
    if (!displayName.isNull() && displayName.type() != JsonType::String)
        return errorResponse(400, "displayName is a string");
    const std::string name = body["name"].asText();
    const ActionResult result =
        actions.addAccount(name, displayName.isNull() ? std::string() : displayName.asText());
    if (!result.done)
        return errorResponse(result.busy ? 503 : 400, result.problem);
    JsonNode json = JsonNode::makeObject();
    put(json, "name", displayText(name));
    return jsonResponse(json);
}

WebResponse removeAccountResponse(const WebRequest& request, WebActions& actions) {
    bool busy = false;
    // The name is resolved to the stored module first, so removeAccount gets that module's exact
    // spelling even when the path's spelling differs in case.
    std::optional<std::string> module = accountNamed(actions, param(request, "name"), busy);
    if (busy)
        return accessProblem(PageAccess::Busy).value();
    if (!module)
        return errorResponse(404, "no such account");
    const ActionResult result = actions.removeAccount(*module);
    if (!result.done)
        return errorResponse(result.busy ? 503 : 404, result.problem);
    JsonNode json = JsonNode::makeObject();
    putBool(json, "removed", true);
    return jsonResponse(json);
}

void addFormRoutes(runtime::web::LocalWebServer& server, WebActions& actions) {
    // Each route keeps actions by reference, so actions must outlive the server's use of these
    // routes.
    server.get("/api/accounts/:name/page/:kind", [&actions](const WebRequest& request) {
        return accountPageResponse(request, actions);
    });
    server.post("/api/accounts/:name/page/:kind/apply", [&actions](const WebRequest& request) {
        return applyAccountPageResponse(request, actions);
    });
    server.post("/api/accounts", [&actions](const WebRequest& request) {
        return addAccountResponse(request, actions);
    });
    server.post("/api/accounts/:name/remove", [&actions](const WebRequest& request) {
        return removeAccountResponse(request, actions);
    });
}

}  // namespace app::web
