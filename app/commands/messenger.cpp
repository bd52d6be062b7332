#include "app/commands/messenger.h"

#include <chrono>

#include "app/commands/command_line.h"
#include "app/core/contact_directory.h"
#include "app/core/demo_account.h"
#include "host/proto.h"
#include "host/utils.h"
#include "runtime/frame/account_lifecycle.h"
#include "runtime/frame/host_call.h"
#include "runtime/store/profile.h"

namespace app {
namespace {

std::string joinWords(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + quoteWord(word);
    return text;
}

}  // namespace

Messenger::Messenger(runtime::PluginLibrary& plugin, Console& console, BackoffPolicy reconnect)
    : plugin_(plugin),
      console_(console),
      eventLines_(console, events_),
      sent_(events_),
      watch_(events_),
      live_(console, events_),
      roomWatch_(events_),
      roomEvents_(console, events_),
      transfers_(events_),
      opener_(console),
      transferLines_(console, events_, opener_),
      photos_(plugin, console, transfers_, opener_),
      outbox_([&console](const std::string& problem) { console.error(problem); }),
      outcomes_(events_, outbox_),
      reconnect_(events_, scheduler_, reconnect,
                 [this](const std::string& module) { goOnline(module); }),
      outboxSender_(outbox_, events_, scheduler_,
                    [this](const OutboxEntry& entry) { sendOutboxEntry(entry); }) {
    const std::filesystem::path folder = runtime::profileFolder();
    outbox_.open(folder.empty() ? folder : folder / "outbox");
    sent_.keepOutcomesIn(&outcomes_);
    live_.alertThrough(&alerts_);
    watch_.deferThrough(&scheduler_);
    declareCommands();
    transfers_.keepOutcomesIn(&outcomes_);
}

Messenger::~Messenger() {
    stopAccounts();
}

int Messenger::run() {
    if (console_.interactive())
        console_.print("veltrana: type 'help' for the commands");
    bool quit = false;
    while (std::optional<std::string> line = console_.readCommand()) {
        if (!execute(*line)) {
            quit = true;
            break;
        }
    }
    if (!quit) {
        // The end of a script: what it started finishes first.
        waits_.waitForLogins(
            modules(), [this](const std::string& module) { return statusOf(module); },
            std::chrono::seconds(60));
        waits_.waitIdle([this] { return idle(); }, std::chrono::seconds(60));
    }
    // "quit" ends the logins still under way: one the user cut short did not
    // fail, unless it was refused all the same (a declined confirmation).
    std::vector<std::string> loginsCut;
    for (const std::string& module : modules()) {
        if (quit && isConnectingStatus(statusOf(module)))
            loginsCut.push_back(module);
    }
    stopAccounts();
    bool failed = lastCommandFailed_;
    for (const std::string& module : waits_.neverOnline()) {
        if (std::find(loginsCut.begin(), loginsCut.end(), module) != loginsCut.end() &&
            !waits_.loginRefused(module))
            continue;
        console_.error("[" + module + "] was asked to go online and never did");
        failed = true;
    }
    return failed ? 1 : 0;
}

void Messenger::stopAccounts() {
    if (stopped_)
        return;
    stopped_ = true;
    // No account comes back online while the accounts are stopped.
    reconnect_.stop();
    scheduler_.stop();
    // The scheduler goes before watch_ does: the last events are told at once.
    watch_.deferThrough(nullptr);
    // A question still waiting (a login confirmation) is answered "no", so
    // that the account's thread can finish.
    console_.close();
    rememberStatusAtQuit();
    for (PROTO_INTERFACE* account : plugin_.accounts()) {
        watch_.accountLeaving(account->moduleName);
        runtime::stopAccount(*account);
    }
}

bool Messenger::runLine(const std::string& typed) {
    // A line for the conversation in focus is sent, not run.
    const std::optional<std::string> meant = commandOfLine(typed);
    if (!meant)
        return true;
    const std::string& line = *meant;
    ParsedLine parsed = splitWords(line);
    if (!parsed.error.empty()) {
        console_.error(parsed.error);
        return true;
    }
    if (std::string problem = commands_.run(line, parsed.words); !problem.empty()) {
        // In focus, "next time?" may have been meant as a message.
        if (alerts_.focus() != 0 && !typed.starts_with('/') && !parsed.words.empty())
            problem += " (a message that starts with it: /say " + parsed.words[0] + " ...)";
        console_.error(problem);
    }
    return !quitting_;
}

bool Messenger::execute(const std::string& typed) {
    // A command failed when it printed an error; "quit" does not fail.
    const uint64_t errorsBefore = console_.errorCount();
    const bool goOn = runLine(typed);
    lastCommandFailed_ = goOn && console_.errorCount() != errorsBefore;
    return goOn;
}

// Every command, once: its usage, the least and most words after its name,
// one line of help, an example, and what it does.
void Messenger::declareCommands() {
    using Call = CommandCall;
    commands_ = CommandTable({
        {"help", "help [<command>]", 0, 2, "every command, or one with an example", "help send",
         [this](const Call& c) {
             help({c.words.begin() + 1, c.words.end()});
         }},
        {"accounts", "accounts", 0, 0, "the accounts and their status", "",
         [this](const Call&) { listAccounts(); }},
        {"account add", "account add <account> [<name>]", 1, kAnyNumber,
         "a new account: short name, shown name", "account add Q1 Dana at Quorvel",
         [this](const Call& c) { addAccount(c.words); }},
        {"account edit", "account edit <account>", 1, 1, "its login and password (account page)",
         "account edit Q1", [this](const Call& c) { editAccount(c.words[2]); }},
        {"account options", "account options <account>", 1, 1,
         "login, password, seconds between polls", "account options Q1",
         [this](const Call& c) { accountOptions(c.words[2]); }},
        {"account remove", "account remove <account>", 1, 1, "deletes it, contacts and history too",
         "account remove Q1", [this](const Call& c) { removeAccount(c.words[2]); }},
        {"online", "online <account>", 1, 1, "logs in; after a drop, again by itself", "online Q1",
         [this](const Call& c) { setStatus(c.words[1], kStatusOnline); }},
        {"offline", "offline <account>", 1, 1, "logs out and stops reconnecting", "offline Q1",
         [this](const Call& c) { setStatus(c.words[1], kStatusOffline); }},
        {"contacts", "contacts [<account>]", 0, 1, "contacts: online state, unread count",
         "contacts Q1", [this](const Call& c) { contacts(c.words); }},
        {"history", "history <contact> [N [S]]", 1, 3, "the last N messages before the newest S",
         "history Elliot 20 20", [this](const Call& c) { history(c.words); }},
        {"send", "send <contact> <text>", 2, kAnyNumber, "sends a message to a contact or room",
         "send Elliot see you at eight", [this](const Call& c) { send(c.line, c.words); }},
        {"outbox", "outbox", 0, 0, "messages and photos not sent yet: why, when again", "",
         [this](const Call&) { listOutbox(); }},
        {"resend", "resend <number>", 1, 1, "sends an outbox entry now (online does it too)",
         "resend 3", [this](const Call& c) { resend(c.words); }},
        {"wait online", "wait online <account> [<seconds>]", 1, 2,
         "waits until it is online (60 s), or says why not", "wait online Q1 30",
         [this](const Call& c) { wait(c.words); }},
        {"wait idle", "wait idle [<seconds>]", 0, 1, "waits until no send or transfer runs",
         "wait idle", [this](const Call& c) { wait(c.words); }},
        {"rooms", "rooms [<account>]", 0, 1, "chat rooms: members, state, unread", "rooms Q1",
         [this](const Call& c) { rooms(c.words); }},
        {"members", "members <room>", 1, 1, "the members of a chat room",
         "members \"Weekend hike\"", [this](const Call& c) { members(c.words); }},
        {"sendphoto", "sendphoto <contact> <file> [<caption>]", 2, kAnyNumber,
         "sends a JPEG, PNG, GIF, BMP or WEBP image", "sendphoto Elliot ~/cat.jpg Look at him",
         [this](const Call& c) { photo(c); }},
        {"download", "download #<photo> [<file or folder>]", 1, 2,
         "saves a photo (default: downloads/)", "download #12 ~/Pictures/",
         [this](const Call& c) { photo(c); }},
        {"open", "open #<photo>", 1, 1, "saves a photo, opens it in the viewer", "open #12",
         [this](const Call& c) { photo(c); }},
        {"link", "link #<photo>", 1, 1, "the photo's address on the service", "link #12",
         [this](const Call& c) { photo(c); }},
        {"network", "network", 0, 0, "the network settings of this profile", "",
         [this](const Call&) { showNetwork(); }},
        {"network ca-bundle", "network ca-bundle <file>|-", 1, 1,
         "trusted CAs (PEM file); - the system's", "network ca-bundle ca.pem",
         [this](const Call& c) { setCaBundle(c.words[2]); }},
        {"network connect-to", "network connect-to <entries>|-", 1, kAnyNumber,
         "points the service elsewhere; - undoes it", connectToExample(),
         [this](const Call& c) { setConnectTo(c.line); }},
        {"talk", "talk [<contact|room>]", 0, 1, "puts a conversation in focus; alone: leaves it",
         "talk Elliot", [this](const Call& c) { talk(c.words); }},
        {"unread", "unread", 0, 0, "conversations with unread messages, oldest first", "",
         [this](const Call& c) { unread(c.words); }},
        {"next", "next", 0, 0, "shows the oldest unread messages, as history does", "",
         [this](const Call& c) { next(c.words); }},
        {"notify", "notify [on|off]", 0, 1, "a bell or desktop notice for other conversations",
         "notify off", [this](const Call& c) { notify(c.words); }},
        {"autoonline", "autoonline <account> [on|off]", 1, 2,
         "goes online at start when it was online at quit", "autoonline Q1 off",
         [this](const Call& c) { autoOnline(c.words); }},
        {"quit", "quit", 0, 0, "takes the accounts offline and ends", "",
         [this](const Call&) { quitting_ = true; }},
        {"exit", "exit", 0, 0, "the same as quit", "", [this](const Call&) { quitting_ = true; }},
    });
}

void Messenger::photo(const CommandCall& call) {
    photos_.execute(call.line, call.words);
}

void Messenger::help(const Words& topic) {
    if (!topic.empty()) {
        std::optional<std::vector<std::string>> lines = commands_.describe(topic);
        if (!lines) {
            console_.error("no command \"" + joinWords(topic) + "\" (type 'help' for all)");
            return;
        }
        for (const std::string& line : *lines)
            console_.print(line);
        return;
    }
    console_.print("commands ('help <command>' shows one with an example):");
    for (const std::string& line : commands_.overview())
        console_.print(line);
    for (const std::string& line : helpNotes())
        console_.print(line);
}

std::vector<std::string> Messenger::helpNotes() {
    std::vector<std::string> notes = {
        "a contact is named by its name, its first name, its user id or",
        "#<number> from 'contacts', a chat room by its title or #<number> from",
        "'rooms'; quote names with blanks: send \"Ana Lima\" hello",
        "received photos show as [photo #<number>] in live lines and history",
        "lines about an account start with its name: [Q1] status: online",
        "in a conversation put in focus by 'talk', a line that is not a command",
        "goes to it; /<command> is always a command, /say <text> sends a text",
        "that starts with a command's name; /msg, /query and /quit work too",
        "the demo: veltrana demo [--profile DIR] [--sim PATH]",
        std::string("  account ") + kDemoAccount + ", login " + kDemoLogin + ", password " +
            kDemoPassword,
        "another server for the service: 'network connect-to' maps each of",
    };
    // One host name a line: a list that fits any terminal.
    std::string hosts = serviceHostNames();
    for (std::size_t start = 0; start < hosts.size();) {
        std::size_t end = hosts.find(", ", start);
        notes.push_back("  " + hosts.substr(start, end - start));
        start = end == std::string::npos ? hosts.size() : end + 2;
    }
    notes.push_back("  (see 'help network connect-to')");
    return notes;
}

PROTO_INTERFACE* Messenger::accountNamed(const std::string& module) {
    // Account names are told apart without letter case: "online q1" is Q1.
    for (PROTO_INTERFACE* account : plugin_.accounts()) {
        if (compareTextNoCase(account->moduleName, module) == 0)
            return account;
    }
    console_.error("no account \"" + module + "\"; the accounts are listed by 'accounts'");
    return nullptr;
}

CompletionSources Messenger::completionSources() const {
    CompletionSources sources;
    sources.accounts = modules();
    for (const std::string& module : sources.accounts) {
        for (const ContactView& contact : listContactViews(module)) {
            sources.contacts.push_back(contact.name);
            if (contact.room)
                sources.rooms.push_back(contact.name);
        }
    }
    return sources;
}

std::optional<std::vector<std::string>> Messenger::accountsToList(const Words& words) {
    if (words.size() < 2)
        return modules();
    PROTO_INTERFACE* account = accountNamed(words[1]);
    if (!account)
        return std::nullopt;
    return std::vector<std::string>{account->moduleName};
}

std::vector<std::string> Messenger::modules() const {
    std::vector<std::string> names;
    for (PROTO_INTERFACE* account : plugin_.accounts())
        names.push_back(account->moduleName);
    return names;
}

}  // namespace app
