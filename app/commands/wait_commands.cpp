// The commands scripts wait with: 'wait online <account> [seconds]' and
// 'wait idle [seconds]'.
#include <charconv>

#include "app/commands/messenger.h"
#include "app/core/texts.h"
#include "host/proto.h"

namespace app {
namespace {

constexpr std::chrono::seconds kDefaultLimit{60};
constexpr const char* kUsage = "usage: wait online <account> [seconds] | wait idle [seconds]";

// A whole number of seconds up to a day; nothing when it is none.
std::optional<std::chrono::seconds> seconds(std::string_view word) {
    int value = -1;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || value < 0 || value > 86400)
        return std::nullopt;
    return std::chrono::seconds(value);
}

}  // namespace

void Messenger::wait(const Words& words) {
    const bool online = words.size() >= 2 && words[1] == "online";
    const bool idleWanted = words.size() >= 2 && words[1] == "idle";
    const std::size_t limitAt = online ? 3 : 2;
    if ((!online && !idleWanted) || (online && words.size() < 3) || words.size() > limitAt + 1) {
        console_.error(kUsage);
        return;
    }
    std::chrono::seconds limit = kDefaultLimit;
    if (words.size() == limitAt + 1) {
        std::optional<std::chrono::seconds> given = seconds(words[limitAt]);
        if (!given) {
            console_.error("\"" + words[limitAt] + "\" is no number of seconds; " + kUsage);
            return;
        }
        limit = *given;
    }
    if (idleWanted) {
        if (waits_.waitIdle([this] { return idle(); }, limit))
            console_.print("idle: no send or transfer in progress");
        else
            console_.error("still busy after " + std::to_string(limit.count()) + " s");
        return;
    }
    // As the account calls itself: "wait online q1" waits for Q1.
    PROTO_INTERFACE* account = accountNamed(words[2]);
    if (!account)
        return;
    const std::string module = account->moduleName;
    std::optional<std::string> whyNot = waits_.waitOnline(
        module, [this, &module] { return statusOf(module); },
        [this] { return console_.questionWaiting(); }, limit);
    if (!whyNot)
        console_.print("[" + module + "] is online");
    else
        console_.error("[" + module + "] is not online: " + *whyNot);
}

bool Messenger::idle() {
    if (sent_.sendsPending() || transfers_.busy() || outboxSender_.busy())
        return false;
    for (const OutboxEntry& entry : outbox_.entries()) {
        if (entry.sending)
            return false;
    }
    return true;
}

int Messenger::statusOf(const std::string& module) const {
    for (PROTO_INTERFACE* account : plugin_.accounts()) {
        if (account->moduleName == module)
            return account->currentStatus.load();
    }
    return kStatusOffline;
}

}  // namespace app
