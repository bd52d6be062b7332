// Downloads the host asks of an account: the request handed to
// "/OfflineFile", its progress and its end.
#include <condition_variable>
#include <map>
#include <mutex>

#include "host/history.h"
#include "host/services.h"
#include "host/utils.h"
#include "runtime/acks/host_call.h"
#include "runtime/base/process_registries.h"
#include "runtime/net/download_targets.h"
#include "runtime/store/history_admin.h"
#include "runtime/transfers/file_download.h"

namespace runtime {

// State shared by a FileDownload, the request's completion callback, the target's length callback,
// the progress subscription and the registry; it can outlive the FileDownload while the account
// holds the request.
struct FileDownload::Shared {
    MEVENT event = 0;
    std::string module;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    DownloadStatus status;  // guarded by mutex

    // Held while the listener runs; recursive so that it may read status().
    std::recursive_mutex listenerMutex;
    Listener listener;  // guarded by listenerMutex

    std::unique_ptr<net::DownloadTarget> target;
    Subscription progress;

    // Applies change under the lock, then tells the listener (unless the
    // download had ended already).
    template <class Change>
    void update(Change&& change) {
        // The listener gets this snapshot taken under the lock, so it sees the status as of its
        // own change even when another follows at once.
        DownloadStatus now;
        {
            std::lock_guard lock(mutex);
            // Once Completed or Failed, the status is final: later byte counts, lengths and the
            // release's Failed are dropped, and the listener is not called.
            if (status.state != DownloadStatus::State::Running)
                return;
            change(status);
            now = status;
        }
        changed.notify_all();
        std::lock_guard call(listenerMutex);
        if (listener)
            listener(now);
    }
};

namespace {

using State = DownloadStatus::State;

// Downloads in flight, keyed by account module for cancelDownloadsOf; weak pointers, so the
// registry never keeps a download alive.
struct DownloadRegistry {
    std::mutex mutex;
    // std::less<> lets equal_range look up a string_view without building a string.
    std::multimap<std::string, std::weak_ptr<FileDownload::Shared>, std::less<>> running;
};

DownloadRegistry& downloads() {
    static DownloadRegistry& instance = processRegistry<DownloadRegistry>(RegistryId::Downloads);
    return instance;
}

void forget(const std::shared_ptr<FileDownload::Shared>& shared) {
    auto& r = downloads();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.running, [&](const auto& entry) {
        auto alive = entry.second.lock();
        return !alive || alive == shared;
    });
}

// Lives in the request's completion callback: when the account releases the
// request, the download has ended, and failed unless it completed.
struct ReleaseWatch {
    explicit ReleaseWatch(std::shared_ptr<FileDownload::Shared> s) : shared(std::move(s)) {}
    ReleaseWatch(const ReleaseWatch&) = delete;
    ReleaseWatch& operator=(const ReleaseWatch&) = delete;
    std::shared_ptr<FileDownload::Shared> shared;
    // Runs when the last copy of the completion callback is destroyed, that is when the account
    // releases the request; if onComplete set Completed first, this Failed is ignored.
    ~ReleaseWatch() {
        shared->update([](DownloadStatus& status) { status.state = State::Failed; });
        forget(shared);
    }
};

}  // namespace

FileDownload::FileDownload(MEVENT event, const std::filesystem::path& target, Listener listener)
    : shared_(std::make_shared<Shared>()) {
    shared_->event = event;
    shared_->listener = std::move(listener);
    const std::wstring targetPath = utf8ToWide(target.string());

    // A missing event, or one of another type, fails at once: the listener runs on this thread and
    // nothing is registered or sent.
    const std::optional<StoredEvent> stored = readEvent(event);
    if (!stored || stored->type != kEventTypeFile) {
        shared_->update([](DownloadStatus& status) {
            status.state = State::Failed;
            status.error = "no such file event";
        });
        return;
    }
    shared_->module = stored->module;

    // Callbacks capture weak pointers because the target and the subscription are owned by Shared;
    // a strong capture would keep Shared alive through its own members.
    std::weak_ptr<Shared> weak = shared_;
    shared_->target = std::make_unique<net::DownloadTarget>(targetPath, [weak](int64_t length) {
        if (auto shared = weak.lock())
            shared->update([length](DownloadStatus& status) { status.expected = length; });
    });
    shared_->progress =
        subscribeEventValues([weak, event](MEVENT changed, std::string_view name, uint32_t value) {
            // Only this event's "ft" value is the byte count; everything else is ignored.
            if (changed != event || name != "ft")
                return;
            if (auto shared = weak.lock())
                shared->update([value](DownloadStatus& status) { status.bytes = value; });
        });
    {
        auto& r = downloads();
        std::lock_guard lock(r.mutex);
        r.running.emplace(shared_->module, shared_);
    }

    auto request = std::make_unique<DownloadRequest>();
    request->event = event;
    request->targetPath = targetPath;
    request->addressOnly = false;
    auto watch = std::make_shared<ReleaseWatch>(shared_);
    request->onComplete = [watch](DownloadRequest& done) {
        // Takes the final count from the event itself, 0 when it has no "ft" value, and sets it
        // together with Completed.
        const uint32_t size = readEventValue(done.event, "ft").value_or(0);
        watch->shared->update([size](DownloadStatus& status) {
            status.bytes = size;
            status.state = State::Completed;
        });
    };
    // From here the callback holds the only ReleaseWatch, so its lifetime follows the request's.
    watch.reset();
    HostCall scope;
    // On -1 the error is written directly under the lock, without a listener call, and only when
    // no earlier reason was set.
    if (callService(stored->module + std::string(kOfflineFileService), std::move(request)) == -1) {
        // The request went with the call; say why it ended.
        std::lock_guard lock(shared_->mutex);
        if (shared_->status.error.empty())
            shared_->status.error = "the account takes no download requests";
    }
}

// Cancels first, then clears the listener under listenerMutex, so once the destructor returns no
// listener call is running or still to come.
FileDownload::~FileDownload() {
    cancel();
    {
        std::lock_guard call(shared_->listenerMutex);
        shared_->listener = nullptr;
    }
    shared_->progress.reset();
}

// Only marks cancelled and tells the target; the state stays Running until the account releases
// the request, which then fails it.
void FileDownload::cancel() {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->status.state != State::Running)
            return;
        shared_->status.cancelled = true;
    }
    if (shared_->target)
        shared_->target->cancel();
}

DownloadStatus FileDownload::status() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->status;
}

DownloadStatus FileDownload::wait() const {
    std::unique_lock lock(shared_->mutex);
    // Waits without a time limit; the state leaves Running only through the constructor's failure,
    // onComplete or the release.
    shared_->changed.wait(lock, [&] { return shared_->status.state != State::Running; });
    return shared_->status;
}

void cancelDownloadsOf(std::string_view module) {
    // Collects live downloads under the registry lock, then cancels them after it is released, so
    // target->cancel never runs with that lock held.
    std::vector<std::shared_ptr<FileDownload::Shared>> found;
    {
        auto& r = downloads();
        std::lock_guard lock(r.mutex);
        auto [begin, end] = r.running.equal_range(module);
        for (auto it = begin; it != end; ++it) {
            if (auto shared = it->second.lock())
                found.push_back(std::move(shared));
        }
    }
    for (const auto& shared : found) {
        {
            std::lock_guard lock(shared->mutex);
            if (shared->status.state != State::Running)
                continue;
            shared->status.cancelled = true;
        }
        // Every registered download has a target, since registration follows its creation.
        shared->target->cancel();
    }
}

std::optional<std::string> requestFileAddress(MEVENT event) {
    const std::optional<StoredEvent> stored = readEvent(event);
    if (!stored || stored->type != kEventTypeFile)
        return std::nullopt;

    struct Answer {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        std::optional<std::string> address;
    };
    struct Release {
        explicit Release(std::shared_ptr<Answer> a) : answer(std::move(a)) {}
        Release(const Release&) = delete;
        Release& operator=(const Release&) = delete;
        std::shared_ptr<Answer> answer;
        // Runs when the account releases the request; released, not the address, is what ends the
        // wait below.
        ~Release() {
            std::lock_guard lock(answer->mutex);
            answer->released = true;
            answer->changed.notify_all();
        }
    };
    auto answer = std::make_shared<Answer>();
    auto release = std::make_shared<Release>(answer);
    auto request = std::make_unique<DownloadRequest>();
    request->event = event;
    request->addressOnly = true;
    request->onComplete = [answer, release](DownloadRequest& done) {
        std::lock_guard lock(answer->mutex);
        answer->address = wideToUtf8(done.targetPath);
    };
    // The callback now holds the only Release, so released turns true exactly when the request is
    // destroyed, whether or not onComplete ran.
    release.reset();
    {
        HostCall scope;
        callService(stored->module + std::string(kOfflineFileService), std::move(request));
    }
    std::unique_lock lock(answer->mutex);
    answer->changed.wait(lock, [&] { return answer->released; });
    // An empty address counts as none, as does a request released without onComplete: both give
    // nullopt.
    if (answer->address && answer->address->empty())
        return std::nullopt;
    return answer->address;
}

}  // namespace runtime
