// The account commands: list, add, edit (account page), options (options
// page), remove, online and offline.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>

#include "app/commands/messenger.h"
#include "app/core/display_text.h"
#include "app/core/texts.h"
#include "app/terminal/page_form.h"
#include "host/dialogs.h"
#include "host/proto.h"
#include "host/utils.h"
#include "runtime/acks/host_call.h"
#include "runtime/frame/account_lifecycle.h"
#include "runtime/frame/plugin_library.h"
#include "runtime/transfers/file_transfers.h"
#include "runtime/ui/options_pages.h"

namespace app {
namespace {

// Settings modules of the host itself; an account must not share them.
constexpr const char* kReservedModules[] = {"Network", "Chat"};

// Returns why the name is refused, or an empty text when it is accepted. Checks run in order
// (length, characters, reserved names), so only the first failure is reported.
std::string checkModuleName(const std::string& module) {
    if (module.size() > 64)
        return "an account name has at most 64 characters";
    // Each byte goes through unsigned char because isalnum is undefined for negative char values.
    for (unsigned char c : module) {
        if (!std::isalnum(c) && c != '_' && c != '-') {
            return "an account name takes letters, digits, '_' and '-' only";
        }
    }
    for (const char* reserved : kReservedModules) {
        // The comparison ignores letter case, so "network" is refused as well as "Network".
        if (compareTextNoCase(module, reserved) == 0) {
            return "\"" + module + "\" is reserved by the messenger";
        }
    }
    return {};
}

std::string outcomeText(FormOutcome outcome) {
    switch (outcome) {
        case FormOutcome::Applied:
            return "settings saved";
        case FormOutcome::Refused:
            return "the page refused the settings and saved nothing more; check the values and "
                   "try again";
        case FormOutcome::Discarded:
            return "nothing saved";
        case FormOutcome::InputEnded:
            return "input ended; nothing saved";
        case FormOutcome::Cancelled:
            return "cancelled; nothing saved";
        case FormOutcome::NoWindow:
            return "the plug-in gave this page nothing to show; nothing saved";
    }
    // Reached only for a value outside the listed FormOutcome cases.
    return {};
}

}  // namespace

void Messenger::listAccounts() {
    auto accounts = plugin_.accounts();
    if (accounts.empty()) {
        console_.print("no accounts; add one with: account add <account> <name>");
        return;
    }
    for (PROTO_INTERFACE* account : accounts) {
        // Each line shows the module name, the quoted display name, the plug-in's protocol name
        // and the current status word.
        console_.print(account->moduleName + "  \"" + displayText(account->displayName) + "\"  " +
                       plugin_.plugin().protocolName() + "  " +
                       statusWord(account->currentStatus.load()));
    }
}

void Messenger::addAccount(const Words& words) {
    const std::string& module = words[2];
    std::string name;
    // The fourth word onward forms the display name, joined by single spaces. For example, account
    // add q1 Work Chat gives "Work Chat"; with no such words the module name is used instead.
    for (std::size_t i = 3; i < words.size(); ++i)
        name += (i > 3 ? " " : "") + words[i];
    if (createAccount(module, name.empty() ? module : name,
                      AccountListChanged::AskedAt::Terminal) == nullptr)
        return;
    console_.print("[" + module + "] account added (" + plugin_.plugin().protocolName() +
                   "); enter its login and password with: account edit " + module);
}

PROTO_INTERFACE* Messenger::createAccount(const std::string& module, const std::string& displayName,
                                          AccountListChanged::AskedAt askedAt) {
    std::string problem;
    // This overload prints the problem on the console. The four-argument one leaves the problem
    // text to its caller.
    PROTO_INTERFACE* account = createAccount(module, displayName, askedAt, problem);
    if (!account)
        console_.error(problem);
    return account;
}

PROTO_INTERFACE* Messenger::createAccount(const std::string& module, const std::string& displayName,
                                          AccountListChanged::AskedAt askedAt,
                                          std::string& problem) {
    if (problem = checkModuleName(module); !problem.empty())
        return nullptr;
    // Names differ in more than letter case, or "online q1" could mean two.
    for (PROTO_INTERFACE* existing : plugin_.accounts()) {
        if (compareTextNoCase(existing->moduleName, module) == 0) {
            problem =
                "there is an account " + existing->moduleName + " already; choose another name";
            return nullptr;
        }
    }
    // A PluginError from the plug-in's createAccount becomes the problem text. The contact refresh
    // and the event are then skipped.
    PROTO_INTERFACE* account = nullptr;
    try {
        runtime::HostCall scope;
        account = &plugin_.createAccount(module, utf8ToWide(displayName));
    } catch (const runtime::PluginError& error) {
        problem = error.what();
        return nullptr;
    }
    // The contact view is refreshed before AccountListChanged is published.
    watch_.refreshContacts();
    // Told here, where every face's request ends, so that no face misses it.
    events_.publish(AccountListChanged{account->moduleName, AccountListChanged::Change::Added,
                                       displayText(account->displayName), askedAt});
    return account;
}

void Messenger::editAccount(const std::string& name) {
    PROTO_INTERFACE* account = accountNamed(name);
    if (!account)
        return;
    const std::string module = account->moduleName;
    // The page is owned here. Only its creation runs inside the HostCall scope; the form runs
    // after that scope ends.
    std::unique_ptr<CDlgBase> page;
    {
        runtime::HostCall scope;
        page.reset(account->CreateAccountPage(nullptr));
    }
    if (!page) {
        console_.error("[" + module + "] the account has no account page");
        return;
    }
    FormOutcome outcome = runPageForm(*page, console_, "account " + module);
    console_.print("[" + module + "] " + outcomeText(outcome));
}

void Messenger::accountOptions(const std::string& name) {
    PROTO_INTERFACE* account = accountNamed(name);
    if (!account)
        return;
    const std::string module = account->moduleName;
    // optional lets the dialog be built inside the HostCall scope yet outlive it for the page
    // loop.
    std::optional<runtime::OptionsDialog> dialog;
    {
        runtime::HostCall scope;
        dialog.emplace();
    }
    for (const runtime::OptionsPageInfo& info : dialog->pages()) {
        // Only pages whose proto interface is this account qualify. The first one found is shown
        // and any later ones are ignored.
        auto* page = dynamic_cast<CProtoIntDlgBase*>(info.page);
        if (!page || page->GetProtoInterface() != account)
            continue;
        // A false result from Create ends the command without trying further pages.
        if (!page->Create()) {
            console_.error("[" + module + "] the options page has no layout to show");
            return;
        }
        std::string title = wideToUtf8(info.group) + " / " + wideToUtf8(info.title);
        console_.print("[" + module + "] " +
                       outcomeText(runPageForm(*page, console_, "options: " + title)));
        return;
    }
    console_.error("[" + module + "] the account has no options page");
}

void Messenger::removeAccount(const std::string& name) {
    PROTO_INTERFACE* account = accountNamed(name);
    if (!account)
        return;
    const std::string module = account->moduleName;
    const std::optional<bool> sure = askYesNo(
        console_, "[" + module + "] remove the account \"" + displayText(account->displayName) +
                      "\" with its contacts, history and settings? [y/n]");
    // Only an explicit yes removes the account. A no, or an empty optional, keeps it.
    if (sure != true) {
        console_.print("[" + module + "] account kept");
        return;
    }
    std::string problem;
    if (destroyAccount(module, AccountListChanged::AskedAt::Terminal, problem))
        console_.print("[" + module + "] account removed");
    else
        console_.error("[" + module + "] " + problem);
}

// `module` by value: a caller's may be the account's own name, which goes
// with it.
bool Messenger::destroyAccount(std::string module, AccountListChanged::AskedAt askedAt,
                               std::string& problem) {
    bool removed = false;
    // Preset so that a destroy that neither succeeds nor throws still leaves a reason.
    problem = "account not found";
    // accountRemovalBegins and accountRemovalEnds bracket the whole offline-and-destroy step, and
    // the end call is told whether it worked.
    watch_.accountRemovalBegins(module);
    // removed and problem are set by reference from inside the callback handed to requestStatus
    // together with the offline request.
    reconnect_.requestStatus(module, kStatusOffline, [&] {
        runtime::HostCall scope;
        try {
            removed = plugin_.destroyAccount(module);
        } catch (const runtime::PluginError& error) {
            problem = error.what();
        }
    });
    watch_.accountRemovalEnds(module, removed);
    watch_.refreshContacts();
    if (!removed)
        return false;
    // Reached only after a successful removal. waits_ is told false for the module, as setStatus
    // does for offline.
    waits_.asked(module, false);
    // Its failed messages go with it: an account added again under the same
    // name has other contacts, and must not send them.
    if (const std::size_t dropped = outbox_.removeModule(module); dropped > 0) {
        // Example: three dropped messages give "[q1] 3 messages of the outbox dropped with the
        // account". Nothing is printed for none.
        console_.print("[" + module + "] " + std::to_string(dropped) +
                       (dropped == 1 ? " message" : " messages") +
                       " of the outbox dropped with the account");
    }
    // The event carries an empty display name, since the account object is gone.
    events_.publish(AccountListChanged{module, AccountListChanged::Change::Removed, {}, askedAt});
    return true;
}

void Messenger::setStatus(const std::string& name, int status) {
    PROTO_INTERFACE* account = accountNamed(name);
    if (!account)
        return;
    const std::string module = account->moduleName;
    // The status read before any request; both "already" messages compare against it.
    const int now = account->currentStatus.load();
    // Typed again: say so rather than nothing. "Offline" still stops a
    // reconnect that waits; "online" right after "offline", while that
    // session is still ending, is carried out once it has.
    if (status == kStatusOnline && (now == kStatusOnline || isConnectingStatus(now)) &&
        reconnect_.wantsOnline(module)) {
        console_.print("[" + module + "] " + statusWord(now) + " already; nothing changed");
        return;
    }
    // The watch hears of the offline request before the status change is requested.
    if (status == kStatusOffline)
        watch_.accountLeaving(module);
    // Any requested status other than offline counts as asked online.
    waits_.asked(module, status != kStatusOffline);
    const bool cancelled = reconnect_.requestStatus(module, status, [&] {
        runtime::HostCall scope;
        account->ChangeStatus(status);
    });
    // Going offline ends the account's downloads too, even a stalled one.
    if (status == kStatusOffline) {
        runtime::cancelDownloadsOf(module);
        // "offline already" is printed only when the account was offline beforehand and
        // requestStatus returned false.
        if (now == kStatusOffline && !cancelled)
            console_.print("[" + module + "] offline already; nothing changed");
    }
}

void Messenger::goOnline(const std::string& module) {
    // The module is matched exactly here, unlike the case-insensitive check at creation. An
    // unknown name does nothing.
    for (PROTO_INTERFACE* account : plugin_.accounts()) {
        if (account->moduleName == module) {
            // A session that has just reported offline may still be on its
            // way out, and the plug-in starts no new one until it is. The
            // bound keeps a stalled send from holding the retry up: a try
            // that is ignored is tried again later.
            runtime::waitForIdleAccount(*account, std::chrono::seconds(5));
            runtime::HostCall scope;
            account->ChangeStatus(kStatusOnline);
            return;
        }
    }
}

}  // namespace app
