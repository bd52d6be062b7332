// A profile with an account's contacts and a room, and actions that record
// what the face asked for.
#pragma once

#include <string>
#include <vector>

#include "app/core/core_events.h"
#include "app/core/questions.h"
#include "app/web/web_actions.h"
#include "host/contacts.h"
#include "host/history.h"
#include "host/settings.h"
#include "runtime/testing/test_host.h"
#include "runtime/web/local_web_server.h"

namespace web_test {

// Module name of the only account; the state lists the account under this name, and setOnline is
// called with it.
inline constexpr const char* kModule = "Q1";

// Records what the web face asks for and answers every action with next, so a test steers the
// outcome by setting next before the call.
class RecordingActions : public app::web::WebActions {
  public:
    // A busy result withholds the account list, which stateResponse turns into 503; otherwise
    // there is one account, online.
    std::optional<std::vector<app::web::AccountView>> accounts() override {
        if (next.busy)
            return std::nullopt;
        return std::vector<app::web::AccountView>{{kModule, "Quorvel demo", kStatusOnline}};
    }
    app::web::ActionResult send(MCONTACT contact, const std::string& text) override {
        // The call is recorded before next is returned, so refused and busy sends are recorded
        // too.
        sent.push_back({contact, text});
        return next;
    }
    app::web::ActionResult setOnline(const std::string& module, bool online) override {
        statuses.push_back({module, online});
        return next;
    }

    // The account pages and accounts: none here (form_api_test.cpp has them).
    app::web::PageAccess withAccountPage(const std::string&, app::web::AccountPageKind,
                                         const std::function<void(app::PageFormModel&)>&) override {
        // No account pages exist here, so the callback is never run.
        return app::web::PageAccess::NoAccount;
    }
    app::web::ActionResult addAccount(const std::string&, const std::string&) override {
        return next;
    }
    app::web::ActionResult removeAccount(const std::string&) override { return next; }
    std::optional<std::vector<app::web::OutboxView>> outbox() override {
        if (next.busy)
            return std::nullopt;
        return waiting;
    }
    app::web::ActionResult resend(int number) override {
        resent.push_back(number);
        return next;
    }
    app::web::ActionResult discard(int number) override {
        discarded.push_back(number);
        return next;
    }
    app::Questions& questions() override { return questionHub; }

    // Success, no message, not busy: the outcome every action gives until a test overwrites it.
    app::web::ActionResult next{true, {}, false};
    std::vector<app::web::OutboxView> waiting;  // what outbox() gives
    std::vector<int> resent;
    std::vector<int> discarded;
    app::CoreEvents events;
    // Built from events, so it must stay declared after events in order to be initialized after
    // it.
    app::Questions questionHub{events};
    std::vector<std::pair<MCONTACT, std::string>> sent;
    std::vector<std::pair<std::string, bool>> statuses;
};

class WebFixture {
  protected:
    // The Nick is the name the state lists for elliot, and the ChatRoom flag makes room a chat
    // room rather than a contact; both contacts already exist when this body runs.
    WebFixture() {
        writeSetting(elliot, kModule, "Nick", std::wstring(L"Elliot Reyes"));
        writeSetting(room, kModule, "ChatRoom", uint8_t{1});
    }

    // A message from the contact (or, in a room, from `author`), stored as
    // an account stores it.
    MEVENT receive(MCONTACT contact, const std::string& text, uint32_t time,
                   const std::string& author = {}) {
        // Each call takes a new server id (s1, s2 and so on), so no two received messages share
        // one.
        ReceiveRequest request{contact,
                               std::string(kRecvMessageService),
                               {time, 0, text, "s" + std::to_string(++serverIds_), author},
                               std::nullopt};
        return passToReceiveChain(0, request);
    }

    // A POST with only a body; tests add path parameters themselves where a handler needs them.
    static runtime::web::WebRequest post(std::string body) {
        runtime::web::WebRequest request;
        request.method = "POST";
        request.body = std::move(body);
        return request;
    }

    // Declared before the two contacts, so the host already exists when addContact runs in their
    // initializers.
    runtime::testing::TestHost host;
    MCONTACT elliot = addContact(kModule, false);
    MCONTACT room = addContact(kModule, false);
    RecordingActions actions;

  private:
    int serverIds_ = 0;
};

}  // namespace web_test
