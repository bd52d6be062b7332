/*
 * Runs quorvel-sim as a child process for the demo, reads the line it prints when it is ready, and
 * writes its port and control token into the demo folder. A fresh demo profile folder is made for
 * each run, and the welcome text lists the commands to try.
 */
#include "app/program/demo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace app {
namespace {

constexpr std::chrono::seconds kReadyTimeout{30};

}  // namespace

// Takes a line such as "quorvel-sim ready port=8443 ca_file=ca.pem control_token=abc". The first
// two words must be exactly "quorvel-sim ready". Other key=value words are ignored, and
// control_token may be missing.
std::optional<SimReady> parseSimReady(const std::string& line) {
    std::istringstream words(line);
    std::string first, second, word;
    if (!(words >> first >> second) || first != "quorvel-sim" || second != "ready") {
        return std::nullopt;
    }
    SimReady ready;
    while (words >> word) {
        // rfind at position 0 is a prefix test. 5, 8 and 14 are the lengths of "port=", "ca_file="
        // and "control_token=".
        if (word.rfind("port=", 0) == 0) {
            std::string_view digits(word.data() + 5, word.size() - 5);
            auto [ptr, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), ready.port);
            // The whole value must be digits: "port=80x" is refused.
            if (ec != std::errc() || ptr != digits.data() + digits.size())
                return std::nullopt;
        } else if (word.rfind("ca_file=", 0) == 0) {
            ready.caFile = word.substr(8);
        } else if (word.rfind("control_token=", 0) == 0) {
            ready.controlToken = word.substr(14);
        }
    }
    // A port outside 1..65535 or a missing CA file makes the line not a ready line.
    if (ready.port <= 0 || ready.port > 65535 || ready.caFile.empty())
        return std::nullopt;
    return ready;
}

DemoService::DemoService(const std::filesystem::path& simProgram,
                         const std::filesystem::path& folder,
                         const std::vector<std::string>& extraArgs) {
    std::vector<std::string> args{"--demo", "--ca-file", (folder / "sim-ca.pem").string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    // The simulator's standard error is appended to quorvel-sim.log in the demo folder.
    process_ = std::make_unique<ChildProcess>(simProgram, args, folder / "quorvel-sim.log");
    // Only the first output line within 30 s counts. If it is anything else, the constructor
    // throws. process_ is already built at that point, so its destructor stops the child.
    std::optional<std::string> line = process_->readLine(kReadyTimeout);
    std::optional<SimReady> ready = line ? parseSimReady(*line) : std::nullopt;
    if (!ready) {
        throw std::runtime_error("quorvel-sim did not get ready (see " +
                                 (folder / "quorvel-sim.log").string() + ")");
    }
    ready_ = *ready;
    // Where the service's control endpoints are, for a test of the demo that
    // makes the service fail a send or ask for a verification. The folder is
    // the owner's alone.
    std::ofstream control(folder / "sim-control");
    // One line, in the same key=value form as the ready line.
    control << "port=" << ready_.port << " control_token=" << ready_.controlToken << "\n";
}

std::filesystem::path freshDemoFolder(const std::filesystem::path& base) {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
    // demo-<YYYYmmdd-HHMMSS>-<pid>. The process id keeps two demos started in the same second
    // apart.
    std::filesystem::path folder =
        base / ("demo-" + std::string(stamp) + "-" + std::to_string(getpid()));
    // New, so it is the owner's alone, like every profile folder veltrana creates.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        throw std::runtime_error("cannot create the demo profile " + folder.string() + ": " +
                                 std::generic_category().message(errno));
    }
    return folder;
}

std::string demoWelcome() {
    return "The demo account \"" + std::string(kDemoAccount) +
           "\" is going online. Things to try:\n"
           "  contacts                 your friends, who is online, what is unread\n"
           "  send Elliot hello        Elliot answers every message\n"
           "  history Elliot           the latest messages, and how to page back\n"
           "  rooms                    the group chats; Bruno answers in \"Weekend hike\"\n"
           "  sendphoto Elliot <file>  sends an image; Elliot's photos: download #<n>\n"
           "  help                     every command; quit ends the demo";
}

}  // namespace app
