// The command line of veltrana and where its files are by default.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace app {

struct AppOptions {
    std::filesystem::path profile;  // empty: the default folder
    std::filesystem::path plugin;   // empty: defaultPluginPath()
    bool verbose = false;           // log lines on standard error too
    bool demo = false;
    // A message for a conversation not in focus rings the bell or shows a
    // desktop notification (at a terminal; 'notify on' for a script).
    bool notify = true;
    // The first wait before an account that dropped goes online again.
    std::chrono::milliseconds reconnectDelay{5000};
    std::filesystem::path sim;  // empty: quorvel-sim beside the program
    // The browser face instead of the terminal ('veltrana web', 'demo --web').
    bool web = false;
    uint16_t port = 0;  // the browser face's; 0: any free one
};

// Parses the arguments; nothing (after printing help or the error) when the
// program should end with exitCode.
std::optional<AppOptions> parseArguments(int argc, char** argv, int& exitCode);

// $XDG_DATA_HOME/veltrana, else ~/.local/share/veltrana; empty when neither
// variable is set.
std::filesystem::path defaultProfileFolder();
// The folder of the running program.
std::filesystem::path programFolder();
// libquorvel.so beside the program (a build tree), else in the plug-in folder
// of the installed tree the program is part of; the former when neither exists.
std::filesystem::path defaultPluginPath();

}  // namespace app
