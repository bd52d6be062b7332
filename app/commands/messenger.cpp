/*
 * Runs the terminal's command loop over a protocol plug-in's accounts and the shared core
 * components that report through one CoreEvents and one Questions. The constructor builds those
 * components, gives the outbox its profile folder and links the components to one another, then
 * builds the command table whose handlers call back into this Messenger. run() feeds each line to
 * execute(), which holds driving_ while runLine() turns the line into a table command. At quit or
 * end of input, stopAccounts() takes things down in a fixed order so that no account reconnects
 * and no question stays blocked while the accounts stop.
 */
#include "app/commands/messenger.h"

#include <chrono>

#include "app/commands/command_line.h"
#include "app/commands/export_command.h"
#include "app/commands/talk_focus.h"
#include "app/core/contact_directory.h"
#include "app/core/demo_account.h"
#include "host/proto.h"
#include "host/utils.h"
#include "runtime/acks/host_call.h"
#include "runtime/frame/account_lifecycle.h"
#include "runtime/store/profile.h"

namespace app {
namespace {

// Quotes each word with quoteWord() and puts one space between words but none before the first; an
// empty vector gives an empty string.
std::string joinWords(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + quoteWord(word);
    return text;
}

}  // namespace

// Members are built in their declaration order, so each one here is handed only objects declared
// above it. The reconnect_ and outboxSender_ callbacks capture `this` and call goOnline() and
// sendOutboxEntry() later, from the scheduler's side.
Messenger::Messenger(runtime::PluginLibrary& plugin, Console& console, BackoffPolicy reconnect)
    : plugin_(plugin),
      console_(console),
      questions_(events_),
      eventLines_(console, events_),
      consoleQuestions_(console, events_, questions_),
      prompts_(console, questions_, events_),
      sent_(events_),
      watch_(events_),
      live_(console, events_),
      roomWatch_(events_),
      roomEvents_(console, events_),
      transfers_(events_),
      opener_(console, questions_),
      transferLines_(console, events_, opener_),
      photos_(plugin, console, transfers_, opener_),
      outbox_([&console](const std::string& problem) { console.error(problem); }),
      outcomes_(events_, outbox_),
      reconnect_(events_, scheduler_, reconnect,
                 [this](const std::string& module) { goOnline(module); }),
      outboxSender_(outbox_, events_, scheduler_,
                    [this](const OutboxEntry& entry) { sendOutboxEntry(entry); }) {
    // An empty profile folder is passed on empty; joining it would turn it into the relative path
    // "outbox".
    const std::filesystem::path folder = runtime::profileFolder();
    outbox_.open(folder.empty() ? folder : folder / "outbox");
    // These links are made after construction, and stopAccounts() undoes the one to scheduler_
    // before the scheduler is gone.
    sent_.keepOutcomesIn(&outcomes_);
    live_.alertThrough(&alerts_);
    watch_.deferThrough(&scheduler_);
    // Built with `this`, so every handler is bound; commandList() builds the same table with no
    // handlers.
    commands_ = declareCommands(this);
    transfers_.keepOutcomesIn(&outcomes_);
}

Messenger::~Messenger() {
    stopAccounts();
}

int Messenger::run() {
    if (console_.interactive())
        console_.print("veltrana: type 'help' for the commands");
    bool quit = false;
    // The loop ends at end of input (no line) or when execute() returns false, which is "quit" or
    // "exit".
    while (std::optional<std::string> line = console_.readCommand()) {
        if (!execute(*line)) {
            quit = true;
            break;
        }
    }
    // Only at end of input does it wait, up to 60 s for logins and then up to 60 s more for sends
    // and transfers; after "quit" nothing is waited for.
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
    // Read before stopAccounts(), so that the status checked is the one each account had when
    // "quit" was typed.
    for (const std::string& module : modules()) {
        if (quit && isConnectingStatus(statusOf(module)))
            loginsCut.push_back(module);
    }
    stopAccounts();
    // execute() stores false here when the command was "quit", so quitting never counts as a
    // failure; only a failed command right before end of input does.
    bool failed = lastCommandFailed_;
    // A module that never went online is excused only when "quit" cut its login short and the
    // login was not refused. For example, one still connecting at quit is skipped, but one whose
    // confirmation was declined is still reported and makes the exit status 1.
    for (const std::string& module : waits_.neverOnline()) {
        if (std::find(loginsCut.begin(), loginsCut.end(), module) != loginsCut.end() &&
            !waits_.loginRefused(module))
            continue;
        console_.error("[" + module + "] was asked to go online and never did");
        failed = true;
    }
    return failed ? 1 : 0;
}

// The stopped_ flag makes a second call do nothing, so the destructor can call it after run()
// already has.
void Messenger::stopAccounts() {
    if (stopped_)
        return;
    stopped_ = true;
    // The page acts no more once the accounts begin to stop.
    stopWeb();
    // No account comes back online while the accounts are stopped.
    reconnect_.stop();
    // The scheduler stops before watch_ is unlinked from it; after that, watch_ reports events as
    // they happen instead of deferring them.
    scheduler_.stop();
    // The scheduler goes before watch_ does: the last events are told at once.
    watch_.deferThrough(nullptr);
    // A question still waiting (a login confirmation) is answered "no" at
    // the terminal, any other gets its default, so that the account's
    // thread can finish.
    console_.close();
    questions_.close();
    rememberStatusAtQuit();
    // Each account's watch is told it is leaving before the account stops, so that account's last
    // status changes are still handled.
    for (PROTO_INTERFACE* account : plugin_.accounts()) {
        watch_.accountLeaving(account->moduleName);
        runtime::stopAccount(*account);
    }
}

// Returns false only when the command set quitting_; errors and lines sent as messages return true
// and the loop goes on.
bool Messenger::runLine(const std::string& typed) {
    // A line for the conversation in focus is sent, not run.
    const std::optional<std::string> meant = commandOfLine(typed);
    // No command: the line went to the conversation in focus, or commandOfLine() has already
    // printed why it meant nothing.
    if (!meant)
        return true;
    const std::string& line = *meant;
    ParsedLine parsed = splitWords(line);
    // A line that cannot be split into words (its error text comes from splitWords()) is reported
    // and not dispatched.
    if (!parsed.error.empty()) {
        console_.error(parsed.error);
        return true;
    }
    // commands_.run() gives an empty string on success, otherwise the problem text, which is
    // printed here.
    if (std::string problem = commands_.run(line, parsed.words); !problem.empty()) {
        // In focus, "next time?" may have been meant as a message.
        if (alerts_.focus() != 0 && !typed.starts_with('/') && !parsed.words.empty())
            problem += " (a message that starts with it: /say " + parsed.words[0] + " ...)";
        console_.error(problem);
    }
    return !quitting_;
}

// A command counts as failed when the console's error count went up while it ran, whatever the
// handler returned.
bool Messenger::execute(const std::string& typed) {
    // A command failed when it printed an error; "quit" does not fail.
    const uint64_t errorsBefore = console_.errorCount();
    bool goOn = true;
    {
        // The lock is scoped to runLine() alone, so it is released before retiring_ is reset
        // below.
        std::lock_guard<std::timed_mutex> driving(driving_);
        goOn = runLine(typed);
    }
    // A face stopped by the command ends here, once a request of its page
    // that waited for the command has been answered.
    retiring_.reset();
    // goOn is false after "quit", so quitting never marks the command as failed.
    lastCommandFailed_ = goOn && console_.errorCount() != errorsBefore;
    return goOn;
}

// Gives a table whose handlers are empty: for usage, help and completion only, never for dispatch.
CommandTable Messenger::commandList() {
    return declareCommands(nullptr);
}

// Every command, once: its usage, the kind of each word after its name, one
// line of help, an example, and what it does.
CommandTable Messenger::declareCommands(Messenger* messenger) {
    using Call = CommandCall;
    using K = ArgKind;
    // optionalArg wraps an argument kind as one the user may leave out.
    const auto opt = optionalArg;
    // The handler run on `messenger`; none in a table that is only read.
    auto on = [messenger](auto handler) -> CommandHandler {
        if (messenger == nullptr)
            return {};
        return [messenger, handler](const Call& c) { handler(*messenger, c); };
    };
    CommandTable table({
        {"help",
         "help [<command>]",
         {opt(K::CommandName), opt(K::CommandName)},
         "every command, or one with an example",
         "help send",
         on([](Messenger& m, const Call& c) {
             // Passes every word after "help" as the topic, so "help account add" describes the
             // two-word command.
             m.help({c.words.begin() + 1, c.words.end()});
         })},
        {"accounts",
         "accounts",
         {},
         "the accounts and their status",
         "",
         on([](Messenger& m, const Call&) { m.listAccounts(); })},
        {"account add",
         "account add <account> [<name>]",
         {{K::NewAccount}, opt(K::Text)},
         "a new account: short name, shown name",
         "account add Q1 Dana at Quorvel",
         on([](Messenger& m, const Call& c) { m.addAccount(c.words); })},
        {"account edit",
         "account edit <account>",
         {{K::Account}},
         "its login and password (account page)",
         "account edit Q1",
         on([](Messenger& m, const Call& c) { m.editAccount(c.words[2]); })},
        {"account options",
         "account options <account>",
         {{K::Account}},
         "login, password, seconds between polls",
         "account options Q1",
         on([](Messenger& m, const Call& c) { m.accountOptions(c.words[2]); })},
        {"account remove",
         "account remove <account>",
         {{K::Account}},
         "deletes it, contacts and history too",
         "account remove Q1",
         on([](Messenger& m, const Call& c) { m.removeAccount(c.words[2]); })},
        {"online",
         "online <account>",
         {{K::Account}},
         "logs in; after a drop, again by itself",
         "online Q1",
         on([](Messenger& m, const Call& c) { m.setStatus(c.words[1], kStatusOnline); })},
        {"offline",
         "offline <account>",
         {{K::Account}},
         "logs out and stops reconnecting",
         "offline Q1",
         on([](Messenger& m, const Call& c) { m.setStatus(c.words[1], kStatusOffline); })},
        {"contacts",
         "contacts [<account>]",
         {opt(K::Account)},
         "contacts: online state, unread count",
         "contacts Q1",
         on([](Messenger& m, const Call& c) { m.contacts(c.words); })},
        {"history",
         "history <contact> [N|more|newer|at <result#>]",
         {{K::ContactOrRoom}, opt(K::Text)},
         "the newest N; more: the page before, newer: after, at: a search result",
         "history Elliot more",
         on([](Messenger& m, const Call& c) { m.history(c.words); })},
        {"export",
         "export <contact|room> [FILE] [--json]",
         {{K::ContactOrRoom}, opt(K::Path), opt(K::Path)},
         "a whole conversation into a file (--json: JSON lines)",
         "export Elliot ~/elliot.jsonl --json",
         on([](Messenger& m, const Call& c) { exportHistory(m.console_, m.modules(), c.words); })},
        {"search",
         "search <words> [in <contact>] [from <name>]",
         {{K::Text}},
         "finds messages, newest first; 'search more' goes on",
         "search \"see you\" in Elliot from me",
         on([](Messenger& m, const Call& c) { m.search(c.line); })},
        {"send",
         "send <contact> <text>",
         {{K::ContactOrRoom}, {K::Text}},
         "sends a message to a contact or room",
         "send Elliot see you at eight",
         on([](Messenger& m, const Call& c) { m.send(c.line, c.words); })},
        {"outbox",
         "outbox",
         {},
         "messages and photos not sent yet: why, when again",
         "",
         on([](Messenger& m, const Call&) { m.listOutbox(); })},
        {"resend",
         "resend <number>",
         {{K::Number}},
         "sends an outbox entry now (online does it too)",
         "resend 3",
         on([](Messenger& m, const Call& c) { m.resend(c.words); })},
        {"discard",
         "discard <number>",
         {{K::Number}},
         "drops an outbox entry for good (asks first)",
         "discard 3",
         on([](Messenger& m, const Call& c) { m.discard(c.words); })},
        {"wait online",
         "wait online <account> [<seconds>]",
         {{K::Account}, opt(K::Number)},
         "waits until it is online (60 s), or says why not",
         "wait online Q1 30",
         on([](Messenger& m, const Call& c) { m.wait(c.words); })},
        {"wait idle",
         "wait idle [<seconds>]",
         {opt(K::Number)},
         "waits until no send or transfer runs",
         "wait idle",
         on([](Messenger& m, const Call& c) { m.wait(c.words); })},
        {"rooms",
         "rooms [<account>]",
         {opt(K::Account)},
         "chat rooms: members, state, unread",
         "rooms Q1",
         on([](Messenger& m, const Call& c) { m.rooms(c.words); })},
        {"members",
         "members <room>",
         {{K::Room}},
         "the members of a chat room",
         "members \"Weekend hike\"",
         on([](Messenger& m, const Call& c) { m.members(c.words); })},
        {"sendphoto",
         "sendphoto <contact> <file> [<caption>]",
         {{K::ContactOrRoom}, {K::Path}, opt(K::Text)},
         "sends a JPEG, PNG, GIF, BMP or WEBP image",
         "sendphoto Elliot ~/cat.jpg Look at him",
         on([](Messenger& m, const Call& c) { m.photos_.sendPhoto(c.line, c.words); })},
        {"download",
         "download #<photo> [<file or folder>]",
         {{K::Photo}, opt(K::Path)},
         "saves a photo (default: downloads/)",
         "download #12 ~/Pictures/",
         on([](Messenger& m, const Call& c) { m.photos_.download(c.words, false); })},
        {"open",
         "open #<photo>",
         {{K::Photo}},
         "saves a photo, opens it in the viewer",
         "open #12",
         on([](Messenger& m, const Call& c) { m.photos_.download(c.words, true); })},
        {"link",
         "link #<photo>",
         {{K::Photo}},
         "the photo's address on the service",
         "link #12",
         on([](Messenger& m, const Call& c) { m.photos_.link(c.words); })},
        {"network",
         "network",
         {},
         "the network settings of this profile",
         "",
         on([](Messenger& m, const Call&) { m.showNetwork(); })},
        {"network ca-bundle",
         "network ca-bundle <file>|-",
         {{K::Path}},
         "trusted CAs (PEM file); - the system's",
         "network ca-bundle ca.pem",
         on([](Messenger& m, const Call& c) { m.setCaBundle(c.words[2]); })},
        {"network connect-to",
         "network connect-to <entries>|-",
         {{K::Text}},
         "points the service elsewhere; - undoes it",
         connectToExample(),
         on([](Messenger& m, const Call& c) { m.setConnectTo(c.line); })},
        {"talk",
         "talk [<contact|room>]",
         {opt(K::ContactOrRoom)},
         "puts a conversation in focus; alone: leaves it",
         "talk Elliot",
         on([](Messenger& m, const Call& c) { m.talk(c.words); })},
        {"unread",
         "unread",
         {},
         "conversations with unread messages, oldest first",
         "",
         on([](Messenger& m, const Call& c) { m.unread(c.words); })},
        {"next",
         "next",
         {},
         "shows the oldest unread messages, as history does",
         "",
         on([](Messenger& m, const Call& c) { m.next(c.words); })},
        {"notify",
         "notify [on|off]",
         {opt(K::OnOff)},
         "a bell or desktop notice for other conversations",
         "notify off",
         on([](Messenger& m, const Call& c) { m.notify(c.words); })},
        {"autoonline",
         "autoonline <account> [on|off]",
         {{K::Account}, opt(K::OnOff)},
         "goes online at start when it was online at quit",
         "autoonline Q1 off",
         on([](Messenger& m, const Call& c) { m.autoOnline(c.words); })},
        {"web",
         "web [stop]",
         {opt(K::Text)},
         "this messenger in a browser tab; stop ends it",
         "web",
         on([](Messenger& m, const Call& c) { m.web(c.words); })},
        {"quit",
         "quit",
         {},
         "takes the accounts offline and ends",
         "",
         on([](Messenger& m, const Call&) { m.quitting_ = true; })},
        {"exit", "exit", {}, "the same as quit", "", on([](Messenger& m, const Call&) {
             // "exit" sets the same flag as "quit"; runLine() returns false once the command has
             // run.
             m.quitting_ = true;
         })},
        {.name = std::string(kSayName),
         .usage = std::string(kSayName) + " <text>",
         .args = {{K::Text}},
         .help = "in focus /say sends a text as typed",
         .example = "/say help is on its way",
         .run = on([](Messenger& m, const Call& c) { m.say(c.line); }),
         .slashInFocus = true},
    });
    // The names of other chat programs, as aliases of ours.
    for (const FamiliarName& name : kFamiliarNames) {
        // Each familiar name is looked up under our command's name. It is skipped when that
        // command is not in the table or when both names are the same, which would add a
        // duplicate.
        const CommandSpec* ours = table.find({std::string(name.ours)});
        if (ours == nullptr || name.familiar == name.ours)
            continue;
        // The alias is a copy of our entry, with the same argument kinds and handler; only the
        // texts below and the flags change.
        CommandSpec alias = *ours;
        alias.name = name.familiar;
        // Keeps everything after our name: a usage "send <contact> <text>" under a familiar name X
        // becomes "X <contact> <text>".
        alias.usage = alias.name + alias.usage.substr(ours->name.size());
        alias.help = "the same as " + ours->name + " (in focus /" + alias.name + ")";
        // An example that does not start with our name is kept as it is.
        if (alias.example.starts_with(ours->name))
            alias.example = alias.name + alias.example.substr(ours->name.size());
        // An alias also works with a leading '/' in focus, and aliasOf records which command it
        // copies.
        alias.slashInFocus = true;
        alias.aliasOf = ours->name;
        table.add(std::move(alias));
    }
    return table;
}

void Messenger::help(const Words& topic) {
    // An unknown topic prints an error naming the words as typed (quoted) and prints no help
    // lines.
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
        "the demo: veltrana demo [--profile DIR] [--sim PATH] [--web]",
        std::string("  account ") + kDemoAccount + ", login " + kDemoLogin + ", password " +
            kDemoPassword,
        "another server for the service: 'network connect-to' maps each of",
    };
    // One host name a line: a list that fits any terminal.
    std::string hosts = serviceHostNames();
    // Splits the list at each ", ". For "a, b", start 0 finds ", " at 1 and adds "  a"; start 3
    // finds none, adds "  b" and jumps to the end. An empty list adds no lines.
    for (std::size_t start = 0; start < hosts.size();) {
        std::size_t end = hosts.find(", ", start);
        notes.push_back("  " + hosts.substr(start, end - start));
        start = end == std::string::npos ? hosts.size() : end + 2;
    }
    notes.push_back("  (see 'help network connect-to')");
    return notes;
}

// The first account whose name matches in any letter case is returned; the error is printed here,
// so callers just return on nullptr.
PROTO_INTERFACE* Messenger::accountNamed(const std::string& module) {
    // Account names are told apart without letter case: "online q1" is Q1.
    for (PROTO_INTERFACE* account : plugin_.accounts()) {
        if (compareTextNoCase(account->moduleName, module) == 0)
            return account;
    }
    console_.error("no account \"" + module + "\"; the accounts are listed by 'accounts'");
    return nullptr;
}

// Every contact name, room or not, goes into contacts; rooms are listed again in rooms. The
// commands entry points at commands_, so the sources are valid only while this Messenger lives.
CompletionSources Messenger::completionSources() const {
    CompletionSources sources;
    sources.commands = &commands_;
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

// words[1] is the account named after the command; with no name it gives every account, and an
// unknown name gives nothing after accountNamed() has printed the error.
std::optional<std::vector<std::string>> Messenger::accountsToList(const Words& words) {
    if (words.size() < 2)
        return modules();
    PROTO_INTERFACE* account = accountNamed(words[1]);
    if (!account)
        return std::nullopt;
    return std::vector<std::string>{account->moduleName};
}

// Names come in the order the plug-in lists its accounts.
std::vector<std::string> Messenger::modules() const {
    std::vector<std::string> names;
    for (PROTO_INTERFACE* account : plugin_.accounts())
        names.push_back(account->moduleName);
    return names;
}

}  // namespace app
