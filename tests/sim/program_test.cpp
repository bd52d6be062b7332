// The quorvel-sim program as the demo starts it: one "ready" line on stdout,
// a working control endpoint, a clean exit on SIGTERM.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/sim_client.h"

namespace sim_test {
namespace {

// Holds the forked program's pid and the read end of its stdout pipe. A pid of -1 or a null stream
// means the start failed.
struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;
};

// Forks after making a pipe. The child points its stdout at the pipe's write end, closes both
// original descriptors and runs QUORVEL_SIM_PROGRAM with args; _exit(127) runs only if execv
// returns. A failed pipe gives the default Child.
Child startProgram(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv{const_cast<char*>(QUORVEL_SIM_PROGRAM)};
        for (const auto& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent closes its copy of the write end, so that the last fgets sees end of file once
    // the child exits.
    close(fds[1]);
    return Child{pid, fdopen(fds[0], "r")};
}

TEST(Program, PrintsOneReadyLineAndStopsOnSigterm) {
    // The test reads the actual port from the ready line rather than assuming one.
    Child child = startProgram({"--port", "0", "--demo"});
    ASSERT_GT(child.pid, 0);
    ASSERT_NE(child.out, nullptr);
    char buffer[512] = {};
    ASSERT_NE(fgets(buffer, sizeof buffer, child.out), nullptr);
    std::string line = buffer;
    std::smatch match;
    // The line must be exactly: the port in digits, a CA file path without spaces, a 32-character
    // lowercase hex token, and a newline.
    ASSERT_TRUE(std::regex_match(
        line, match,
        std::regex(R"(quorvel-sim ready port=(\d+) ca_file=(\S+) control_token=([0-9a-f]{32})\n)")))
        << line;
    int port = std::stoi(match[1]);
    std::string caFile = match[2];
    EXPECT_TRUE(std::filesystem::exists(caFile));

    // Connects to the parsed port, trusting the parsed CA file; the same request without the token
    // must get 403.
    HttpResult health =
        SimClient::requestTo(port, caFile, "GET", "https://api.quorvel.example/_control/health",
                             {{"X-Control-Token", match[3]}});
    EXPECT_EQ(health.status, 200) << health.body;
    HttpResult refused = SimClient::requestTo(port, caFile, "GET",
                                              "https://api.quorvel.example/_control/health", {});
    EXPECT_EQ(refused.status, 403);

    // After SIGTERM the program must exit with status 0, write nothing more, and delete its CA
    // file.
    kill(child.pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(fgets(buffer, sizeof buffer, child.out), nullptr) << "nothing after the line";
    fclose(child.out);
    EXPECT_FALSE(std::filesystem::exists(caFile)) << "its temporary CA file is removed";
}

}  // namespace
}  // namespace sim_test
