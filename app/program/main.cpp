// veltrana: the terminal messenger. Loads a protocol plug-in into the
// runtime, opens a profile, and runs commands read from standard input, or
// serves the browser face alone ('veltrana web', 'veltrana demo --web').
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <istream>
#include <memory>

#include "app/commands/completion.h"
#include "app/commands/messenger.h"
#include "app/program/app_options.h"
#include "app/program/demo.h"
#include "app/terminal/colour.h"
#include "app/terminal/console.h"
#include "app/terminal/interruptible_input.h"
#include "app/terminal/interrupts.h"
#include "app/terminal/line_editor.h"
#include "app/terminal/notifier.h"
#include "app/terminal/upgrade_progress.h"
#include "app/web/page_folder.h"
#include "host/dialogs.h"
#include "host/proto.h"
#include "host/settings.h"
#include "host/utils.h"
#include "runtime/acks/host_call.h"
#include "runtime/frame/runtime.h"
#include "runtime/net/network_settings.h"
#include "runtime/store/profile.h"
#include "runtime/ui/browser.h"
#include "runtime/util/heap_tuning.h"

namespace {

namespace fs = std::filesystem;

fs::path pluginPath(const app::AppOptions& options) {
    return options.plugin.empty() ? app::defaultPluginPath() : options.plugin;
}

fs::path baseFolder(const app::AppOptions& options) {
    fs::path folder = options.profile.empty() ? app::defaultProfileFolder() : options.profile;
    if (folder.empty())
        throw std::runtime_error("no profile folder: set HOME or use --profile");
    return folder;
}

// Runs the command loop; a person at a terminal gets line editing, a command
// history kept in the profile and tab completion. Gives the exit status.
int runCommands(app::Messenger& messenger, app::Console& console, const fs::path& profile,
                app::Interrupts& interrupts) {
    if (!console.interactive()) {
        return messenger.run();
    }
    app::LineEditor editor(
        profile / "command_history",
        [&messenger](std::string_view before) {
            return app::pressTab(before, messenger.completionSources());
        },
        &interrupts);
    console.useLineEditor(&editor);
    const int status = messenger.run();
    console.useLineEditor(nullptr);
    return status;
}

// Waits until SIGINT or SIGTERM (or SIGHUP) asks the program to end.
void waitForTheEnd(app::Interrupts& interrupts) {
    for (;;) {
        pollfd signalled{interrupts.fd(), POLLIN, 0};
        if (::poll(&signalled, 1, -1) < 0 && errno != EINTR)
            return;
        if (interrupts.take() != app::Interrupts::Signal::None)
            return;
    }
}

// At a terminal with a desktop, asks on standard input whether to open the
// address in the browser. An interrupt while it waits reads as "no" and is
// left for waitForTheEnd.
void offerToOpenHere(const std::string& address, std::istream& in) {
    app::web::AddressOffer offer;
    offer.desktop = app::web::desktopHere();
    offer.terminal = isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0;
    offer.ask = [&in](const std::string& question, std::function<void(bool)> answered) {
        std::cout << "veltrana web: " << question << " [y/n] " << std::flush;
        std::string line;
        answered(static_cast<bool>(std::getline(in, line)) && app::isYes(line));
    };
    offer.open = runtime::openWithXdgOpen;
    offer.tell = [](const std::string& line) {
        std::cout << "veltrana web: " << line << std::endl;
    };
    app::web::offerToOpen(address, std::move(offer));
}

// The browser face alone: prints the address to open on standard output and
// serves the page until the program is asked to end. Gives the exit status.
int serveWebFace(app::Messenger& messenger, const app::AppOptions& options, std::istream& in,
                 app::Interrupts& interrupts) {
    std::optional<std::string> address = messenger.startWeb(options.port);
    if (!address)
        return 1;
    std::cout << "veltrana web: open " << *address << "\n"
              << "veltrana web: Ctrl-C ends it" << std::endl;
    offerToOpenHere(*address, in);
    waitForTheEnd(interrupts);
    return 0;
}

// Runs the terminal's command loop, or the browser face instead of it.
int runFace(app::Messenger& messenger, const app::AppOptions& options, app::Console& console,
            const fs::path& history, std::istream& in, app::Interrupts& interrupts) {
    // The page's files for either face: 'web' at the terminal serves them too.
    messenger.useWebPages(app::web::pageFolderBeside(app::programFolder()));
    if (options.web)
        return serveWebFace(messenger, options, in, interrupts);
    return runCommands(messenger, console, history, interrupts);
}

app::BackoffPolicy reconnectPolicy(const app::AppOptions& options) {
    app::BackoffPolicy policy;
    policy.base = options.reconnectDelay;
    return policy;
}

// Notifications of messages for a conversation not in focus are for a person
// at a terminal; a script switches them on with 'notify on'.
void useNotifications(app::Messenger& messenger, const app::AppOptions& options,
                      app::Console& console) {
    messenger.useNotifier(app::makeMessageNotifier(console.terminalOutput()),
                          options.notify && console.interactive());
}

int runMessenger(const app::AppOptions& options, app::Console& console, std::istream& in,
                 app::Interrupts& interrupts) {
    fs::path folder = baseFolder(options);
    // An older profile may need its search index built as it opens.
    app::ShowUpgradeProgress upgrade(console);
    // The runtime creates the folder, or refuses one that is not safe to use.
    runtime::Runtime host({folder, options.verbose});
    runtime::PluginLibrary& plugin = host.loadPlugin(pluginPath(options));
    app::Messenger messenger(plugin, console, reconnectPolicy(options));
    useNotifications(messenger, options, console);
    if (console.interactive() || options.web)
        console.print("profile: " + folder.string());
    messenger.goOnlineAtStart();
    return runFace(messenger, options, console, folder, in, interrupts);
}

// Types the demo credentials into the account page, as a user would: the
// password field gets the password, the first other field the login.
bool enterDemoCredentials(PROTO_INTERFACE& account) {
    std::unique_ptr<CDlgBase> page;
    {
        runtime::HostCall scope;
        page.reset(account.CreateAccountPage(nullptr));
    }
    if (!page || !page->GetTemplate())
        return false;
    bool login = false;
    bool password = false;
    for (const DialogControl& control : page->GetTemplate()->controls) {
        auto* edit = dynamic_cast<CCtrlEdit*>(page->FindControl(control.id));
        if (!edit || control.kind != DialogControlKind::Edit)
            continue;
        if (edit->IsPassword() && !password) {
            password = edit->SetUserText(utf8ToWide(app::kDemoPassword)) == EditInput::Accepted;
        } else if (!edit->IsPassword() && !login) {
            login = edit->SetUserText(utf8ToWide(app::kDemoLogin)) == EditInput::Accepted;
        }
    }
    return login && password && page->Apply();
}

int runDemo(const app::AppOptions& options, app::Console& console, std::istream& in,
            app::Interrupts& interrupts) {
    fs::path base = baseFolder(options);
    // The demo profiles and the command history live here.
    runtime::prepareProfileFolder(base);
    fs::path folder = app::freshDemoFolder(base);
    fs::path sim = options.sim.empty() ? app::programFolder() / "quorvel-sim" : options.sim;
    console.print("starting the simulated service ...");
    // Declared first: the service stops only after the accounts have.
    // The demo friend answers at once, so the poll that follows a send shows it.
    app::DemoService service(sim, folder, {"--reply-delay-ms", "0"});

    runtime::Runtime host({folder, options.verbose});
    writeSetting(0, runtime::net::kNetworkModule, runtime::net::kCaBundleKey,
                 std::string_view(service.ready().caFile));
    writeSetting(0, runtime::net::kNetworkModule, runtime::net::kConnectToKey,
                 std::string_view(app::simConnectTo(service.ready().port)));
    runtime::PluginLibrary& plugin = host.loadPlugin(pluginPath(options));
    app::Messenger messenger(plugin, console, reconnectPolicy(options));
    useNotifications(messenger, options, console);

    PROTO_INTERFACE* account = messenger.createAccount(app::kDemoAccount, "Quorvel demo");
    if (!account || !enterDemoCredentials(*account)) {
        console.error("the demo account could not be set up");
        return 1;
    }
    console.print("demo profile: " + folder.string());
    console.print("service: 127.0.0.1:" + std::to_string(service.ready().port) +
                  " (as api.quorvel.example)");
    if (!options.web)
        console.print(app::demoWelcome());
    messenger.execute(std::string("online ") + app::kDemoAccount);
    // Each demo has a fresh profile; the typed commands are kept beside them.
    return runFace(messenger, options, console, base, in, interrupts);
}

// Characters as the user's terminal sends them, so that the line editor reads
// any language. Only LC_CTYPE: numbers are written and read the C way. A
// locale without a character set (C, POSIX) would let the editor drop every
// non-ASCII character, while names and messages are UTF-8: then C.UTF-8.
void takeUsersCharacters() {
    const char* taken = std::setlocale(LC_CTYPE, "");
    if (taken == nullptr || std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

int main(int argc, char** argv) {
    runtime::util::keepFreedHeap();
    takeUsersCharacters();
    // A peer that closes a connection must not kill the program.
    signal(SIGPIPE, SIG_IGN);
    int exitCode = 0;
    std::optional<app::AppOptions> options = app::parseArguments(argc, argv, exitCode);
    if (!options)
        return exitCode;
    // Ctrl-C and SIGTERM end the program as "quit" does; they wake the
    // waits for input instead of stopping the program where it is.
    app::Interrupts interrupts;
    app::InterruptibleInput input(STDIN_FILENO, interrupts);
    std::istream in(&input);
    // The browser face alone reads no commands and asks nothing at the
    // terminal but whether to open its address (its other questions wait for
    // the page); what the terminal face would
    // print goes to standard error, standard output says where the page is.
    const bool web = options->web;
    app::Console console(!web && isatty(STDIN_FILENO) != 0, in, web ? std::cerr : std::cout,
                         !web && isatty(STDOUT_FILENO) != 0);
    console.useInterrupts(&interrupts);
    console.setColourNames(!web && app::colourWantedHere());
    if (web)
        console.close();
    try {
        return options->demo ? runDemo(*options, console, in, interrupts)
                             : runMessenger(*options, console, in, interrupts);
    } catch (const runtime::ProfileError& error) {
        console.error(std::string("profile: ") + error.what());
    } catch (const runtime::PluginError& error) {
        console.error(std::string("plug-in: ") + error.what());
    } catch (const std::exception& error) {
        console.error(error.what());
    }
    return 1;
}
