// The outbox, the search and the questions of the browser face, request by
// request: what the page reads is the terminal's data as JSON, a refusal
// comes with words, and outside text stays data.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/web/outbox_api.h"
#include "app/web/question_api.h"
#include "app/web/search_api.h"
#include "host/json.h"
#include "web_fixture.h"

namespace {

using runtime::web::WebRequest;
using runtime::web::WebResponse;

// Same helper as in the form tests: it flags a body that is not JSON and hands back the node
// anyway.
JsonNode bodyOf(const WebResponse& response) {
    JsonNode json = JsonNode::parse(response.body);
    EXPECT_TRUE(json.isValid()) << response.body;
    return json;
}

// The method again follows the body: empty gives GET, anything else POST. The resend and discard
// calls pass "{}" so that they are POSTs.
WebRequest withParams(std::map<std::string, std::string> params, std::string body = {}) {
    WebRequest request;
    request.method = body.empty() ? "GET" : "POST";
    request.pathParams = std::move(params);
    request.body = std::move(body);
    return request;
}

class OutboxApi : public ::testing::Test, protected web_test::WebFixture {};

TEST_F(OutboxApi, ListsWhatWaitsWithItsOutsideTextCleaned) {
    // The first entry carries outside text meant to be cleaned: a terminal escape in its text, and
    // quotes plus a CR/LF in its reason.
    app::OutboxEntry text;
    text.number = 1;
    text.module = web_test::kModule;
    text.contact = elliot;
    text.text = "see you\x1b[2J";
    text.time = 1700000000;
    text.reason = "the service said \"no\"\r\n";
    text.unanswered = true;
    app::OutboxEntry photo = text;
    photo.number = 2;
    photo.text = "the lake";
    photo.reason = "timed out";
    photo.unanswered = false;
    photo.photo = "/home/me/.local/share/veltrana/outbox-photos/lake.jpg";
    photo.sending = true;
    // Each tuple is the entry, the name shown for it, and a flag. The flag comes back as
    // waitsForRound (false for the first entry, true for the second).
    actions.waiting = {{text, "Elliot Reyes", false}, {photo, "Elliot Reyes", true}};

    WebResponse response = app::web::outboxResponse(actions);
    ASSERT_EQ(response.status, 200);
    const std::vector<JsonNode> entries = bodyOf(response)["entries"].children();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["number"].asInt(), 1);
    EXPECT_EQ(entries[0]["to"].asText(), "Elliot Reyes");
    EXPECT_EQ(entries[0]["contact"].asInt(), static_cast<int>(elliot));
    EXPECT_EQ(entries[0]["kind"].asText(), "message");
    // The escape byte is not passed through as it was; the characters after it stay as plain text.
    EXPECT_EQ(entries[0]["text"].asText(), "see you\xEF\xBF\xBD[2J");
    // Only the carriage return is checked; the quotes in the reason may stay.
    EXPECT_EQ(entries[0]["reason"].asText().find('\r'), std::string::npos);
    EXPECT_EQ(entries[0]["unanswered"].asText(), "true");
    EXPECT_EQ(entries[0]["time"].asInt(), 1700000000);
    EXPECT_EQ(entries[1]["kind"].asText(), "photo");
    // The file's name alone: the profile's folders are nothing for the page.
    EXPECT_EQ(entries[1]["photo"].asText(), "lake.jpg");
    EXPECT_EQ(entries[1]["sending"].asText(), "true");
    EXPECT_EQ(entries[1]["waitsForRound"].asText(), "true");

    // The busy flag turns the whole listing into 503.
    actions.next.busy = true;
    EXPECT_EQ(app::web::outboxResponse(actions).status, 503);
}

// Resend and discard name an entry alike: by a whole number the outbox holds.
TEST_F(OutboxApi, ResendAndDiscardTakeAnEntryOfTheOutboxAndRefuseTheRestWithWords) {
    app::OutboxEntry entry;
    entry.number = 3;
    entry.module = web_test::kModule;
    entry.contact = elliot;
    entry.text = "again";
    actions.waiting = {{entry, "", false}};
    using Route = WebResponse (*)(const WebRequest&, app::web::WebActions&);
    struct Action {
        Route route;
        std::vector<int> web_test::RecordingActions::*asked;
        std::string refusal;  // the messenger's own words when it keeps the entry
    };
    const std::vector<Action> routes = {
        {&app::web::resendResponse, &web_test::RecordingActions::resent,
         "outbox #3: [Q1] is offline; it stays in the outbox"},
        {&app::web::discardResponse, &web_test::RecordingActions::discarded,
         "outbox #3 is being sent now; what becomes of it is told when it is known"},
    };
    struct Case {
        std::string number;
        int status;
    };
    for (const Action& action : routes) {
        // Each route starts from a successful scripted answer.
        actions.next = {true, {}, false};
        // Only "3" names an entry. A number not in the outbox, zero, a negative, trailing letters
        // and a value too large for an int are all 404 rather than 400. Each refusal must carry an
        // error text.
        for (const Case& c : std::vector<Case>{{"4", 404},
                                               {"0", 404},
                                               {"-3", 404},
                                               {"3x", 404},
                                               {"99999999999", 404},
                                               {"3", 200}}) {
            WebResponse response = action.route(withParams({{"number", c.number}}, "{}"), actions);
            EXPECT_EQ(response.status, c.status) << c.number << " " << response.body;
            if (c.status != 200) {
                EXPECT_FALSE(bodyOf(response)["error"].asText().empty()) << c.number;
            }
        }
        // Of all the numbers tried, only the one accepted entry reached the messenger.
        EXPECT_EQ(actions.*action.asked, std::vector<int>{3});
        EXPECT_EQ(
            bodyOf(action.route(withParams({{"number", "4"}}, "{}"), actions))["error"].asText(),
            "no message 4 in the outbox");

        // The messenger's own refusal comes as it said it.
        actions.next = {false, action.refusal, false};
        // A refusal the messenger scripts is 409, and its words come back unchanged.
        WebResponse refused = action.route(withParams({{"number", "3"}}, "{}"), actions);
        EXPECT_EQ(refused.status, 409);
        EXPECT_EQ(bodyOf(refused)["error"].asText(), action.refusal);
        // Busy at the terminal: try again.
        actions.next = {false, "busy", true};
        EXPECT_EQ(action.route(withParams({{"number", "3"}}, "{}"), actions).status, 503);
    }
    // By the end each route has reached its own action for entry 3 twice, and the other route's
    // list never grows from it.
    EXPECT_EQ(actions.resent, (std::vector<int>{3, 3}));
    EXPECT_EQ(actions.discarded, (std::vector<int>{3, 3}))
        << "a route never asks for the other's action";
}

class SearchApi : public ::testing::Test, protected web_test::WebFixture {
  protected:
    // Search reads only the query map; no path parameters are set.
    static WebRequest search(std::map<std::string, std::string> query) {
        WebRequest request;
        request.method = "GET";
        request.query = std::move(query);
        return request;
    }
    // Keeps the order of the results array, so the comparisons below check ordering as well as
    // membership.
    static std::vector<MEVENT> events(const WebResponse& response) {
        std::vector<MEVENT> ids;
        for (const JsonNode& found : bodyOf(response)["results"].children())
            ids.push_back(static_cast<MEVENT>(found["event"].asInt()));
        return ids;
    }
};

TEST_F(SearchApi, ResultsComeNewestFirstWithTheirMatchesAsPiecesOfData) {
    // The accented stored text is found by the unaccented query "cafe". The snippet marks the
    // stored form, not the query's.
    receive(elliot, "<img src=x onerror=alert(1)> at the caf\xC3\xA9 at noon", 1700000001);
    WebResponse response = app::web::searchResponse(search({{"q", "cafe"}}));
    ASSERT_EQ(response.status, 200) << response.body;
    const std::vector<JsonNode> results = bodyOf(response)["results"].children();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["contact"].asInt(), static_cast<int>(elliot));
    EXPECT_EQ(results[0]["conversation"].asText(), "Elliot Reyes");
    EXPECT_EQ(results[0]["author"].asText(), "Elliot Reyes");
    EXPECT_EQ(results[0]["time"].asInt(), 1700000001);
    EXPECT_EQ(results[0]["mine"].asText(), "false");
    std::string marked;
    // Rebuilds the snippet with brackets around match pieces. Any markup in the message stays
    // inside a plain text piece.
    for (const JsonNode& piece : results[0]["snippet"].children()) {
        const std::string text = piece["text"].asText();
        marked += piece["match"].asText() == "true" ? "[" + text + "]" : text;
    }
    // The markup is a piece of text like any other; only the match is marked.
    EXPECT_EQ(marked, "<img src=x onerror=alert(1)> at the [caf\xC3\xA9] at noon");
}

TEST_F(SearchApi, PagesGoOnBeforeTheLastResultAndFiltersNarrow) {
    std::vector<MEVENT> ids;
    for (int i = 1; i <= 3; ++i)
        ids.push_back(receive(elliot, "picnic " + std::to_string(i), 1700000000 + i));
    const MEVENT inRoom = receive(room, "picnic in the room", 1700000010, "bruno7");

    // The room message (time ...10) is newest, so a page of 2 holds it and the third picnic. more
    // says older results exist.
    WebResponse first = app::web::searchResponse(search({{"q", "picnic"}, {"count", "2"}}));
    EXPECT_EQ(events(first), (std::vector<MEVENT>{inRoom, ids[2]}));
    EXPECT_EQ(bodyOf(first)["more"].asText(), "true");
    WebResponse second = app::web::searchResponse(
        search({{"q", "picnic"}, {"count", "2"}, {"before", std::to_string(ids[2])}}));
    EXPECT_EQ(events(second), (std::vector<MEVENT>{ids[1], ids[0]}));
    EXPECT_EQ(bodyOf(second)["more"].asText(), "false");

    // "in" narrows to one conversation. "from" takes a room member's name or a contact id. "me"
    // finds nothing here because every message was received.
    EXPECT_EQ(
        events(app::web::searchResponse(search({{"q", "picnic"}, {"in", std::to_string(room)}}))),
        std::vector<MEVENT>{inRoom});
    EXPECT_EQ(events(app::web::searchResponse(
                  search({{"q", "picnic"}, {"in", std::to_string(room)}, {"from", "bruno7"}}))),
              std::vector<MEVENT>{inRoom});
    EXPECT_EQ(events(app::web::searchResponse(
                  search({{"q", "picnic"}, {"from", std::to_string(elliot)}}))),
              (std::vector<MEVENT>{ids[2], ids[1], ids[0]}));
    EXPECT_TRUE(
        events(app::web::searchResponse(search({{"q", "picnic"}, {"from", "me"}}))).empty());
}

TEST_F(SearchApi, ARefusedQueryGetsTheStoresWordsAndABadRequestItsOwn) {
    receive(elliot, "picnic", 1700000001);
    WebResponse refused = app::web::searchResponse(search({{"q", "\"unclosed"}}));
    EXPECT_EQ(refused.status, 400);
    const std::string words = bodyOf(refused)["error"].asText();
    EXPECT_FALSE(words.empty());
    // The same words the terminal's search prints.
    EXPECT_EQ(words, app::findMessages({"\"unclosed", std::nullopt, std::nullopt}, 0, 1).error);

    struct Case {
        std::map<std::string, std::string> query;
        int status;
    };
    // A missing or blank q is 400. An unknown or non-numeric conversation is 404. An unknown
    // sender, or a room id given as sender, is 400. A negative before is 400, and counts of 0 and
    // 101 are refused. A valid filter with no results is still 200.
    const std::vector<Case> cases = {
        {{}, 400},
        {{{"q", " \t"}}, 400},
        {{{"q", "picnic"}, {"in", "999"}}, 404},
        {{{"q", "picnic"}, {"in", "x"}}, 404},
        {{{"q", "picnic"}, {"from", "nobody"}}, 400},
        {{{"q", "picnic"}, {"from", std::to_string(room)}}, 400},
        {{{"q", "picnic"}, {"before", "-1"}}, 400},
        {{{"q", "picnic"}, {"count", "0"}}, 400},
        {{{"q", "picnic"}, {"count", "101"}}, 400},
        {{{"q", "picnic"}, {"in", std::to_string(elliot)}, {"from", "me"}}, 200},
    };
    for (const Case& c : cases) {
        WebResponse response = app::web::searchResponse(search(c.query));
        EXPECT_EQ(response.status, c.status) << response.body;
        // Every refusal, 400 or 404, carries words.
        if (c.status != 200) {
            EXPECT_FALSE(bodyOf(response)["error"].asText().empty());
        }
    }
}

TEST_F(SearchApi, AMatchOpensInItsConversationWithThePagesOnEitherSide) {
    std::vector<MEVENT> ids;
    for (int i = 1; i <= 9; ++i)
        ids.push_back(receive(elliot, "m" + std::to_string(i), 1700000000 + i));
    const MEVENT elsewhere = receive(room, "m in the room", 1700000020, "bruno7");

    // With the default count; only the status is checked. The page of three follows below.
    WebResponse around = app::web::historyAroundResponse(
        withParams({{"contact", std::to_string(elliot)}, {"event", std::to_string(ids[4])}}));
    ASSERT_EQ(around.status, 200) << around.body;
    // count is read from the query; a page of 3 about the fifth.
    WebRequest small =
        withParams({{"contact", std::to_string(elliot)}, {"event", std::to_string(ids[4])}});
    small.query["count"] = "3";
    JsonNode page = bodyOf(app::web::historyAroundResponse(small));
    std::vector<std::string> texts;
    for (const JsonNode& event : page["events"].children())
        texts.push_back(event["text"].asText());
    // A page of 3 around the fifth event holds it with one on each side: m4, m5, m6.
    EXPECT_EQ(texts, (std::vector<std::string>{"m4", "m5", "m6"}));
    EXPECT_EQ(page["match"].asInt(), static_cast<int>(ids[4]));
    EXPECT_EQ(page["moreBefore"].asText(), "true");
    EXPECT_EQ(page["moreAfter"].asText(), "true");

    // Reading on towards the newest from the page's last event.
    WebRequest after =
        withParams({{"contact", std::to_string(elliot)},
                    {"position", page["events"].children()[2]["position"].asText()}});
    JsonNode newer = bodyOf(app::web::historyAfterResponse(after));
    ASSERT_EQ(newer["events"].children().size(), 3u);
    EXPECT_EQ(newer["events"].children()[0]["text"].asText(), "m7");
    EXPECT_EQ(newer["moreAfter"].asText(), "false");

    // Another conversation's event, or none, is not found here.
    for (const std::string& event :
         {std::to_string(elsewhere), std::string("0"), std::string("x")}) {
        WebResponse missing = app::web::historyAroundResponse(
            withParams({{"contact", std::to_string(elliot)}, {"event", event}}));
        EXPECT_EQ(missing.status, 404) << event;
    }
    // A position of "12" is refused as a bad request, 400, not as not found.
    EXPECT_EQ(app::web::historyAfterResponse(
                  withParams({{"contact", std::to_string(elliot)}, {"position", "12"}}))
                  .status,
              400);
}

class QuestionApiTest : public ::testing::Test, protected web_test::WebFixture {
  protected:
    // ask blocks until the question is answered or given its default, so it runs on its own
    // thread. The future carries the answer back.
    std::future<bool> ask(std::string text) {
        return std::async(std::launch::async, [this, text = std::move(text)] {
            return actions.questionHub.ask(text, false);
        });
    }
    // Waits on the state: the question is open once the face could see it.
    int waitForOpen(std::size_t count) {
        std::vector<app::QuestionAsked> open;
        while ((open = actions.questionHub.open()).size() < count)
            std::this_thread::yield();
        return open.back().id;
    }
    static std::string answer(bool yes) {
        return std::string("{\"answer\":") + (yes ? "true" : "false") + "}";
    }
};

TEST_F(QuestionApiTest, ThePageIsAFaceThatReadsAndAnswersTheOpenQuestionsOnce) {
    // No face: a question gets its default at once.
    EXPECT_FALSE(actions.questionHub.ask("[Q1] open the page?", false));
    // From here the hub has a face, so the ask below waits for an answer instead of taking the
    // default.
    app::web::QuestionApi api(actions.questionHub);
    std::future<bool> asked = ask("[Q1] open the page?");
    const int id = waitForOpen(1);

    const std::vector<JsonNode> open = bodyOf(api.openResponse())["questions"].children();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]["id"].asInt(), id);
    EXPECT_EQ(open[0]["text"].asText(), "[Q1] open the page?");
    EXPECT_EQ(open[0]["defaultAnswer"].asText(), "false");

    // A body without a boolean answer, or not JSON at all, is 400. An id that is not a number is
    // 404.
    for (const std::string& bad :
         {std::string("{}"), std::string("{\"answer\":1}"), std::string("yes")}) {
        EXPECT_EQ(api.answerResponse(withParams({{"id", std::to_string(id)}}, bad)).status, 400)
            << bad;
    }
    EXPECT_EQ(api.answerResponse(withParams({{"id", "x"}}, answer(true))).status, 404);
    EXPECT_EQ(api.answerResponse(withParams({{"id", std::to_string(id)}}, answer(true))).status,
              200);
    // The asking thread receives the page's true, not the default.
    EXPECT_TRUE(asked.get());
    // Twice: the second is refused, with words.
    WebResponse again = api.answerResponse(withParams({{"id", std::to_string(id)}}, answer(false)));
    // The question was closed by the first answer, so a second answer is a conflict.
    EXPECT_EQ(again.status, 409);
    EXPECT_FALSE(bodyOf(again)["error"].asText().empty());
    EXPECT_TRUE(bodyOf(api.openResponse())["questions"].children().empty());
}

TEST_F(QuestionApiTest, AQuestionOpenWhenTheFaceEndsGetsItsDefault) {
    // Held in a unique_ptr so the face can be ended while the question is still open.
    auto api = std::make_unique<app::web::QuestionApi>(actions.questionHub);
    std::future<bool> asked = ask("open x.jpg in the image viewer?");
    waitForOpen(1);
    api.reset();
    // Ending the face released the waiting ask with its default, false.
    EXPECT_FALSE(asked.get());
}

}  // namespace
