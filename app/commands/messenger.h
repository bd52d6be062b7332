// The command loop of veltrana: reads one command a line, runs it against
// the loaded protocol plug-in and its accounts, and prints results. Live
// events (live_events.h) are printed in between by other threads.
//
// Every call into a plug-in operation runs inside a runtime::HostCall scope.
// Used from the program's main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/command_line.h"
#include "app/commands/completion.h"
#include "app/commands/photo_commands.h"
#include "app/core/account_waits.h"
#include "app/core/account_watch.h"
#include "app/core/backoff.h"
#include "app/core/contact_directory.h"
#include "app/core/core_events.h"
#include "app/core/history_reader.h"
#include "app/core/message_search.h"
#include "app/core/outbox.h"
#include "app/core/outbox_sender.h"
#include "app/core/questions.h"
#include "app/core/reconnect.h"
#include "app/core/room_watch.h"
#include "app/core/scheduler.h"
#include "app/core/send_outcomes.h"
#include "app/core/sent_messages.h"
#include "app/core/transfers.h"
#include "app/terminal/console.h"
#include "app/terminal/console_questions.h"
#include "app/terminal/event_lines.h"
#include "app/terminal/live_events.h"
#include "app/terminal/message_alerts.h"
#include "app/terminal/notifier.h"
#include "app/terminal/photo_opener.h"
#include "app/terminal/room_events.h"
#include "app/terminal/transfer_lines.h"
#include "app/terminal/user_prompts.h"
#include "app/web/web_face.h"
#include "runtime/frame/plugin_library.h"

class PROTO_INTERFACE;

namespace app {

class Messenger {
  public:
    // reconnect: the delays before an account that dropped goes online again.
    Messenger(runtime::PluginLibrary& plugin, Console& console, BackoffPolicy reconnect = {});
    ~Messenger();
    Messenger(const Messenger&) = delete;
    Messenger& operator=(const Messenger&) = delete;

    // Reads and runs commands until "quit" or the end of input, then stops
    // the accounts (their last status changes are still shown). At the end
    // of input, logins and sends under way are waited for first. Gives the
    // program's exit status: 1 when the input ended right after a command
    // that failed, or an account asked to go online never did, else 0.
    int run();
    // Runs one command line; false for "quit".
    bool execute(const std::string& line);
    // Stops every account, showing their last status changes; idempotent.
    void stopAccounts();
    // Creates an account with the settings module `module`; nullptr after
    // printing why it could not. askedAt: the face whose person asked for it.
    PROTO_INTERFACE* createAccount(
        const std::string& module, const std::string& displayName,
        AccountListChanged::AskedAt askedAt = AccountListChanged::AskedAt::Nobody);
    // What tab completion offers: the commands, account names, contact and
    // room names.
    CompletionSources completionSources() const;
    // Messages for a conversation not in focus are told through `notifier`,
    // from the start when `on` ('notify' switches). Call before accounts go online.
    void useNotifier(std::unique_ptr<Notifier> notifier, bool on);
    // Sets online the accounts that were online at the last quit, unless
    // their option says otherwise ('autoonline').
    void goOnlineAtStart();
    // The commands, their usage, arguments and help: what dispatch, 'help'
    // and completion read.
    const CommandTable& commands() const { return commands_; }
    // The same commands without a messenger to run them: to read.
    static CommandTable commandList();
    // What the core tells its faces, and the questions it puts to them: for
    // another face beside the terminal.
    CoreEvents& events() { return events_; }
    Questions& questions() { return questions_; }

    // web_commands.cpp: the browser face beside (or instead of) the terminal.
    // The page's files are in `folder` (app/web/page_folder.h).
    void useWebPages(std::filesystem::path folder) { webPages_ = std::move(folder); }
    // Starts the browser face on 127.0.0.1 (port: any free one when nothing
    // or 0); gives its address with the token, or nothing after printing why
    // not. Its requests are served between commands, never during one.
    std::optional<std::string> startWeb(std::optional<uint16_t> port = std::nullopt);
    // Ends it (pages in flight get their answer first); idempotent.
    void stopWeb();

  private:
    using Words = std::vector<std::string>;

    // The table, its handlers run on `messenger`; none when it is nullptr.
    static CommandTable declareCommands(Messenger* messenger);
    // execute() without keeping whether the command failed.
    bool runLine(const std::string& typed);
    // Every command, or those the topic names.
    void help(const Words& topic);
    static std::vector<std::string> helpNotes();
    void listAccounts();
    void addAccount(const Words& words);
    void editAccount(const std::string& module);
    void accountOptions(const std::string& module);
    void removeAccount(const std::string& module);
    // createAccount() and the removal after the question, for any face:
    // nullptr, or false, with the reason in `problem` (no such account, or a
    // profile that could not erase it: it stays). Removing an account erases
    // its contacts, history and settings and drops its outbox entries. Every
    // face hears of it (AccountListChanged).
    PROTO_INTERFACE* createAccount(const std::string& module, const std::string& displayName,
                                   AccountListChanged::AskedAt askedAt, std::string& problem);
    bool destroyAccount(std::string module, AccountListChanged::AskedAt askedAt,
                        std::string& problem);
    void setStatus(const std::string& module, int status);
    void contacts(const Words& words);
    void history(const Words& words);
    // Prints a page of the conversation (hints, unread marker, lines) and
    // marks what it showed read. contactAsTyped names it in the hints.
    void showHistoryPage(const ContactView& view, const std::string& contactAsTyped,
                         const ShownPage& page, std::optional<std::size_t> countGiven);
    // search_commands.cpp: finding messages by their words.
    void search(const std::string& line);
    void showSearchPage(const FoundPage& page);
    // Whom "from <name>" means, in a conversation or anywhere; nothing after
    // printing why no one.
    std::optional<runtime::SearchAuthor> authorNamed(const std::string& name,
                                                     std::optional<MCONTACT> conversation);
    void send(const std::string& line, const Words& words);
    void rooms(const Words& words);
    void members(const Words& words);
    // False after printing why nothing was sent.
    bool sendToRoom(MCONTACT room, const std::string& text);
    bool sendToContact(MCONTACT contact, const ContactView& view, const std::string& text);
    void listOutbox();
    void resend(const Words& words);
    // Hands outbox entry `number` to its account again at once, as 'resend'
    // does for either face; the problem in words when it cannot, else empty.
    std::string resendEntry(int number);
    // Hands an entry marked as being sent to its account again.
    void sendOutboxEntry(const OutboxEntry& entry);
    // 'discard <number>': asks first, then drops the entry for good.
    void discard(const Words& words);
    // Drops outbox entry `number` for good, as 'discard' answered yes does
    // for either face (the line or notice comes with the core's event); the
    // problem in words when it cannot, else empty.
    std::string discardEntry(int number);
    void wait(const Words& words);
    // No text waits for its acknowledgement, no transfer runs, nothing of
    // the outbox is being sent or waits for its echo.
    bool idle();
    int statusOf(const std::string& module) const;
    // Sets the account online (a reconnect); no-op when it is gone.
    void goOnline(const std::string& module);
    void showNetwork();
    void setCaBundle(const std::string& file);
    void setConnectTo(const std::string& line);
    // A connect-to that sends every host name of the service to one place.
    static std::string connectToExample();
    static std::string serviceHostNames();  // "api.quorvel.example, ..."

    // The command 'web' and 'web stop'.
    void web(const Words& words);
    // At a terminal with a desktop: asks whether to open the address in the
    // browser (answered by the next line), and opens it on "yes".
    void offerToOpen(const std::string& address);
    // What the browser face asks of the messenger (web_actions.h).
    class WebSide;

    // talk_commands.cpp: a conversation in focus, and the unread ones.
    // The command a typed line stands for; nothing when it was a message to
    // the conversation in focus (sent) or meant nothing (said why).
    std::optional<std::string> commandOfLine(const std::string& typed);
    bool isCommandName(std::string_view word) const;  // the command table's first words
    void talk(const Words& words);
    void sendToFocus(const std::string& text);
    void say(const std::string& line);  // "say <text>" typed with no '/'
    void unread(const Words& words);
    void next(const Words& words);
    // start_and_alerts.cpp: going online at start, notifications.
    void autoOnline(const Words& words);
    void notify(const Words& words);
    void rememberStatusAtQuit();

    // The live account named `module` in any letter case, or nullptr after
    // printing an error.
    PROTO_INTERFACE* accountNamed(const std::string& module);
    std::vector<std::string> modules() const;
    // The account named after the command, or every account when none is;
    // nothing after printing an error for an unknown name.
    std::optional<std::vector<std::string>> accountsToList(const Words& words);

    runtime::PluginLibrary& plugin_;
    Console& console_;
    CoreEvents events_;                  // what the core tells its faces; outlives them all
    Questions questions_;                // put to every face; closed by stopAccounts()
    EventLines eventLines_;              // the terminal's lines for them
    ConsoleQuestions consoleQuestions_;  // the terminal's face for questions
    UserPrompts prompts_;                // the host's message boxes; until the accounts stopped
    std::unique_ptr<Notifier> notifier_;
    MessageAlerts alerts_;  // used by live_
    SentMessages sent_;
    AccountWatch watch_;
    LiveEvents live_;
    RoomWatch roomWatch_;
    RoomEvents roomEvents_;
    Transfers transfers_;
    PhotoOpener opener_;  // ends (and closes the console) before the transfers are cancelled
    TransferLines transferLines_;
    PhotoCommands photos_;
    Outbox outbox_;
    SendOutcomes outcomes_;
    ThreadScheduler scheduler_;  // stopped by stopAccounts(), before reconnect_ goes
    Reconnector reconnect_;
    CommandTable commands_;
    HistoryReader reader_;       // what "history" showed last of each conversation
    MessageSearch search_;       // the last search's results, for "search more" and "history at"
    bool quitting_ = false;      // "quit" was typed
    OutboxSender outboxSender_;  // uses scheduler_ too
    AccountWaits waits_;
    // Held while a command runs and while the browser face acts, so that the
    // two never drive the messenger at once.
    std::timed_mutex driving_;
    std::filesystem::path webPages_;
    std::unique_ptr<web::WebActions> webSide_;
    std::unique_ptr<web::WebFace> web_;       // uses webSide_ and events_
    std::unique_ptr<web::WebFace> retiring_;  // 'web stop': ended once the command is done
    bool stopped_ = false;
    bool lastCommandFailed_ = false;
};

}  // namespace app
