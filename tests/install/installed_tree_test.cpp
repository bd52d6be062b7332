// The installed tree as a user gets it: `cmake --install` of this build into a
// temporary prefix (no DESTDIR), then the installed programs run from there.
// The installed veltrana must find the plug-in in its plug-in folder and the
// simulator beside itself, and load the installed libraries, not the build's.
// Waits are for expected lines; the bounds only guard against a hang.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/testing/in_memory_profile.h"
#include "tests/install/install_layout.h"
#include "tests/support/driven_process.h"

namespace {

namespace fs = std::filesystem;

// Runs a program to its end; its exit code, and its output in `output`.
int runToEnd(const fs::path& program, const std::vector<std::string>& args, std::string& output) {
    DrivenProcess process(program, args);
    process.closeInput();
    std::optional<int> code = process.waitForExit(std::chrono::minutes(2));
    // The exit can come before the reader has taken the last of the output.
    process.waitForOutputEnd();
    output.clear();
    for (const std::string& line : process.lines())
        output += line + "\n";
    return code.value_or(-1);
}

class InstalledTree : public ::testing::Test {
  protected:
    void SetUp() override {
        // The prefix alone says where the tree goes; a DESTDIR from outside would move it.
        ::unsetenv("DESTDIR");
        prefix_ = fs::canonical(folder_.path()) / "prefix";
        std::string output;
        ASSERT_EQ(runToEnd(kCmakeProgram, {"--install", kBuildFolder, "--prefix", prefix_.string()},
                           output),
                  0)
            << output;
    }

    runtime::testing::TempProfileFolder folder_;
    fs::path prefix_;
};

// The libraries of this name the process has mapped, by path.
std::vector<std::string> mappedFiles(pid_t pid, std::string_view name) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> paths;
    for (std::string line; std::getline(maps, line);) {
        std::size_t slash = line.find('/');
        if (slash != std::string::npos && line.find(name) != std::string::npos) {
            paths.push_back(line.substr(slash));
        }
    }
    return paths;
}

TEST_F(InstalledTree, PutsEachPartInItsFolder) {
    const std::vector<fs::path> parts = {
        fs::path(kBinDir) / "veltrana",
        fs::path(kBinDir) / "quorvel-sim",
        fs::path(kLibDir) / "libveltrana.so",  // for plug-in builders
        fs::path(kLibDir) / (std::string("libveltrana.so.") + kLibrarySoversion),
        fs::path(kPluginDir) / "libquorvel.so",
        fs::path(kHostIncludeDir) / "host" / "plugin.h",
        fs::path(kLibDir) / "pkgconfig" / "veltrana-host.pc",
    };
    for (const fs::path& part : parts) {
        EXPECT_TRUE(fs::exists(prefix_ / part)) << part;
    }
    // Only the plug-in folder holds the plug-in, so the demo below finds it there.
    EXPECT_FALSE(fs::exists(prefix_ / kBinDir / "libquorvel.so"));
}

TEST_F(InstalledTree, DemoFindsThePluginAndTheSimulatorWhereTheyWereInstalled) {
    runtime::testing::TempProfileFolder profile;
    DrivenProcess app(prefix_ / kBinDir / "veltrana",
                      {"demo", "--profile", profile.path().string()});

    ASSERT_TRUE(app.waitFor("[Demo] status: online"));
    ASSERT_TRUE(app.waitFor("[Demo] 5 friends, 3 online"));
    std::size_t from = app.lineCount();
    app.send("send Elliot hello from the installed tree");
    EXPECT_TRUE(app.waitFor("to Elliot Reyes: sent", from));
    EXPECT_TRUE(app.waitFor("Elliot Reyes: You said: \"hello from the installed tree\"", from));

    for (std::string_view library : {"libquorvel.so", "libveltrana.so"}) {
        std::vector<std::string> paths = mappedFiles(app.pid(), library);
        EXPECT_FALSE(paths.empty()) << library << " is not loaded";
        for (const std::string& path : paths) {
            EXPECT_EQ(path.rfind(prefix_.string() + "/", 0), 0u)
                << path << " is not the installed one";
        }
    }

    app.send("quit");
    EXPECT_EQ(app.waitForExit(), 0);
    for (const std::string& line : app.lines()) {
        EXPECT_EQ(line.find("error"), std::string::npos) << line;
    }
}

// Another plug-in's build: every installed host header, compiled and linked
// into a shared library with only what pkg-config says.
TEST_F(InstalledTree, PkgConfigBuildsAPluginAgainstTheInstalledHost) {
    std::string flags;
    ASSERT_EQ(runToEnd(kPkgConfigProgram,
                       {"--with-path", (prefix_ / kLibDir / "pkgconfig").string(), "--cflags",
                        "--libs", "veltrana-host"},
                       flags),
              0)
        << flags;

    fs::path source = folder_.path() / "probe.cpp";
    {
        std::ofstream out(source);
        for (const fs::directory_entry& entry :
             fs::directory_iterator(prefix_ / kHostIncludeDir / "host")) {
            out << "#include \"host/" << entry.path().filename().string() << "\"\n";
        }
        out << "std::string probe() { return toLowerAscii(\"PROBE\"); }\n";
    }
    std::vector<std::string> args = {"-std=c++20",
                                     "-shared",
                                     "-fPIC",
                                     "-Wl,--no-undefined",
                                     source.string(),
                                     "-o",
                                     (folder_.path() / "libprobe.so").string()};
    std::istringstream words(flags);
    for (std::string word; words >> word;)
        args.push_back(word);
    std::string output;
    EXPECT_EQ(runToEnd(kCxxCompiler, args, output), 0) << flags << output;
}

}  // namespace
