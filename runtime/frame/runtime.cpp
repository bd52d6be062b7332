#include "runtime/frame/runtime.h"

#include "runtime/log/log.h"
#include "runtime/net/net_control.h"
#include "runtime/store/profile.h"

namespace runtime {
namespace {

log::SinkRegistration stderrSinkIf(bool wanted) {
    // The network library is set up before anything can start a thread.
    net::initialise();
    if (!wanted)
        return {};
    return log::addSink(std::make_shared<log::StderrSink>());
}

log::SinkRegistration fileSinkIn(const std::filesystem::path& folder) {
    if (folder.empty())
        return {};
    return log::addSink(std::make_shared<log::FileSink>(folder / log::kLogFileName));
}

}  // namespace

Runtime::ProfileSession::ProfileSession(const std::filesystem::path& folder) {
    if (folder.empty()) {
        openInMemoryProfile();
    } else {
        openProfile(folder);
    }
}

Runtime::ProfileSession::~ProfileSession() {
    closeProfile();
}

Runtime::Runtime(const RuntimeOptions& options)
    : stderrLog_(stderrSinkIf(options.logToStderr)),
      profile_(options.profileFolder),
      fileLog_(fileSinkIn(options.profileFolder)) {
    log::write("runtime", "started");
}

Runtime::~Runtime() {
    // Plug-ins go first, while the profile and the log still take their
    // accounts' last writes.
    while (!plugins_.empty())
        plugins_.pop_back();
    log::write("runtime", "stopped");
}

PluginLibrary& Runtime::loadPlugin(const std::filesystem::path& path) {
    plugins_.push_back(std::make_unique<PluginLibrary>(path));
    return *plugins_.back();
}

}  // namespace runtime
