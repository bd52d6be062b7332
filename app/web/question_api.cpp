/*
 * Serves the messenger's open questions to the page and takes the page's yes-or-no answers. The
 * constructor joins the Questions as a face, kept in face_ for as long as the QuestionApi lives.
 * openResponse turns each open question into JSON through questionJson. answerResponse checks the
 * path id and the body before handing the answer to Questions::answer. route binds both handlers
 * with `this` captured, so the object must outlive the server's use of those routes.
 */
#include "app/web/question_api.h"

#include "app/web/whole_number.h"

#include "app/core/json_values.h"
#include "app/web/web_api.h"

namespace app::web {

// Every question goes out with kind "yesNo", whatever its text.
JsonNode questionJson(const QuestionAsked& question) {
    JsonNode json = JsonNode::makeObject();
    putNumber(json, "id", question.id);
    put(json, "text", question.text);  // cleaned by the core
    put(json, "kind", "yesNo");
    putBool(json, "defaultAnswer", question.defaultAnswer);
    return json;
}

// The face is joined here, from the reference passed in, and ends only when face_ is destroyed
// with this object.
QuestionApi::QuestionApi(Questions& questions)
    : questions_(questions), face_(questions.joinAsFace()) {}

runtime::web::WebResponse QuestionApi::openResponse() const {
    JsonNode list = JsonNode::makeArray();
    for (const QuestionAsked& question : questions_.open())
        list.append(questionJson(question));
    JsonNode json = JsonNode::makeObject();
    put(json, "questions", list);
    runtime::web::WebResponse response;
    response.body = json.dump();
    return response;
}

runtime::web::WebResponse QuestionApi::answerResponse(const runtime::web::WebRequest& request) {
    auto given = request.pathParams.find("id");
    const std::string_view digits =
        given == request.pathParams.end() ? std::string_view() : given->second;
    // A missing id reaches positiveNumber as an empty view. Any id it does not accept answers 404,
    // as if there were no such question, not 400.
    const std::optional<int> parsed = positiveNumber<int>(digits);
    if (!parsed)
        return errorResponse(404, "no such question");
    const int id = *parsed;
    JsonNode body = JsonNode::parse(request.body);
    if (!body.isValid() || body.type() != JsonType::Object ||
        body["answer"].type() != JsonType::Bool)
        return errorResponse(400, "the body is a JSON object {answer: true or false}");
    // The type was checked as Bool above, so comparing asText with "true" gives the answer. A
    // false return from answer means the id is not open now, which is reported as 409.
    if (!questions_.answer(id, body["answer"].asText() == "true"))
        return errorResponse(409, "this question is no longer asked: it was answered already");
    JsonNode json = JsonNode::makeObject();
    putBool(json, "ok", true);
    runtime::web::WebResponse response;
    response.body = json.dump();
    return response;
}

// Both lambdas hold `this`, so routing must not happen on a QuestionApi that is destroyed before
// the server stops serving.
void QuestionApi::route(runtime::web::LocalWebServer& server) {
    server.get("/api/questions",
               [this](const runtime::web::WebRequest&) { return openResponse(); });
    server.post("/api/questions/:id", [this](const runtime::web::WebRequest& request) {
        return answerResponse(request);
    });
}

}  // namespace app::web
