// Going online at start for the accounts that were online at the last quit,
// and the notifications of messages for a conversation not in focus.
//
// Both facts of an account are kept with its settings: the option (on unless
// the user turned it off) and whether it was online when the program last
// ended by 'quit' or the end of its input (online as the user asked for it:
// see rememberStatusAtQuit). A run that crashed leaves the fact of the run
// before it.
#include "app/commands/messenger.h"
#include "host/proto.h"
#include "host/settings.h"

namespace app {
namespace {

constexpr std::string_view kGoOnlineAtStart = "GoOnlineAtStart";
constexpr std::string_view kOnlineAtQuit = "OnlineAtQuit";

std::string onOff(bool on) {
    return on ? "on" : "off";
}

// "on" or "off" as a switch; nothing for any other word.
std::optional<bool> switchWord(const std::string& word) {
    if (word == "on")
        return true;
    if (word == "off")
        return false;
    return std::nullopt;
}

}  // namespace

void Messenger::useNotifier(std::unique_ptr<Notifier> notifier, bool on) {
    alerts_.useNotifier(notifier.get());
    notifier_ = std::move(notifier);
    alerts_.setEnabled(on);
}

void Messenger::notify(const Words& words) {
    std::optional<bool> wanted = words.size() == 2 ? switchWord(words[1]) : std::nullopt;
    if (words.size() > 2 || (words.size() == 2 && !wanted)) {
        console_.error("usage: notify [on|off]");
        return;
    }
    if (wanted)
        alerts_.setEnabled(*wanted);
    console_.print("notifications: " + onOff(alerts_.enabled()) +
                   (alerts_.enabled() ? " (a desktop notification, or the terminal's bell, for "
                                        "a message to a conversation not in focus)"
                                      : ""));
}

void Messenger::autoOnline(const Words& words) {
    const std::string usage = "usage: autoonline <account> [on|off]";
    std::optional<bool> wanted = words.size() == 3 ? switchWord(words[2]) : std::nullopt;
    if (words.size() > 3 || (words.size() == 3 && !wanted)) {
        console_.error(usage);
        return;
    }
    PROTO_INTERFACE* account = accountNamed(words[1]);
    if (!account)
        return;
    const std::string& module = account->moduleName;
    if (wanted)
        writeSetting(0, module, kGoOnlineAtStart, uint8_t{*wanted});
    const bool on = readSetting(0, module, kGoOnlineAtStart, uint8_t{1}) != 0;
    console_.print(
        "[" + module + "] autoonline: " + onOff(on) +
        (on ? " (goes online at start when it was online at quit)" : " (stays offline at start)"));
}

void Messenger::goOnlineAtStart() {
    for (const std::string& module : modules()) {
        if (readSetting(0, module, kOnlineAtQuit, uint8_t{0}) == 0 ||
            readSetting(0, module, kGoOnlineAtStart, uint8_t{1}) == 0)
            continue;
        console_.print("[" + module + "] going online, as at the last quit ('autoonline " + module +
                       " off' keeps it offline at start)");
        setStatus(module, kStatusOnline);
    }
}

void Messenger::rememberStatusAtQuit() {
    // What the user asked for, not the status of the moment: an account
    // that dropped and waits for a retry was online as far as they know, one
    // taken offline a moment ago was not, whatever its last acknowledgement.
    for (const std::string& module : modules())
        writeSetting(0, module, kOnlineAtQuit, uint8_t{reconnect_.wantsOnline(module)});
}

}  // namespace app
