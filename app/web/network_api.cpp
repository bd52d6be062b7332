/*
 * Reads and stores the host's network settings through the same choose functions as the terminal
 * and answers both routes with the stored values as JSON.
 */
#include "app/web/network_api.h"

#include <string>

#include "app/core/json_values.h"
#include "app/core/network_choice.h"
#include "app/web/web_api.h"
#include "host/json.h"

namespace app::web {
namespace {

WebResponse networkJson() {
    JsonNode json = JsonNode::makeObject();
    put(json, "caBundle", storedCaBundle());
    put(json, "connectTo", storedConnectTo());
    WebResponse response;
    response.body = json.dump();
    return response;
}

}  // namespace

WebResponse networkResponse() {
    return networkJson();
}

WebResponse setNetworkResponse(const WebRequest& request) {
    JsonNode body = JsonNode::parse(request.body);
    if (!body.isValid() || body.type() != JsonType::Object)
        return errorResponse(400, "the body is a JSON object {caBundle?, connectTo?}");
    struct Field {
        const char* name;
        NetworkChoice (*choose)(std::string_view);
    };
    // caBundle is chosen before connectTo, so a refused connectTo returns after a given caBundle
    // has already been chosen.
    for (const Field& field :
         {Field{"caBundle", chooseCaBundle}, Field{"connectTo", chooseConnectTo}}) {
        const JsonNode given = body[field.name];
        if (given.isNull())
            continue;
        if (given.type() != JsonType::String)
            return errorResponse(400, std::string(field.name) + " is a string");
        // The page has no word for "forget" but an empty box.
        std::string text = given.asText();
        // An empty box becomes "-", the word for forgetting, so "" and "-" both clear the setting.
        const NetworkChoice choice = field.choose(text.empty() ? "-" : text);
        if (!choice.stored) {
            WebResponse refused = errorResponse(400, choice.problem);
            // The error body is parsed back so that the refused field's name can be added beside
            // the words.
            JsonNode json = JsonNode::parse(refused.body);
            put(json, "field", field.name);
            refused.body = json.dump();
            return refused;
        }
    }
    // Reads the settings back, so the answer shows what is stored now.
    return networkJson();
}

void addNetworkRoutes(runtime::web::LocalWebServer& server) {
    server.get("/api/network", [](const WebRequest&) { return networkResponse(); });
    server.post("/api/network",
                [](const WebRequest& request) { return setNetworkResponse(request); });
}

}  // namespace app::web
