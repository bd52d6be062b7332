// Files the host offers through an account's OfferFile, followed through
// their file acknowledgements.
//
// A transfer's acknowledgements may arrive before OfferFile has returned its
// handle, so they are kept until the handle is known. A transfer's handle is
// the address of the account's record, which a later transfer may reuse once
// the earlier one ended: acknowledgements count only from the "started" one
// on. The account logs why a transfer failed on the transfer's own thread,
// so the log lines of that thread, between "started" and the end, are the
// reasons.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/acks.h"
#include "host/proto.h"
#include "runtime/acks/host_call.h"
#include "runtime/log/sinks.h"
#include "runtime/transfers/file_offer.h"

namespace runtime {

struct FileOffer::Shared {
    std::string module;
    MCONTACT contact = 0;

    struct Seen {
        Ack ack;
        std::thread::id thread;
    };
    struct Line {
        std::string text;
        std::thread::id thread;
    };

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool handleKnown = false;  // guarded by mutex
    intptr_t handle = 0;       // guarded by mutex
    std::vector<Seen> early;   // guarded by mutex: acks before the handle was known
    std::optional<std::thread::id> transferThread;  // guarded by mutex
    std::vector<Line> lines;                        // guarded by mutex
    std::optional<OfferStatus> status;              // guarded by mutex
    bool finished = false;                          // guarded by mutex

    std::recursive_mutex listenerMutex;
    Listener listener;  // guarded by listenerMutex

    // With mutex held: applies one acknowledgement; the status to announce, if any.
    std::optional<OfferStatus> apply(const Ack& ack, std::thread::id thread) {
        if (finished || ack.handle != handle)
            return std::nullopt;
        if (!transferThread) {
            if (ack.result != AckResult::FileStarted)
                return std::nullopt;  // the end of an earlier transfer with this handle
            transferThread = thread;
            std::erase_if(lines, [&](const Line& line) { return line.thread != thread; });
            status = OfferStatus{OfferStatus::Stage::Started, {}};
            return status;
        }
        switch (ack.result) {
            case AckResult::FileUploaded:
                status = OfferStatus{OfferStatus::Stage::Uploaded, {}};
                break;
            case AckResult::Success:
                status = OfferStatus{OfferStatus::Stage::Sent, {}};
                finished = true;
                break;
            case AckResult::Failed: {
                OfferStatus failed{OfferStatus::Stage::Failed, {}};
                for (Line& line : lines)
                    failed.reasons.push_back(std::move(line.text));
                status = std::move(failed);
                finished = true;
                break;
            }
            default:
                return std::nullopt;
        }
        if (finished)
            lines.clear();
        return status;
    }

    void announce(const std::optional<OfferStatus>& now) {
        changed.notify_all();
        if (!now)
            return;
        std::lock_guard call(listenerMutex);
        if (listener)
            listener(*now);
    }

    void onAck(const Ack& ack) {
        if (ack.type != AckType::File || ack.module != module || ack.contact != contact)
            return;
        std::optional<OfferStatus> now;
        {
            std::lock_guard lock(mutex);
            if (!handleKnown) {
                early.push_back({ack, std::this_thread::get_id()});
                return;
            }
            now = apply(ack, std::this_thread::get_id());
        }
        announce(now);
    }

    // Called under the log's lock: only keeps the line.
    void onLogLine(const log::Entry& entry) {
        if (entry.tag != module)
            return;
        const auto thread = std::this_thread::get_id();
        std::lock_guard lock(mutex);
        if (finished || (transferThread && *transferThread != thread))
            return;
        lines.push_back({entry.text, thread});
    }
};

namespace {

class OfferLogSink final : public log::Sink {
  public:
    explicit OfferLogSink(std::weak_ptr<FileOffer::Shared> shared) : shared_(std::move(shared)) {}
    void write(const log::Entry& entry) override {
        if (auto shared = shared_.lock())
            shared->onLogLine(entry);
    }

  private:
    std::weak_ptr<FileOffer::Shared> shared_;
};

}  // namespace

// The subscriptions live beside the shared state, so that ending them (which
// waits for a call in progress) never happens inside one of their calls.
struct FileOfferHooks {
    Subscription acks;
    log::SinkRegistration log;
};

FileOffer::FileOffer(PROTO_INTERFACE& account, MCONTACT contact, std::wstring_view description,
                     std::vector<std::wstring> files, Listener listener)
    : shared_(std::make_shared<Shared>()) {
    shared_->module = account.moduleName;
    shared_->contact = contact;
    shared_->listener = std::move(listener);
    std::weak_ptr<Shared> weak = shared_;
    hooks_ = std::make_unique<FileOfferHooks>();
    hooks_->log = log::addSink(std::make_shared<OfferLogSink>(weak));
    hooks_->acks = subscribeAcks([weak](const Ack& ack) {
        if (auto shared = weak.lock())
            shared->onAck(ack);
    });

    const std::wstring text(description);
    {
        HostCall scope;
        handle_ = account.OfferFile(contact, text.c_str(), files);
    }

    std::vector<std::optional<OfferStatus>> announced;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->handleKnown = true;
        shared_->handle = handle_;
        if (handle_ == 0)
            shared_->finished = true;
        for (const Shared::Seen& seen : shared_->early)
            announced.push_back(shared_->apply(seen.ack, seen.thread));
        shared_->early.clear();
    }
    for (const auto& now : announced)
        shared_->announce(now);
    if (handle_ == 0)
        hooks_.reset();
}

FileOffer::~FileOffer() {
    hooks_.reset();
    std::lock_guard call(shared_->listenerMutex);
    shared_->listener = nullptr;
}

intptr_t FileOffer::handle() const {
    return handle_;
}

std::optional<OfferStatus> FileOffer::status() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->status;
}

std::optional<OfferStatus> FileOffer::wait() const {
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [&] { return shared_->finished; });
    return shared_->status;
}

}  // namespace runtime
