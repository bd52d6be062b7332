/*
 * Keeps the scripted faults in the order they were added and hands them out one request at a time,
 * along with the bookkeeping that dropped and held requests need. Every member takes the one
 * mutex. The one condition variable wakes all waiters at once, and wait(), awaitWaiting() and
 * awaitDelaysDone() each recheck their own condition after any notify.
 */
#include "sim/faults.h"

#include <algorithm>

namespace quorvel_sim {
namespace {

// A client that never resends leaves its note behind; keep only the latest.
constexpr std::size_t kMaxNotedDrops = 64;

bool matches(const std::string& pattern, const std::string& path) {
    if (!pattern.empty() && pattern.back() == '*') {
        return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    }
    return pattern == path;
}

}  // namespace

const char* faultKindName(FaultKind kind) {
    switch (kind) {
        case FaultKind::Drop:
            return "drop";
        case FaultKind::Delay:
            return "delay";
        case FaultKind::BadGateway:
            return "bad_gateway";
        case FaultKind::NotJson:
            return "not_json";
        case FaultKind::ServiceError:
            return "error";
        case FaultKind::Stall:
            return "stall";
        case FaultKind::WrongShape:
            return "wrong_shape";
        case FaultKind::Oversized:
            return "oversized";
        case FaultKind::AnswerLost:
            return "answer_lost";
        case FaultKind::Redirect:
            return "redirect";
        case FaultKind::Member:
            return "member";
    }
    return "unknown";
}

// Tries each kind's name in turn, so a kind left out of this list could never be parsed; "unknown"
// parses to nothing.
std::optional<FaultKind> faultKindFromName(const std::string& name) {
    for (FaultKind kind :
         {FaultKind::Drop, FaultKind::Delay, FaultKind::BadGateway, FaultKind::NotJson,
          FaultKind::ServiceError, FaultKind::Stall, FaultKind::WrongShape, FaultKind::Oversized,
          FaultKind::AnswerLost, FaultKind::Redirect, FaultKind::Member}) {
        if (name == faultKindName(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

// A fault with no request to act on is not stored.
void Faults::add(FaultSpec spec) {
    if (spec.count <= 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(spec));
}

void Faults::clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

// The first stored fault that matches wins, so earlier adds come before later ones. The copy is
// made before the count drops, so the caller sees the count as it was, and a fault erased at its
// last use is still returned. A Delay is counted open under the same lock, before take() returns.
std::optional<FaultSpec> Faults::take(const std::string& path) {
    std::lock_guard lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (matches(it->path, path)) {
            FaultSpec taken = *it;
            if (taken.kind == FaultKind::Delay) {
                ++delaysOpen_;
            }
            if (--it->count <= 0) {
                faults_.erase(it);
            }
            return taken;
        }
    }
    return std::nullopt;
}

std::size_t Faults::pending() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& fault : faults_) {
        n += static_cast<std::size_t>(fault.count);
    }
    return n;
}

// Past 64 notes the oldest is forgotten, so clients that never resend cannot grow the list.
void Faults::noteDrop(std::size_t key) {
    std::lock_guard lock(mutex_);
    drops_.push_back(key);
    if (drops_.size() > kMaxNotedDrops) {
        drops_.erase(drops_.begin());
    }
}

// A matching note is removed either way, so it settles only the next request with that key. That
// request counts as the resend only when it is the first on its connection.
bool Faults::isRetryOfDrop(std::size_t key, bool firstOnConnection) {
    std::lock_guard lock(mutex_);
    auto it = std::find(drops_.begin(), drops_.end(), key);
    if (it == drops_.end()) {
        return false;
    }
    drops_.erase(it);  // a client resends once
    return firstOnConnection;
}

// releases_ is read before sleeping, so only a release() after entry ends this wait. The notify
// lets awaitWaiting() see waiting_ grow. Both a timeout and a release return true.
bool Faults::wait(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    const std::uint64_t releases = releases_;
    ++waiting_;
    wake_.notify_all();
    wake_.wait_for(lock, duration, [&] { return shuttingDown_ || releases_ != releases; });
    --waiting_;
    return !shuttingDown_;
}

void Faults::release() {
    {
        std::lock_guard lock(mutex_);
        ++releases_;
    }
    wake_.notify_all();
}

void Faults::delayDone() {
    {
        std::lock_guard lock(mutex_);
        --delaysOpen_;
    }
    wake_.notify_all();
}

bool Faults::awaitDelaysDone(std::chrono::milliseconds guard) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, guard, [this] { return delaysOpen_ == 0; });
}

bool Faults::awaitWaiting(std::size_t count, std::chrono::milliseconds guard) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, guard, [&] { return waiting_ >= count; });
}

void Faults::shutdown() {
    {
        std::lock_guard lock(mutex_);
        shuttingDown_ = true;
    }
    wake_.notify_all();
}

}  // namespace quorvel_sim
