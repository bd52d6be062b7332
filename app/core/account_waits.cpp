/*
 * Follows each module's login progress and lets the command loop block until an account is online,
 * idle or finished logging in. Acknowledgements and log lines update per-module Account records
 * under mutex_ and wake changed_; the waits re-check their condition at each wakeup and at least
 * every 100 ms. A status other than online clears the session flags, the account's "<n> friends"
 * log line sets friendsListed, and the next conversation-list request line then sets settled,
 * which waitOnline requires.
 */
#include "app/core/account_waits.h"

#include <memory>
#include <variant>

#include "app/core/texts.h"
#include "host/types.h"
#include "runtime/acks/host_call.h"

namespace app {
namespace {

// How often a wait looks again at states no acknowledgement announces.
constexpr std::chrono::milliseconds kLookAgain{100};

// Holds a reference to the waits, so the sink must be released before they go, as the destructor
// does first.
class LogLines : public runtime::log::Sink {
  public:
    explicit LogLines(AccountWaits& waits) : waits_(waits) {}
    void write(const runtime::log::Entry& entry) override { waits_.onLogEntry(entry); }

  private:
    AccountWaits& waits_;
};

// "12 friends", or the failure that ends the friends list.
bool endsFriendsList(std::string_view text) {
    if (text.starts_with("friends/get failed"))
        return true;
    const std::size_t digits = text.find_first_not_of("0123456789");
    return digits != 0 && digits != std::string_view::npos && text.substr(digits) == " friends";
}

}  // namespace

AccountWaits::AccountWaits() {
    acks_ = runtime::subscribeAcks([this](const Ack& ack) { onAck(ack); });
    sink_ = runtime::log::addSink(std::make_shared<LogLines>(*this));
}

AccountWaits::~AccountWaits() {
    sink_.reset();
    acks_.reset();
}

// The request line names no module, so it settles every account whose friends list was already
// seen. A friends line for a module with no record is ignored rather than creating one; any other
// line returns without waking the waits.
void AccountWaits::onLogEntry(const runtime::log::Entry& entry) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (entry.tag == "net") {
            if (entry.text.find("/api/messagesV2/getList ") == std::string::npos)
                return;
            for (auto& [module, account] : accounts_)
                account.settled = account.settled || account.friendsListed;
        } else if (endsFriendsList(entry.text)) {
            auto it = accounts_.find(entry.tag);
            if (it == accounts_.end())
                return;
            it->second.friendsListed = true;
        } else {
            return;
        }
    }
    changed_.notify_all();
}

// An online status marks everOnline; any other integer status clears the session flags so a new
// login must list friends again. A failed login counts and keeps its text; a missing reason is
// treated as reason 0 and counted as refused. Successful logins change nothing.
void AccountWaits::onAck(const Ack& ack) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ack.type == AckType::Status) {
            const auto* status = std::get_if<int64_t>(&ack.param);
            Account& account = accounts_[ack.module];
            if (status && *status == kStatusOnline) {
                account.everOnline = true;
            } else if (status) {
                account.friendsListed = false;
                account.settled = false;
            }
        } else if (ack.type == AckType::Login && ack.result != AckResult::Success) {
            const auto* reason = std::get_if<int64_t>(&ack.param);
            Account& account = accounts_[ack.module];
            ++account.logins;
            account.lastLoginFailure = loginFailureText(reason ? *reason : 0, ack.module);
            account.loginRefused = account.loginRefused || !reason ||
                                   *reason != static_cast<int64_t>(LoginFailure::NoConnection);
        }
    }
    changed_.notify_all();
}

// Asking online forgets the last failure and refusal, so an earlier failure neither ends the
// coming wait at once nor counts against it; asking offline keeps them.
void AccountWaits::asked(const std::string& module, bool online) {
    std::lock_guard<std::mutex> lock(mutex_);
    Account& account = accounts_[module];
    account.askedOnline = online;
    if (online) {
        account.lastLoginFailure.clear();
        account.loginRefused = false;
    }
}

// status() and questionWaiting() run with mutex_ held, and the wait releases it so callbacks can
// update the record. Any login failure after the snapshot ends the wait; an older one only while
// offline and not yet begun. Example: connecting sets begun, then offline gives "it went offline".
// Online but not settled at the deadline counts as online.
std::optional<std::string> AccountWaits::waitOnline(const std::string& module,
                                                    const std::function<int()>& status,
                                                    const std::function<bool()>& questionWaiting,
                                                    std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t failuresBefore = accounts_[module].logins;
    bool begun = false;  // seen on its way online during this wait
    for (;;) {
        const Account& account = accounts_[module];
        const int now = status();
        // Online; and, unless time is up, with its friends.
        if (now == kStatusOnline &&
            (account.settled || std::chrono::steady_clock::now() >= deadline))
            return std::nullopt;
        if (account.logins != failuresBefore ||
            (now == kStatusOffline && !begun && !account.lastLoginFailure.empty())) {
            return "login failed: " + account.lastLoginFailure;
        }
        if (now == kStatusOffline) {
            if (begun)
                return "it went offline";
            // Asked online and never refused: a reconnect, or the start put
            // off until the last session has ended, is still to come.
            if (!account.askedOnline)
                return "it is offline (type 'online " + module + "' first)";
        } else {
            begun = true;
        }
        if (questionWaiting())
            return "a question waits for its answer (the next line); wait again after it";
        if (std::chrono::steady_clock::now() >= deadline)
            return "still " + statusWord(now) + " after " + std::to_string(limit.count()) + " s";
        changed_.wait_until(lock,
                            std::min(deadline, std::chrono::steady_clock::now() + kLookAgain));
    }
}

// idle() runs with mutex_ released, so acknowledgements and log lines can be recorded while it
// runs. A zero limit asks idle() once, then gives false.
bool AccountWaits::waitIdle(const std::function<bool()>& idle, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        lock.unlock();
        const bool done = idle();
        lock.lock();
        if (done)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        changed_.wait_until(lock,
                            std::min(deadline, std::chrono::steady_clock::now() + kLookAgain));
    }
}

// Any status other than online or offline counts as still connecting; the timeout result is
// dropped, so this returns silently either way, at once for no modules.
void AccountWaits::waitForLogins(const std::vector<std::string>& modules,
                                 const std::function<int(const std::string&)>& status,
                                 std::chrono::seconds limit) {
    waitIdle(
        [&] {
            for (const std::string& module : modules) {
                const int now = status(module);
                if (now != kStatusOnline && now != kStatusOffline)
                    return false;
            }
            return true;
        },
        limit);
}

// Modules come in name order; an account last asked offline has askedOnline false and is left out.
std::vector<std::string> AccountWaits::neverOnline() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> modules;
    for (const auto& [module, account] : accounts_) {
        if (account.askedOnline && !account.everOnline)
            modules.push_back(module);
    }
    return modules;
}

// An unknown module gives false without creating a record.
bool AccountWaits::loginRefused(const std::string& module) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = accounts_.find(module);
    return found != accounts_.end() && found->second.loginRefused;
}

}  // namespace app
