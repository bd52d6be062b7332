#include "runtime/testing/test_host.h"

#include <algorithm>

#include "runtime/frame/account_lifecycle.h"
#include "runtime/ui/browser.h"
#include "runtime/ui/translation.h"

namespace runtime::testing {

// Each callback captures its own shared_ptr copy, so the Recorder lives as long as any registered
// callback.
struct TestHost::Recorder {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Ack> acks;
    std::deque<int> answers;
    std::vector<MessageBoxRequest> boxes;
    std::vector<std::string> opened;
};

TestHost::TestHost(WaitControl::Mode waitMode, const std::filesystem::path& profileFolder)
    : profile_(profileFolder),
      memoryLog_(std::make_shared<log::MemorySink>()),
      logRegistration_(log::addSink(memoryLog_)),
      recorder_(std::make_shared<Recorder>()),
      waits_(waitMode) {
    auto recorder = recorder_;
    ackSubscription_ = subscribeAcks([recorder](const Ack& ack) {
        {
            std::lock_guard<std::mutex> lock(recorder->mutex);
            recorder->acks.push_back(ack);
        }
        // Notifies after the lock is released, so waiters in waitForAck and waitForAckCount can
        // take the mutex at once.
        recorder->changed.notify_all();
    });
    setMessageBoxResponder([recorder](const MessageBoxRequest& request) {
        std::lock_guard<std::mutex> lock(recorder->mutex);
        recorder->boxes.push_back(request);
        // Queued answers are used first in, first out; with none left, the style's default is
        // returned, and the request is recorded either way.
        if (recorder->answers.empty())
            return defaultMessageBoxAnswer(request.style);
        const int answer = recorder->answers.front();
        recorder->answers.pop_front();
        return answer;
    });
    setBrowserOpener([recorder](const std::string& address) {
        std::lock_guard<std::mutex> lock(recorder->mutex);
        recorder->opened.push_back(address);
        return true;
    });
}

TestHost::~TestHost() {
    // Last made, first destroyed; held waits are released by each stop. The
    // profile keeps them, as when a host program ends: a test may open it
    // again.
    for (auto it = accounts_.rbegin(); it != accounts_.rend(); ++it) {
        runtime::unloadAccount(*it->first, it->second);
    }
    // Callbacks are unregistered only after every account is unloaded, so a message box or address
    // raised while accounts stop is still answered and recorded.
    setBrowserOpener(nullptr);
    setMessageBoxResponder(nullptr);
    clearTranslationCatalogue();
}

// Copies the sink's entries on each call, so the lines show the log at that moment.
std::vector<std::string> TestHost::log() const {
    std::vector<std::string> lines;
    for (const log::Entry& entry : memoryLog_->entries()) {
        lines.push_back("[" + entry.tag + "] " + entry.text);
    }
    return lines;
}

bool TestHost::logContains(std::string_view text) const {
    return logCount(text) > 0;
}

// Counts matching lines, not occurrences: the line "[net] x x" searched for "x" counts once.
std::size_t TestHost::logCount(std::string_view text) const {
    const auto lines = log();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(),
        [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

void TestHost::clearLog() {
    memoryLog_->clear();
}

std::vector<Ack> TestHost::acks() const {
    std::lock_guard<std::mutex> lock(recorder_->mutex);
    return recorder_->acks;
}

void TestHost::clearAcks() {
    std::lock_guard<std::mutex> lock(recorder_->mutex);
    recorder_->acks.clear();
}

std::optional<Ack> TestHost::waitForAck(const std::function<bool(const Ack&)>& match,
                                        std::chrono::milliseconds guard) const {
    std::unique_lock<std::mutex> lock(recorder_->mutex);
    std::optional<Ack> found;
    // The predicate rescans every recorded ack on each wake-up, so one recorded before the call is
    // returned at once; found stays empty if the guard expires.
    recorder_->changed.wait_for(lock, guard, [&] {
        auto it = std::find_if(recorder_->acks.begin(), recorder_->acks.end(), match);
        if (it == recorder_->acks.end())
            return false;
        found = *it;
        return true;
    });
    return found;
}

bool TestHost::waitForAckCount(std::size_t count, std::chrono::milliseconds guard) const {
    std::unique_lock<std::mutex> lock(recorder_->mutex);
    return recorder_->changed.wait_for(lock, guard,
                                       [&] { return recorder_->acks.size() >= count; });
}

void TestHost::queueMessageBoxAnswer(int answer) {
    std::lock_guard<std::mutex> lock(recorder_->mutex);
    recorder_->answers.push_back(answer);
}

std::vector<MessageBoxRequest> TestHost::messageBoxes() const {
    std::lock_guard<std::mutex> lock(recorder_->mutex);
    return recorder_->boxes;
}

std::vector<std::string> TestHost::openedAddresses() const {
    std::lock_guard<std::mutex> lock(recorder_->mutex);
    return recorder_->opened;
}

PROTO_INTERFACE& TestHost::createAccount(CMPluginBase& plugin, std::string_view module,
                                         std::wstring_view displayName) {
    PROTO_INTERFACE& account = runtime::createAccount(plugin, module, displayName);
    // Recorded only after the factory returned, so a throwing createAccount leaves nothing for the
    // destructor to unload.
    accounts_.emplace_back(&plugin, std::string(module));
    return account;
}

void TestHost::destroyAccount(std::string_view module) {
    auto it = std::find_if(accounts_.begin(), accounts_.end(),
                           [&](const auto& entry) { return entry.second == module; });
    // An unknown module is ignored; only the first entry with that module is unloaded, and erasing
    // it keeps the destructor from unloading it twice.
    if (it == accounts_.end())
        return;
    runtime::unloadAccount(*it->first, it->second);
    accounts_.erase(it);
}

}  // namespace runtime::testing
