// The browser face beside the terminal: 'web' starts it, 'web stop' ends it,
// and what its page asks for runs through the terminal's own paths.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/commands/messenger.h"
#include "app/core/contact_directory.h"
#include "app/core/display_text.h"
#include "app/core/page_form_model.h"
#include "host/dialogs.h"
#include "host/history.h"
#include "host/proto.h"
#include "host/utils.h"
#include "runtime/acks/host_call.h"
#include "runtime/transfers/file_download.h"
#include "runtime/ui/browser.h"
#include "runtime/ui/options_pages.h"

namespace app {
namespace {

// How long a page's request waits for a command at the terminal to end
// before it is told to try again.
constexpr std::chrono::seconds kLongestWaitForACommand{5};

}  // namespace

// Each request takes the messenger as a command does (driving_), so that
// the page and the terminal never drive it at once.
class Messenger::WebSide : public web::WebActions {
  public:
    explicit WebSide(Messenger& messenger) : m_(messenger) {}

    std::optional<std::vector<web::AccountView>> accounts() override {
        std::unique_lock<std::timed_mutex> driving(m_.driving_, kLongestWaitForACommand);
        if (!driving)
            return std::nullopt;
        std::vector<web::AccountView> views;
        for (PROTO_INTERFACE* account : m_.plugin_.accounts()) {
            views.push_back({account->moduleName, wideToUtf8(account->displayName),
                             account->currentStatus.load()});
        }
        return views;
    }

    web::ActionResult send(MCONTACT contact, const std::string& text) override {
        std::unique_lock<std::timed_mutex> driving(m_.driving_, kLongestWaitForACommand);
        if (!driving)
            return busy();
        const ContactView view = viewContact(contact);
        if (view.module.empty())
            return {false, "no such contact or room", false};
        if (view.room) {
            if (!m_.sendToRoom(contact, text))
                return {false, "not handed over: it waits in the outbox", false};
            return {true, {}, false};
        }
        if (!m_.sendToContact(contact, view, text))
            return {false, "its account is gone", false};
        return {true, {}, false};
    }

    web::ActionResult setOnline(const std::string& module, bool online) override {
        std::unique_lock<std::timed_mutex> driving(m_.driving_, kLongestWaitForACommand);
        if (!driving)
            return busy();
        m_.setStatus(module, online ? kStatusOnline : kStatusOffline);
        return {true, {}, false};
    }

    // The account and options pages. Each request opens its own page, works
    // on it and drops it within this one call, on the server's thread that
    // runs it: the page and its model never meet another thread (they belong
    // to the one that opened them), and a page left half typed in a closed
    // tab holds nothing. The driving lock keeps it apart from the terminal,
    // whose form holds the lock while it asks.
    web::PageAccess withAccountPage(const std::string& name, web::AccountPageKind kind,
                                    const std::function<void(PageFormModel&)>& work) override {
        std::unique_lock<std::timed_mutex> driving(m_.driving_, kLongestWaitForACommand);
        if (!driving)
            return web::PageAccess::Busy;
        PROTO_INTERFACE* account = accountCalled(name);
        if (!account)
            return web::PageAccess::NoAccount;
        if (kind == web::AccountPageKind::Account) {
            std::unique_ptr<CDlgBase> page;
            {
                runtime::HostCall scope;
                page.reset(account->CreateAccountPage(nullptr));
            }
            return page ? runOn(*page, work) : web::PageAccess::NoPage;
        }
        std::optional<runtime::OptionsDialog> dialog;
        {
            runtime::HostCall scope;
            dialog.emplace();
        }
        for (const runtime::OptionsPageInfo& info : dialog->pages()) {
            auto* page = dynamic_cast<CProtoIntDlgBase*>(info.page);
            if (page && page->GetProtoInterface() == account)
                return page->Create() ? runOn(*page, work) : web::PageAccess::NoPage;
        }
        return web::PageAccess::NoPage;
    }

    web::ActionResult addAccount(const std::string& module,
                                 const std::string& displayName) override {
        std::unique_lock<std::timed_mutex> driving(m_.driving_, kLongestWaitForACommand);
        if (!driving)
            return busy();
        std::string problem;
        if (!m_.createAccount(module, displayName.empty() ? module : displayName,
                              AccountListChanged::AskedAt::Page, problem))
            return {false, problem, false};
        return {true, {}, false};
    }

    web::ActionResult removeAccount(const std::string& name) override {
        std::unique_lock<std::timed_mutex> driving(m_.driving_, kLongestWaitForACommand);
        if (!driving)
            return busy();
        PROTO_INTERFACE* account = accountCalled(name);
        if (!account)
            return {false, "no such account", false};
        std::string problem;
        if (!m_.destroyAccount(account->moduleName, AccountListChanged::AskedAt::Page, problem))
            return {false, problem, false};
        return {true, {}, false};
    }
    // The outbox and the questions.
    std::optional<std::vector<web::OutboxView>> outbox() override {
        std::unique_lock<std::timed_mutex> driving(m_.driving_, kLongestWaitForACommand);
        if (!driving)
            return std::nullopt;
        std::vector<web::OutboxView> views;
        for (OutboxEntry& entry : m_.outbox_.entries()) {
            const ContactView to = viewContact(entry.contact);
            const bool waits = m_.outboxSender_.waitsForRound(entry.module);
            views.push_back({std::move(entry), {}, waits});
            if (to.module == views.back().entry.module)
                views.back().to = to.name;
        }
        return views;
    }

    web::ActionResult resend(int number) override {
        std::unique_lock<std::timed_mutex> driving(m_.driving_, kLongestWaitForACommand);
        if (!driving)
            return busy();
        std::string problem = m_.resendEntry(number);
        return {problem.empty(), std::move(problem), false};
    }

    web::ActionResult discard(int number) override {
        std::unique_lock<std::timed_mutex> driving(m_.driving_, kLongestWaitForACommand);
        if (!driving)
            return busy();
        std::string problem = m_.discardEntry(number);
        return {problem.empty(), std::move(problem), false};
    }

    Questions& questions() override { return m_.questions_; }

    // Photos: the paths of "download", "link" and "sendphoto".

    web::ActionResult downloadPhoto(MEVENT photo) override {
        std::unique_lock<std::timed_mutex> driving(m_.driving_, kLongestWaitForACommand);
        if (!driving)
            return busy();
        if (!receivedPhoto(photo))
            return {false, "no such received photo", false};
        // Saved already where the page may show it from (the terminal may
        // have saved it anywhere), here or in an earlier session.
        const std::string error = m_.transfers_.saveIntoDownloads(photo);
        return {error.empty(), displayText(error), false};
    }

    std::optional<std::filesystem::path> photoFile(MEVENT photo) override {
        return m_.transfers_.savedInDownloads(photo);
    }

    std::optional<std::string> photoLink(MEVENT photo) override {
        std::unique_lock<std::timed_mutex> driving(m_.driving_, kLongestWaitForACommand);
        if (!driving || !receivedPhoto(photo))
            return std::nullopt;
        return runtime::requestFileAddress(photo);
    }

    PhotoSend sendPhoto(MCONTACT contact, const std::filesystem::path& file) override {
        std::unique_lock<std::timed_mutex> driving(m_.driving_, kLongestWaitForACommand);
        if (!driving)
            return {busy(), 0};
        const ContactView view = viewContact(contact);
        for (PROTO_INTERFACE* account : m_.plugin_.accounts()) {
            if (!view.module.empty() && account->moduleName == view.module)
                return {{true, {}, false}, m_.transfers_.sendPhoto(*account, contact, file, "")};
        }
        return {{false, "its account is gone", false}, 0};
    }

  private:
    static bool receivedPhoto(MEVENT photo) {
        const std::optional<StoredEvent> event = photo != 0 ? readEvent(photo) : std::nullopt;
        return event && event->type == kEventTypeFile && !(event->record.flags & kEventFlagSent);
    }

    static web::PageAccess runOn(CDlgBase& page, const std::function<void(PageFormModel&)>& work) {
        std::optional<PageFormModel> form = PageFormModel::open(page);
        if (!form)
            return web::PageAccess::NoPage;
        work(*form);
        return web::PageAccess::Opened;
    }

    // The account of that name in any letter case, or nullptr (said nowhere:
    // the page tells its person).
    PROTO_INTERFACE* accountCalled(const std::string& name) {
        for (PROTO_INTERFACE* account : m_.plugin_.accounts()) {
            if (compareTextNoCase(account->moduleName, name) == 0)
                return account;
        }
        return nullptr;
    }

    static web::ActionResult busy() {
        return {false, "the messenger is busy with a command at the terminal; try again", true};
    }

    Messenger& m_;
};

std::optional<std::string> Messenger::startWeb(std::optional<uint16_t> port) {
    if (web_) {
        console_.print("the browser face runs already: " + web_->address());
        return web_->address();
    }
    if (port == uint16_t{0})
        port.reset();
    if (!webSide_)
        webSide_ = std::make_unique<WebSide>(*this);
    auto face =
        std::make_unique<web::WebFace>(events_, *webSide_, web::WebFaceOptions{port, webPages_});
    if (!face->start()) {
        console_.error("the browser face could not start: " + face->error());
        return std::nullopt;
    }
    web_ = std::move(face);
    return web_->address();
}

void Messenger::offerToOpen(const std::string& address) {
    Console& console = console_;
    web::AddressOffer offer;
    offer.desktop = web::desktopHere();
    // Only a person types the answer: from a script the next line is a command.
    offer.terminal = console.interactive();
    // Answered by the next line the command loop reads, so the command
    // returns at once.
    offer.ask = [&console](const std::string& question, std::function<void(bool)> answered) {
        console.pose(question, std::move(answered));
    };
    offer.open = runtime::openWithXdgOpen;
    offer.tell = [&console](const std::string& line) { console.print(line); };
    web::offerToOpen(address, std::move(offer));
}

void Messenger::stopWeb() {
    web_.reset();
}

void Messenger::web(const Words& words) {
    if (words.size() == 1) {
        if (web_) {
            console_.print("the browser face runs at " + web_->address() + " ('web stop' ends it)");
            return;
        }
        if (std::optional<std::string> address = startWeb()) {
            console_.print("the browser face: open " + *address + " ('web stop' ends it)");
            offerToOpen(*address);
        }
        return;
    }
    if (words.size() == 2 && words[1] == "stop") {
        if (!web_) {
            console_.print("the browser face is not running");
            return;
        }
        // Ended once this command is done: a request of the page may wait
        // for it right now.
        retiring_ = std::move(web_);
        console_.print("the browser face ends; its pages can no longer reach the messenger");
        return;
    }
    console_.error("usage: web [stop]");
}

}  // namespace app
