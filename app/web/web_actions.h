// What the browser face asks of the messenger it is a face of: its accounts,
// and the things a person does (send a text, take an account online or
// offline). The messenger implements it with the same paths its terminal
// commands take, so that both faces send, queue in the outbox and report
// outcomes alike; the outcomes come back as core events.
//
// Thread safety: called from the web server's threads; an implementation
// serialises the calls with whatever else drives the messenger.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/outbox_file.h"
#include "app/core/page_form_model.h"
#include "app/core/questions.h"
#include "host/types.h"

namespace app::web {

// Which of an account's dialog pages.
enum class AccountPageKind { Account, Options };

// Whether an account's page could be opened.
enum class PageAccess { Opened, NoAccount, NoPage, Busy };
// An entry of the outbox as the terminal's 'outbox' lists it.
struct OutboxView {
    OutboxEntry entry;
    std::string to;  // the contact's name or room's title; empty when it is gone
    // Its account came online and waits for its first poll round before the
    // outbox is sent.
    bool waitsForRound = false;
};

struct AccountView {
    std::string module;
    std::string displayName;  // outside text: cleaned by the face
    int status = 0;
};

// What became of a request: done, or why not in words for the person.
struct ActionResult {
    bool done = false;
    std::string problem;
    // The messenger is busy with something that cannot be interrupted (a
    // command at the terminal that waits): try again shortly.
    bool busy = false;
};

class WebActions {
  public:
    virtual ~WebActions() = default;
    // Nothing while the messenger is busy (ActionResult::busy).
    virtual std::optional<std::vector<AccountView>> accounts() = 0;
    // Hands the text to the contact's or room's account; what becomes of it
    // follows as a SendOutcome event (a failure keeps it in the outbox).
    virtual ActionResult send(MCONTACT contact, const std::string& text) = 0;
    // As "online" or "offline" typed for the account named `module`.
    virtual ActionResult setOnline(const std::string& module, bool online) = 0;

    // The account and options pages, adding and removing accounts (form_api.h).
    // Opens the page of the account named `module` (any letter case), runs
    // `work` on its model on the calling thread and drops the page: what was
    // typed and not applied is gone with it.
    virtual PageAccess withAccountPage(const std::string& module, AccountPageKind kind,
                                       const std::function<void(PageFormModel&)>& work) = 0;
    // As "account add <module> <displayName>".
    virtual ActionResult addAccount(const std::string& module, const std::string& displayName) = 0;
    // As "account remove <module>" answered yes (the page asked).
    virtual ActionResult removeAccount(const std::string& module) = 0;
    // The outbox and the questions (outbox_api.h, question_api.h).
    // What waits in the outbox, oldest first; nothing while the messenger is busy.
    virtual std::optional<std::vector<OutboxView>> outbox() = 0;
    // As 'resend <number>': the entry goes to its account again at once;
    // what becomes of it follows as a SendOutcome (and OutboxEntryLeft).
    virtual ActionResult resend(int number) = 0;
    // As 'discard <number>' answered yes (the page asked): the entry leaves
    // the outbox for good, told as OutboxEntryLeft (Discarded). Refused
    // while it is being sent.
    virtual ActionResult discard(int number) = 0;
    // The questions the messenger puts to its faces; the page is one of them.
    virtual Questions& questions() = 0;

    // Photos (photo_api.h). Each has a body that refuses, so that a face
    // without photos needs none of them.
    //
    // Starts saving the received photo into the profile's downloads folder,
    // as "download #<photo>" does; its progress follows as TransferProgress
    // events. Done at once when it is saved there already (in this session
    // or an earlier one), or while it is being saved.
    virtual ActionResult downloadPhoto(MEVENT /*photo*/) {
        return {false, "no photos here", false};
    }
    // The photo's file in the downloads folder, saved by this session or an
    // earlier one, if it is there.
    virtual std::optional<std::filesystem::path> photoFile(MEVENT /*photo*/) {
        return std::nullopt;
    }
    // The service's address of the photo, as "link #<photo>" prints it.
    virtual std::optional<std::string> photoLink(MEVENT /*photo*/) { return std::nullopt; }
    // Sends the image file to the contact or room as "sendphoto" does; the
    // id its TransferProgress events carry, or why not.
    struct PhotoSend {
        ActionResult result;
        int transfer = 0;
    };
    virtual PhotoSend sendPhoto(MCONTACT /*contact*/, const std::filesystem::path& /*file*/) {
        return {{false, "no photos here", false}, 0};
    }
};

}  // namespace app::web
