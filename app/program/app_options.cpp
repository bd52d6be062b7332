/*
 * Parses veltrana's command line with CLI11 into AppOptions and finds where the profile and the
 * plug-in are by default. The demo and web subcommands fall through, so options they do not know
 * go to the main command. Flags are read into local variables first and turned into AppOptions
 * fields only after a successful parse.
 */
#include "app/program/app_options.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdlib>

namespace app {
namespace {

// The longest first reconnect wait that can be asked for: the back-off's cap,
// which no wait goes beyond anyway.
constexpr std::chrono::milliseconds kLongestFirstReconnectDelay = std::chrono::minutes(5);

}  // namespace

// CLI11 reports --help and every bad argument as a ParseError. cli.exit prints the help or the
// error and gives the code to end with, 0 for help.
std::optional<AppOptions> parseArguments(int argc, char** argv, int& exitCode) {
    AppOptions options;
    CLI::App cli{"veltrana: a terminal messenger. Commands are read from standard input."};
    cli.add_option("--profile", options.profile,
                   "Profile folder (settings, key file, history, log)");
    cli.add_option("--plugin", options.plugin, "Protocol plug-in library to load");
    cli.add_flag("--verbose", options.verbose, "Also write the log to standard error");
    bool noNotify = false;
    cli.add_flag("--no-notify", noNotify,
                 "No bell and no desktop notification when a message arrives for a "
                 "conversation not in focus ('notify on' turns them on again)");
    // Starts at the default of 5000 ms, so leaving the option out keeps it. Accepted values run
    // from 1 ms to 300000 ms.
    int64_t reconnectMs = options.reconnectDelay.count();
    cli.add_option("--reconnect-delay-ms", reconnectMs,
                   "First wait before an account that dropped goes online again; it doubles "
                   "with every failed try, up to 5 minutes")
        ->check(CLI::Range(int64_t{1}, int64_t{kLongestFirstReconnectDelay.count()}));
    CLI::App* demo = cli.add_subcommand(
        "demo", "Start quorvel-sim with its demo data and open a fresh demo profile on it");
    demo->add_option("--sim", options.sim, "The quorvel-sim program");
    demo->add_flag("--web", options.web, "Open the demo in a browser tab instead of the terminal");
    demo->add_option("--port", options.port, "The browser face's port (default: any free one)");
    demo->fallthrough();
    CLI::App* web = cli.add_subcommand(
        "web",
        "The messenger in a browser tab only: prints the address to open, runs until "
        "Ctrl-C or SIGTERM");
    web->add_option("--port", options.port, "The port on 127.0.0.1 (default: any free one)");
    web->fallthrough();
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        exitCode = cli.exit(error);
        return std::nullopt;
    }
    options.demo = demo->parsed();
    // 'veltrana web' and 'veltrana demo --web' both set web.
    options.web = options.web || web->parsed();
    // The option is phrased as a negative. Without --no-notify, notify stays true.
    options.notify = !noNotify;
    options.reconnectDelay = std::chrono::milliseconds(reconnectMs);
    return options;
}

std::filesystem::path defaultProfileFolder() {
    // A variable that is set but empty counts as unset, so it falls through to the next case.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
        return std::filesystem::path(data) / "veltrana";
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home) / ".local" / "share" / "veltrana";
    }
    return {};
}

std::filesystem::path programFolder() {
    std::error_code error;
    // Linux's link to the running executable. When it cannot be read, the current folder stands in
    // for the program's.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

std::filesystem::path defaultPluginPath() {
    constexpr const char* kPluginFile = "libquorvel.so";
    std::filesystem::path folder = programFolder();
    std::filesystem::path beside = folder / kPluginFile;
    // VELTRANA_PLUGINDIR_FROM_BINDIR: the installed plug-in folder seen from the
    // installed program's, made by the build from its install layout.
    std::filesystem::path installed =
        (folder / VELTRANA_PLUGINDIR_FROM_BINDIR / kPluginFile).lexically_normal();
    std::error_code error;
    // The file beside the program wins whenever it exists. An exists() error counts as not
    // existing, so a failed check falls back to the path beside the program.
    if (!std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error)) {
        return installed;
    }
    return beside;
}

}  // namespace app
