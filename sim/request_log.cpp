/*
 * Keeps every recorded request in one vector behind a mutex; add appends and wakes the condition
 * variable that waitForCount sleeps on, and both counting paths share one matcher. count and
 * waitForCount accept a trailing-star pattern, whereas withPath compares paths exactly.
 */
#include "sim/request_log.h"

#include <strings.h>

namespace quorvel_sim {
namespace {

constexpr std::size_t kMaxRequests = 100000;

// "upload/*" matches every path that begins with "upload/".
bool matches(const std::string& pattern, const std::string& path) {
    if (!pattern.empty() && pattern.back() == '*')
        return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return path == pattern;
}

}  // namespace

std::string RecordedRequest::param(const std::string& name) const {
    // Linear search that returns the first match; query parameters are recorded before form-body
    // ones, so a name present in both yields the query value.
    for (const auto& [key, value] : params) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

bool RecordedRequest::hasParam(const std::string& name) const {
    for (const auto& [key, _] : params) {
        if (key == name) {
            return true;
        }
    }
    return false;
}

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            return value;
        }
    }
    return {};
}

void RequestLog::add(RecordedRequest request) {
    std::lock_guard lock(mutex_);
    // Bounded, so that a demo left running for days does not grow without end.
    if (requests_.size() >= kMaxRequests) {
        // Drops the oldest tenth in one step: at 100000 entries the first 10000 go, leaving 90001
        // after the append.
        requests_.erase(requests_.begin(), requests_.begin() + kMaxRequests / 10);
    }
    requests_.push_back(std::move(request));
    added_.notify_all();
}

std::vector<RecordedRequest> RequestLog::all() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> RequestLog::withPath(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> found;
    for (const auto& request : requests_) {
        if (request.path == path) {
            found.push_back(request);
        }
    }
    return found;
}

std::size_t RequestLog::count(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return countLocked(path);
}

bool RequestLog::waitForCount(const std::string& path, std::size_t n,
                              std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked before any waiting, so a count already reached returns true at
    // once; it runs under the same lock that add takes.
    return added_.wait_for(lock, timeout, [&] { return countLocked(path) >= n; });
}

std::size_t RequestLog::countLocked(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& request : requests_) {
        n += matches(path, request.path) ? 1 : 0;
    }
    return n;
}

std::size_t RequestLog::size() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

}  // namespace quorvel_sim
