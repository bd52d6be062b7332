// Start-up and shutdown of the stand-in host for a host program.
//
// A Runtime prepares the network library, opens the profile (a folder, or
// memory only), sends the log to veltrana.log in the profile folder (and to
// standard error when asked) and owns the plug-in libraries loaded through
// it. Its destructor unloads those plug-ins (last loaded first; see
// plugin_library.h), then closes the log file and the profile.
//
// One Runtime per process, made and destroyed on the program's main thread.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "runtime/frame/plugin_library.h"
#include "runtime/log/sinks.h"

namespace runtime {

struct RuntimeOptions {
    std::filesystem::path profileFolder;  // empty: a profile in memory only
    bool logToStderr = false;
};

class Runtime {
  public:
    // Throws ProfileError when the profile cannot be opened (nothing is left
    // open then) and std::runtime_error when its log file cannot be opened.
    explicit Runtime(const RuntimeOptions& options);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Loads a plug-in and makes its configured accounts. Throws PluginError.
    PluginLibrary& loadPlugin(const std::filesystem::path& path);
    const std::vector<std::unique_ptr<PluginLibrary>>& plugins() const { return plugins_; }

  private:
    // The open profile, closed when the Runtime goes (after everything below).
    class ProfileSession {
      public:
        explicit ProfileSession(const std::filesystem::path& folder);
        ~ProfileSession();
        ProfileSession(const ProfileSession&) = delete;
        ProfileSession& operator=(const ProfileSession&) = delete;
    };

    log::SinkRegistration stderrLog_;
    ProfileSession profile_;
    log::SinkRegistration fileLog_;
    std::vector<std::unique_ptr<PluginLibrary>> plugins_;
};

}  // namespace runtime
