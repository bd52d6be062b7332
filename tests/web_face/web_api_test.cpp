// The JSON API of the browser face, request by request, on a profile of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/unread_counts.h"
#include "app/web/web_api.h"
#include "host/json.h"
#include "web_fixture.h"

namespace {

using app::web::WebRequest;
using app::web::WebResponse;

// Parses a response body as JSON; a body that does not parse counts as a non-fatal failure that
// prints the body, and the invalid node is still returned so the test can go on.
JsonNode bodyOf(const WebResponse& response) {
    JsonNode json = JsonNode::parse(response.body);
    EXPECT_TRUE(json.isValid()) << response.body;
    return json;
}

// Each test gets a fresh fixture object, so the host, its profile, the two contacts and the
// recorded actions start empty every time.
class WebApi : public ::testing::Test, protected web_test::WebFixture {
  protected:
    // Builds a GET for one contact's history; the handler reads the contact from the path
    // parameter as a decimal string, and the query defaults to no parameters.
    WebRequest historyOf(MCONTACT contact, std::map<std::string, std::string> query = {}) {
        WebRequest request;
        request.method = "GET";
        request.pathParams["contact"] = std::to_string(contact);
        request.query = std::move(query);
        return request;
    }
    // Lists the text of every event in the order the response gives them, which in history
    // responses is oldest first.
    std::vector<std::string> texts(const WebResponse& response) {
        std::vector<std::string> found;
        for (const JsonNode& event : bodyOf(response)["events"].children())
            found.push_back(event["text"].asText());
        return found;
    }
};

TEST_F(WebApi, HistoryPagesBackFromTheNewestGivingEveryEventOnce) {
    // Each message is one second newer than the one before, so m5 is the newest.
    for (int i = 1; i <= 5; ++i)
        receive(elliot, "m" + std::to_string(i), 1700000000 + i);
    // With count 2 and no cursor the handler returns the two newest events, m4 then m5, still
    // listed oldest first.
    WebResponse newest = app::web::historyResponse(historyOf(elliot, {{"count", "2"}}));
    ASSERT_EQ(newest.status, 200);
    EXPECT_EQ(texts(newest), (std::vector<std::string>{"m4", "m5"}));
    EXPECT_EQ(bodyOf(newest)["moreBefore"].asText(), "true");

    // The first child is the oldest event on the page; its position, sent back as before, asks
    // only for events older than it, so m4 is not repeated.
    std::string before = bodyOf(newest)["events"].children()[0]["position"].asText();
    WebResponse older =
        app::web::historyResponse(historyOf(elliot, {{"count", "2"}, {"before", before}}));
    EXPECT_EQ(texts(older), (std::vector<std::string>{"m2", "m3"}));
    before = bodyOf(older)["events"].children()[0]["position"].asText();
    WebResponse oldest =
        app::web::historyResponse(historyOf(elliot, {{"count", "2"}, {"before", before}}));
    // Only m1 is left, so the page is short and moreBefore turns false, which tells a client there
    // is nothing older to ask for.
    EXPECT_EQ(texts(oldest), (std::vector<std::string>{"m1"}));
    EXPECT_EQ(bodyOf(oldest)["moreBefore"].asText(), "false");
}

TEST_F(WebApi, HistoryRefusesWhatItCannotRead) {
    struct Case {
        std::string contact;
        std::map<std::string, std::string> query;
        int status;
    };
    // Unknown, non-numeric and negative contacts all give 404, not 400; count is accepted from 1
    // to 200 with nothing after the digits; before needs two non-negative numbers joined by a
    // colon, and a well-formed cursor is accepted although no event was received in this test.
    const std::vector<Case> cases = {
        {"999", {}, 404},
        {"abc", {}, 404},
        {"-1", {}, 404},
        {std::to_string(elliot), {{"count", "0"}}, 400},
        {std::to_string(elliot), {{"count", "201"}}, 400},
        {std::to_string(elliot), {{"count", "2x"}}, 400},
        {std::to_string(elliot), {{"before", "12"}}, 400},
        {std::to_string(elliot), {{"before", "a:1"}}, 400},
        {std::to_string(elliot), {{"before", "1:-1"}}, 400},
        {std::to_string(elliot), {{"before", "1700000000:1"}, {"count", "200"}}, 200},
    };
    for (const Case& c : cases) {
        WebRequest request = historyOf(0, c.query);
        // The contact is overwritten with the raw string so that values no MCONTACT could hold,
        // such as abc or -1, reach the handler.
        request.pathParams["contact"] = c.contact;
        WebResponse response = app::web::historyResponse(request);
        EXPECT_EQ(response.status, c.status) << c.contact << " " << response.body;
        // Every refusal, 400 or 404, carries a non-empty error text in its JSON body.
        if (c.status != 200) {
            EXPECT_FALSE(bodyOf(response)["error"].asText().empty());
        }
    }
}

TEST_F(WebApi, OutsideTextIsCarriedAsTextWithItsControlsCleaned) {
    // The markup comes back character for character as the event's text.
    receive(elliot, "<img src=x onerror=alert(1)>", 1700000001);
    // ESC and BEL are control characters; the test expects each to be replaced by the same
    // three-byte sequence rather than dropped, so the visible characters around them keep their
    // places.
    receive(elliot, "a\x1b]0;title\x07z", 1700000002);
    EXPECT_EQ(texts(app::web::historyResponse(historyOf(elliot))),
              (std::vector<std::string>{"<img src=x onerror=alert(1)>",
                                        "a\xEF\xBF\xBD]0;title\xEF\xBF\xBDz"}));
}

TEST_F(WebApi, ARoomMessageNamesItsAuthorAlone) {
    // The fixture already flags this contact as a chat room; the title only names it.
    writeSetting(room, web_test::kModule, "ChatRoomTitle", std::wstring(L"Weekend hike"));
    receive(room, "who brings the map?", 1700000001, "bruno7");
    JsonNode event = bodyOf(app::web::historyResponse(historyOf(room)))["events"].children()[0];
    // In a room the author field holds just the given name, and mine is false for a received
    // message.
    EXPECT_EQ(event["author"].asText(), "bruno7");
    EXPECT_EQ(event["mine"].asText(), "false");
    EXPECT_EQ(event["kind"].asText(), "message");
}

TEST_F(WebApi, SendHandsAGoodRequestToTheMessengerAndRefusesTheRest) {
    struct Case {
        std::string body;
        int status;
    };
    // Shared opening of the JSON object; each case that uses it closes it itself, so to + "}" is a
    // request with a contact and no text.
    const std::string to = "{\"contact\":" + std::to_string(elliot);
    // The cases fix the order of checks: the body must be a JSON object, then contact must be a
    // known contact given as a number (a quoted number gives 404), and only then must text be a
    // string holding more than whitespace; newlines inside it are kept.
    const std::vector<Case> cases = {
        {"not json", 400},
        {"[1,2]", 400},
        {"{\"text\":\"hi\"}", 404},
        {"{\"contact\":\"" + std::to_string(elliot) + "\",\"text\":\"hi\"}", 404},
        {"{\"contact\":9999,\"text\":\"hi\"}", 404},
        {to + "}", 400},
        {to + ",\"text\":5}", 400},
        {to + ",\"text\":\" \\n\\t\"}", 400},
        {to + ",\"text\":\"line one\\nline two\"}", 200},
    };
    for (const Case& c : cases) {
        WebResponse response = app::web::sendResponse(post(c.body), actions);
        EXPECT_EQ(response.status, c.status) << c.body << " " << response.body;
    }
    // Refused requests never reach the actions, so of the nine requests only the last one is
    // recorded.
    ASSERT_EQ(actions.sent.size(), 1u);
    EXPECT_EQ(actions.sent[0], std::make_pair(elliot, std::string("line one\nline two")));
}

TEST_F(WebApi, ARefusedOrBusySendSaysWhy) {
    const std::string body = "{\"contact\":" + std::to_string(elliot) + ",\"text\":\"hi\"}";
    // next is what the actions answer; a failure with a message that is not busy becomes 409, with
    // that message as the error.
    actions.next = {false, "the account is offline", false};
    WebResponse refused = app::web::sendResponse(post(body), actions);
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(bodyOf(refused)["error"].asText(), "the account is offline");
    // With the busy flag set the send gives 503, and so does stateResponse, because accounts()
    // then returns no list.
    actions.next = {false, "busy with a command at the terminal", true};
    EXPECT_EQ(app::web::sendResponse(post(body), actions).status, 503);
    EXPECT_EQ(app::web::stateResponse(actions).status, 503);
}

TEST_F(WebApi, ReadMarksWhatThePageShowsFromItsOldestEventOn) {
    receive(elliot, "m1", 1700000001);
    receive(elliot, "m2", 1700000002);
    receive(elliot, "m3", 1700000003);
    // Index 1 is m2, since events are listed oldest first.
    const std::string second = bodyOf(app::web::historyResponse(historyOf(elliot)))["events"]
                                   .children()[1]["position"]
                                   .asText();
    const std::string contact = "{\"contact\":" + std::to_string(elliot);
    // Marking from m2 marks m2 and m3 read, leaving m1 as the one unread event.
    EXPECT_EQ(app::web::readResponse(post(contact + ",\"from\":\"" + second + "\"}")).status, 200);
    EXPECT_EQ(app::unreadCount(elliot), 1u);
    // from must be a position string; a number is refused with 400.
    EXPECT_EQ(app::web::readResponse(post(contact + ",\"from\":7}")).status, 400);
    EXPECT_EQ(app::web::readResponse(post("{\"contact\":12345}")).status, 404);
    // Without from, every event of the contact is marked read, so the count drops to zero.
    EXPECT_EQ(app::web::readResponse(post(contact + "}")).status, 200);
    EXPECT_EQ(app::unreadCount(elliot), 0u);
}

TEST_F(WebApi, AccountStatusNamesAnAccountInAnyLetterCase) {
    auto statusOf = [&](const std::string& name, const std::string& body) {
        WebRequest request = post(body);
        request.pathParams["name"] = name;
        return app::web::accountStatusResponse(request, actions).status;
    };
    // Names match in any letter case, so q1 finds the account named Q1.
    EXPECT_EQ(statusOf("q1", "{\"online\":false}"), 200);
    EXPECT_EQ(statusOf("Q1", "{\"online\":true}"), 200);
    // An unknown name gives 404, and online must be present and a JSON boolean, otherwise 400.
    EXPECT_EQ(statusOf("Q2", "{\"online\":true}"), 404);
    EXPECT_EQ(statusOf("Q1", "{\"online\":\"yes\"}"), 400);
    EXPECT_EQ(statusOf("Q1", "{}"), 400);
    // Only the two accepted requests reach setOnline, and each records the account's own name
    // rather than the spelling used in the request.
    EXPECT_EQ(actions.statuses, (std::vector<std::pair<std::string, bool>>{
                                    {web_test::kModule, false}, {web_test::kModule, true}}));
}

TEST_F(WebApi, StateListsAccountsContactsAndRoomsWithUnreadAndLatestActivity) {
    writeSetting(room, web_test::kModule, "ChatRoomTitle", std::wstring(L"Weekend hike"));
    receive(elliot, "hello", 1700000005);
    receive(elliot, "there", 1700000009);
    JsonNode state = bodyOf(app::web::stateResponse(actions));
    ASSERT_EQ(state["accounts"].size(), 1u);
    EXPECT_EQ(state["accounts"].children()[0]["name"].asText(), web_test::kModule);
    EXPECT_EQ(state["accounts"].children()[0]["status"].asText(), "online");
    // The room is listed only under rooms, so contacts holds just the one contact, shown under its
    // Nick.
    ASSERT_EQ(state["contacts"].size(), 1u);
    JsonNode contact = state["contacts"].children()[0];
    EXPECT_EQ(contact["name"].asText(), "Elliot Reyes");
    // Both received messages are unread, and latest is the time of the newer one.
    EXPECT_EQ(contact["unread"].asInt(), 2);
    EXPECT_EQ(contact["latest"].asInt(), 1700000009);
    ASSERT_EQ(state["rooms"].size(), 1u);
    EXPECT_EQ(state["rooms"].children()[0]["title"].asText(), "Weekend hike");
    // A room with no events reports latest as 0.
    EXPECT_EQ(state["rooms"].children()[0]["latest"].asInt(), 0);
}

}  // namespace
