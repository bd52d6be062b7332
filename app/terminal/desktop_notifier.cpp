/*
 * Delivers notifications to the desktop notification service over D-Bus from one worker thread.
 * notify() appends to a locked queue and signals a condition variable. The worker takes everything
 * queued at once, merges it with summarise and sends it, handing it to the fallback notifier when
 * the send fails. The worker keeps the bus connection and whether the service reads body markup
 * between batches, and drops the markup answer after any failure.
 */
#include "app/terminal/desktop_notifier.h"

#include <systemd/sd-bus.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace app {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kAppName = "veltrana";
// A service that does not answer within this holds the queue up no longer
// (and the program's end neither).
constexpr uint64_t kCallTimeoutMicroseconds = 3'000'000;

struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;

struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

class BusError {
  public:
    BusError() = default;
    ~BusError() { sd_bus_error_free(&error_); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    sd_bus_error* get() { return &error_; }

  private:
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

// An empty address opens the user's session bus; any other opens a fresh connection to that
// address as a bus client. Any failure returns null, and the temporary owner frees a half-made
// connection on those returns; it is released only on success.
Bus openBus(const std::string& address) {
    sd_bus* bus = nullptr;
    if (address.empty()) {
        if (sd_bus_open_user(&bus) < 0)
            return nullptr;
    } else {
        if (sd_bus_new(&bus) < 0)
            return nullptr;
        Bus owned(bus);
        if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
            sd_bus_start(bus) < 0)
            return nullptr;
        owned.release();
    }
    Bus owned(bus);
    // Every method call on this connection, GetCapabilities and Notify alike, gives up after the
    // timeout instead of blocking the worker.
    sd_bus_set_method_call_timeout(bus, kCallTimeoutMicroseconds);
    return owned;
}

}  // namespace

// Each '&', '<' and '>' becomes its entity and every other byte is copied as is, so "a<b & c"
// becomes "a&lt;b &amp; c".
std::string escapeMarkup(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

struct DesktopNotifier::Worker {
    Worker(std::unique_ptr<Notifier> fallbackNotifier, std::string address)
        : fallback(std::move(fallbackNotifier)), busAddress(std::move(address)) {
        thread = std::thread([this] { run(); });
    }
    ~Worker() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        thread.join();
    }

    void run() {
        for (;;) {
            std::vector<Notification> batch;
            {
                std::unique_lock lock(mutex);
                // stopping wins over a non-empty queue: what still waits when the destructor runs
                // is never shown.
                changed.wait(lock, [this] { return stopping || !waiting.empty(); });
                if (stopping)
                    return;
                // The whole queue is taken in one go, so notifications that arrived while the
                // previous call was in progress are shown together.
                batch.assign(waiting.begin(), waiting.end());
                waiting.clear();
            }
            const Notification shown = summarise(batch);
            if (!show(shown))
                fallback->notify(shown);
        }
    }

    // On the worker thread: false when the service did not take it.
    bool show(const Notification& notification) {
        // A connection that never opened or has closed is opened anew, and the markup answer is
        // forgotten with it because another service may answer now.
        if (!bus || sd_bus_is_open(bus.get()) <= 0) {
            bodyMarkup.reset();
            bus = openBus(busAddress);
            if (!bus)
                return false;
        }
        // Capabilities are asked only while bodyMarkup is unknown, and Notify is sent only once
        // they are known, so callNotify can dereference bodyMarkup.
        const bool shown = askCapabilities() && callNotify(notification);
        // Nothing else is awaited from the bus: what came meanwhile (its
        // greeting signals) is read and dropped, never left to pile up.
        while (bus && sd_bus_process(bus.get(), nullptr) > 0) {
        }
        if (!shown)
            bodyMarkup.reset();  // another service may answer next time
        return shown;
    }

    bool askCapabilities() {
        if (bodyMarkup)
            return true;
        BusError error;
        sd_bus_message* raw = nullptr;
        if (sd_bus_call_method(bus.get(), kService, kPath, kInterface, "GetCapabilities",
                               error.get(), &raw, "") < 0) {
            return false;
        }
        Message reply(raw);
        char** capabilities = nullptr;
        // sd_bus_message_read_strv hands over a NULL-terminated array that the caller owns; each
        // string and then the array are freed with free().
        if (sd_bus_message_read_strv(reply.get(), &capabilities) < 0)
            return false;
        bool markup = false;
        for (char** each = capabilities; each && *each; ++each) {
            markup = markup || std::string_view(*each) == "body-markup";
            free(*each);
        }
        free(capabilities);
        bodyMarkup = markup;
        return true;
    }

    bool callNotify(const Notification& notification) {
        // The body is escaped only when the service listed body-markup; the title goes out
        // unchanged.
        const std::string body = *bodyMarkup ? escapeMarkup(notification.body) : notification.body;
        BusError error;
        sd_bus_message* raw = nullptr;
        // Arguments in signature order: the application name, 0 as the id to replace (a new
        // notification), an empty icon, the summary, the body, no actions, a hints dictionary with
        // one entry category="im.received", and -1 to leave the expiry to the service.
        const int result = sd_bus_call_method(
            bus.get(), kService, kPath, kInterface, "Notify", error.get(), &raw, "susssasa{sv}i",
            kAppName, uint32_t{0}, "", notification.title.c_str(), body.c_str(), 0, 1, "category",
            "s", "im.received", int32_t{-1});
        // The reply is taken into a Message only to release it; its content is not read.
        Message reply(raw);
        return result >= 0;
    }

    const std::unique_ptr<Notifier> fallback;
    const std::string busAddress;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Notification> waiting;  // guarded by mutex
    bool stopping = false;             // likewise

    // The worker thread's own.
    Bus bus;
    std::optional<bool> bodyMarkup;  // known once the service told

    std::thread thread;  // last: starts when the rest is ready
};

DesktopNotifier::DesktopNotifier(std::unique_ptr<Notifier> fallback, std::string busAddress)
    : worker_(std::make_unique<Worker>(std::move(fallback), std::move(busAddress))) {}

DesktopNotifier::~DesktopNotifier() = default;

// Only the push happens under the lock, so a reporting thread never waits for the bus call in
// progress.
void DesktopNotifier::notify(const Notification& notification) {
    {
        std::lock_guard lock(worker_->mutex);
        worker_->waiting.push_back(notification);
    }
    worker_->changed.notify_all();
}

}  // namespace app
