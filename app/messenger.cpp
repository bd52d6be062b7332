/*
 * A terminal messenger's command loop over the accounts of a protocol plug-in. run reads console
 * lines until the input ends or the user quits, and execute splits each line into words and hands
 * it to one command method. The constructor wires the helpers together: outbox problems print as
 * errors, the reconnect helper brings a dropped account back through goOnline, and the outbox
 * sender resends entries through sendOutboxEntry after a delay taken from the account's poll
 * interval. run and the destructor both call stopAccounts, and only the first call does anything.
 */
#include "app/messenger.h"

#include <algorithm>
#include <chrono>

#include "app/command_line.h"
#include "app/contact_directory.h"
#include "host/proto.h"
#include "host/settings.h"
#include "runtime/frame/account_lifecycle.h"
#include "runtime/frame/host_call.h"
#include "runtime/store/profile.h"

namespace app {

Messenger::Messenger(runtime::PluginLibrary& plugin, Console& console, BackoffPolicy reconnect)
    : plugin_(plugin),
      console_(console),
      live_(console),
      roomEvents_(console),
      photos_(plugin, console),
      outbox_([&console](const std::string& problem) { console.error(problem); }),
      outcomes_(console, outbox_),
      reconnect_(console, scheduler_, reconnect,
                 [this](const std::string& module) { goOnline(module); }),
      outboxSender_(
          outbox_, console, scheduler_,
          [this](const OutboxEntry& entry) { sendOutboxEntry(entry); },
          [](const std::string& module) {
              // The account's first poll round starts at its login; the next
              // one after the poll interval has passed since that round ended.
              const int32_t interval = readSetting(0, module, "PollInterval", int32_t{15});
              // The wait is the poll interval plus two seconds, and the interval is never taken as
              // less than 5. The default of 15 gives 17 s, and a setting of 3 gives max(3, 5) + 2
              // = 7 s.
              return std::chrono::seconds(std::max<int32_t>(interval, 5) + 2);
          }) {
    const std::filesystem::path folder = runtime::profileFolder();
    // An empty profile folder stays empty here, and the Outbox keeps an empty path in memory only.
    // open runs before any other outbox call, as the Outbox requires.
    outbox_.open(folder.empty() ? folder : folder / "outbox");
    live_.keepOutcomesIn(&outcomes_);
    photos_.keepOutcomesIn(&outcomes_);
}

Messenger::~Messenger() {
    stopAccounts();
}

// Gives the process exit code: 1 when the last command printed an error, or when an account that
// was asked to go online never did; otherwise 0.
int Messenger::run() {
    if (console_.interactive())
        console_.print("veltrana: type 'help' for the commands");
    bool quit = false;
    // readCommand gives nothing at the end of the input. execute gives false only for quit or
    // exit.
    while (std::optional<std::string> line = console_.readCommand()) {
        if (!execute(*line)) {
            quit = true;
            break;
        }
    }
    // After quit the waits are skipped, and stopping starts at once. Each wait is bounded by 60 s.
    if (!quit) {
        // The end of a script: what it started finishes first.
        waits_.waitForLogins(
            modules(), [this](const std::string& module) { return statusOf(module); },
            std::chrono::seconds(60));
        waits_.waitIdle([this] { return idle(); }, std::chrono::seconds(60));
    }
    stopAccounts();
    bool failed = lastCommandFailed_;
    // Accounts are checked after stopAccounts, so the list covers the whole run.
    for (const std::string& module : waits_.neverOnline()) {
        console_.error("[" + module + "] was asked to go online and never did");
        failed = true;
    }
    return failed ? 1 : 0;
}

// Idempotent through stopped_, so run and the destructor can both call it.
void Messenger::stopAccounts() {
    if (stopped_)
        return;
    stopped_ = true;
    // No account comes back online while the accounts are stopped.
    reconnect_.stop();
    scheduler_.stop();
    // A question still waiting (a login confirmation) is answered "no", so
    // that the account's thread can finish.
    console_.close();
    // Each account is stopped only after the reconnect helper and the scheduler have stopped and
    // the console is closed. This way no retry or pending question keeps an account's thread busy.
    for (PROTO_INTERFACE* account : plugin_.accounts())
        runtime::stopAccount(*account);
}

// Gives false only to end the loop. Quote errors and empty lines print at most an error and keep
// the loop going.
bool Messenger::execute(const std::string& line) {
    ParsedLine parsed = splitWords(line);
    if (!parsed.error.empty()) {
        console_.error(parsed.error);
        return true;
    }
    const Words& words = parsed.words;
    if (words.empty())
        return true;
    const std::string& command = words[0];
    // words includes the command itself, so needs(2, ...) asks for one argument. A usage error
    // counts as a failed command.
    auto needs = [&](std::size_t count, const char* usage) {
        if (words.size() >= count)
            return true;
        console_.error(std::string("usage: ") + usage);
        return false;
    };

    if (command == "quit" || command == "exit") {
        // This is set before the Outcome guard exists, so quitting never counts as a failure.
        lastCommandFailed_ = false;  // the last command, and it did not fail
        return false;
    }
    // Whether the command failed: it printed an error.
    const uint64_t errorsBefore = console_.errorCount();
    // The guard's destructor runs at every return below. Any error printed while a command runs,
    // including a usage error from needs, marks that command as failed.
    struct Outcome {
        Messenger& self;
        uint64_t before;
        ~Outcome() { self.lastCommandFailed_ = self.console_.errorCount() != before; }
    } outcome{*this, errorsBefore};
    if (command == "help") {
        help();
    } else if (command == "accounts") {
        listAccounts();
    } else if (command == "account") {
        account(words);
    } else if (command == "online") {
        if (needs(2, "online <account>"))
            setStatus(words[1], kStatusOnline);
    } else if (command == "offline") {
        if (needs(2, "offline <account>"))
            setStatus(words[1], kStatusOffline);
    } else if (command == "contacts") {
        contacts(words);
    } else if (command == "history") {
        if (needs(2, "history <contact> [N [S]]"))
            history(words);
    } else if (command == "send") {
        if (needs(2, "send <contact> <text>"))
            send(line, words);
    } else if (command == "rooms") {
        rooms(words);
    } else if (command == "members") {
        if (needs(2, "members <room>"))
            members(words);
    } else if (command == "network") {
        network(line, words);
    } else if (command == "outbox") {
        listOutbox();
    } else if (command == "resend") {
        if (needs(2, "resend <number>"))
            resend(words);
    } else if (command == "wait") {
        wait(words);
    } else if (photos_.execute(line, words)) {
    } else {
        console_.error("unknown command \"" + command + "\" (type 'help')");
    }
    return true;
}

void Messenger::help() {
    static const char* const lines[] = {
        "commands:",
        "  accounts                          the accounts and their status",
        "  account add <account> <name>      a new account of the protocol",
        "  account edit <account>            login and password (account page)",
        "  account options <account>         login, password, poll interval (options page)",
        "  account remove <account>          deletes the account",
        "  online <account> | offline <account>",
        "                                    an account that drops goes online again by itself",
        "                                    after a growing delay, until 'offline'",
        "  contacts [<account>]              contacts with their online state and unread count",
        "  history <contact> [N [S]]         the last N messages (a screenful), leaving out the",
        "                                    newest S: 'history Ana 20 20' pages back; shown",
        "                                    messages no longer count as unread",
        "  send <contact> <text>             sends a message (a room is a contact too)",
        "  outbox                            messages and photos that could not be sent: the",
        "                                    reason, and when they are sent again",
        "  resend <number>                   sends an entry of the outbox again at once; they are",
        "                                    also sent again, in order, when the account comes",
        "                                    online",
        "  wait online <account> [seconds]   waits until the account is online, or says why not",
        "                                    (default 60 s); for scripts",
        "  wait idle [seconds]               waits until no send or transfer is in progress",
        "  rooms [<account>]                 chat rooms: title, members, online state, unread",
        "  members <room>                    the members of a chat room",
        "  network                           the network settings of this profile",
        "  network ca-bundle <file>|-        trusted CA certificates (PEM); - for the system's",
        "  network connect-to <entries>|-    HOST:PORT:TO-HOST:TO-PORT entries, ';' between",
        "  quit",
        "a contact is named by its name, its first name, its user id or #<number>;",
        "a chat room by its title or #<number>;",
        "quote names with blanks: send \"Ana Lima\" hello",
    };
    for (const char* line : lines)
        console_.print(line);
    // The photo commands add their own help lines after the fixed table.
    console_.print("photos show as [photo #<number>] in messages and history:");
    for (const std::string& line : PhotoCommands::helpLines())
        console_.print(line);
}

// Exact, case-sensitive match on the module name. On a miss it prints the error itself, so callers
// just return on nullptr.
PROTO_INTERFACE* Messenger::accountNamed(const std::string& module) {
    for (PROTO_INTERFACE* account : plugin_.accounts()) {
        if (account->moduleName == module)
            return account;
    }
    console_.error("no account \"" + module + "\" (see 'accounts')");
    return nullptr;
}

// Contact names of every account, in account order. Two accounts with the same contact name give
// duplicates.
CompletionSources Messenger::completionSources() const {
    CompletionSources sources;
    sources.accounts = modules();
    for (const std::string& module : sources.accounts) {
        for (const ContactView& contact : listContactViews(module))
            sources.contacts.push_back(contact.name);
    }
    return sources;
}

// Nothing after the command means every account. An unknown account gives nothing, after
// accountNamed has printed the error.
std::optional<std::vector<std::string>> Messenger::accountsToList(const Words& words) {
    if (words.size() < 2)
        return modules();
    if (!accountNamed(words[1]))
        return std::nullopt;
    return std::vector<std::string>{words[1]};
}

std::vector<std::string> Messenger::modules() const {
    std::vector<std::string> names;
    for (PROTO_INTERFACE* account : plugin_.accounts())
        names.push_back(account->moduleName);
    return names;
}

}  // namespace app
