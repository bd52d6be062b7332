// The messenger's questions in the page (questions.h): while the browser
// face runs it is one of the faces the questions wait for, so that with the
// browser face alone a question is answered in the page, not given its
// default. The page learns of them as events ("question",
// "questionWithdrawn") and reads the open ones when it (re)connects:
//   GET  /api/questions              {questions: [{id, text, kind, defaultAnswer}]}
//   POST /api/questions/:id {answer: true or false}
// An answer to a question no longer open (answered at the terminal, or
// twice) gets 409 with words.
//
// Thread safety: any thread.
#pragma once

#include "app/core/questions.h"
#include "host/json.h"
#include "runtime/web/local_web_server.h"

namespace app::web {

JsonNode questionJson(const QuestionAsked& question);

class QuestionApi {
  public:
    // Joins the questions as a face until destroyed.
    explicit QuestionApi(Questions& questions);
    QuestionApi(const QuestionApi&) = delete;
    QuestionApi& operator=(const QuestionApi&) = delete;

    runtime::web::WebResponse openResponse() const;
    runtime::web::WebResponse answerResponse(const runtime::web::WebRequest& request);

    void route(runtime::web::LocalWebServer& server);

  private:
    Questions& questions_;
    Questions::Face face_;
};

}  // namespace app::web
