// Desktop notifications over a real D-Bus: a private bus (dbus-daemon with a
// configuration of its own, so that nothing of the machine answers on it)
// and, on it, a tiny notification service that this test answers for call
// by call. Waits are for calls and notifications; the bounds only guard
// against a hang.
#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/child_process.h"
#include "app/desktop_notifier.h"
#include "runtime/testing/in_memory_profile.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr auto kGuard = 30s;

// dbus-daemon on a socket in a folder of the test's own.
class PrivateBus {
  public:
    explicit PrivateBus(const fs::path& folder) {
        const fs::path config = folder / "bus.conf";
        std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" << (folder / "bus").string()
                              << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
        daemon_ = std::make_unique<app::ChildProcess>(
            "/usr/bin/dbus-daemon",
            std::vector<std::string>{"--config-file=" + config.string(), "--nofork",
                                     "--print-address"},
            folder / "dbus-daemon.log");
        address_ = daemon_->readLine(kGuard).value_or("");
    }
    const std::string& address() const { return address_; }
    void stop() { daemon_->stop(); }

  private:
    std::unique_ptr<app::ChildProcess> daemon_;
    std::string address_;
};

struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// The notification service: owns the name and hands every call to the test,
// which answers it (or not yet).
class FakeNotificationService {
  public:
    explicit FakeNotificationService(const std::string& address) {
        EXPECT_GE(sd_bus_new(&bus_), 0);
        EXPECT_GE(sd_bus_set_address(bus_, address.c_str()), 0);
        EXPECT_GE(sd_bus_set_bus_client(bus_, 1), 0);
        EXPECT_GE(sd_bus_start(bus_), 0);
        EXPECT_GE(sd_bus_add_object(bus_, &slot_, kPath, &FakeNotificationService::onCall, this),
                  0);
        EXPECT_GE(sd_bus_request_name(bus_, kService, 0), 0);
    }
    ~FakeNotificationService() {
        calls_.clear();
        sd_bus_slot_unref(slot_);
        sd_bus_flush_close_unref(bus_);
    }
    FakeNotificationService(const FakeNotificationService&) = delete;
    FakeNotificationService& operator=(const FakeNotificationService&) = delete;

    // The next call to the service, not answered yet; null after a hang.
    Message nextCall() {
        const auto deadline = std::chrono::steady_clock::now() + kGuard;
        while (calls_.empty() && std::chrono::steady_clock::now() < deadline) {
            const int processed = sd_bus_process(bus_, nullptr);
            if (processed < 0)
                break;
            if (processed == 0)
                sd_bus_wait(bus_, 1'000'000);  // wakes on traffic; the bound is a guard
        }
        if (calls_.empty()) {
            ADD_FAILURE() << "no call came to the notification service";
            return nullptr;
        }
        Message call = std::move(calls_.front());
        calls_.pop_front();
        return call;
    }
    // Answers GetCapabilities.
    void answerCapabilities(sd_bus_message* call, std::vector<std::string> capabilities) {
        sd_bus_message* reply = nullptr;
        ASSERT_GE(sd_bus_message_new_method_return(call, &reply), 0);
        Message owned(reply);
        std::vector<char*> list;
        for (std::string& each : capabilities)
            list.push_back(each.data());
        list.push_back(nullptr);
        ASSERT_GE(sd_bus_message_append_strv(reply, list.data()), 0);
        ASSERT_GE(sd_bus_send(bus_, reply, nullptr), 0);
        sd_bus_flush(bus_);
    }
    void answerId(sd_bus_message* call, uint32_t id) {
        ASSERT_GE(sd_bus_reply_method_return(call, "u", id), 0);
        sd_bus_flush(bus_);
    }
    void answerError(sd_bus_message* call) {
        ASSERT_GE(sd_bus_reply_method_errorf(call, SD_BUS_ERROR_FAILED, "no screen"), 0);
        sd_bus_flush(bus_);
    }
    // Gives the name up; the bus has taken note when this returns.
    void leave() { EXPECT_GE(sd_bus_release_name(bus_, kService), 0); }

  private:
    static int onCall(sd_bus_message* call, void* self, sd_bus_error*) {
        static_cast<FakeNotificationService*>(self)->calls_.emplace_back(sd_bus_message_ref(call));
        return 1;  // answered later, by the test
    }

    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    std::deque<Message> calls_;
};

struct NotifyCall {
    std::string app;
    uint32_t replaces = 0;
    std::string summary;
    std::string body;
    std::string category;
};

NotifyCall readNotify(sd_bus_message* call) {
    NotifyCall read;
    EXPECT_STREQ(sd_bus_message_get_member(call), "Notify");
    sd_bus_message_rewind(call, 1);
    const char* app = nullptr;
    const char* icon = nullptr;
    const char* summary = nullptr;
    const char* body = nullptr;
    EXPECT_GE(sd_bus_message_read(call, "susss", &app, &read.replaces, &icon, &summary, &body), 0);
    read.app = app ? app : "";
    read.summary = summary ? summary : "";
    read.body = body ? body : "";
    EXPECT_GE(sd_bus_message_skip(call, "as"), 0);
    EXPECT_GE(sd_bus_message_enter_container(call, 'a', "{sv}"), 0);
    while (sd_bus_message_enter_container(call, 'e', "sv") > 0) {
        const char* key = nullptr;
        EXPECT_GE(sd_bus_message_read(call, "s", &key), 0);
        if (key && std::string(key) == "category") {
            const char* value = nullptr;
            EXPECT_GE(sd_bus_message_read(call, "v", "s", &value), 0);
            read.category = value ? value : "";
        } else {
            EXPECT_GE(sd_bus_message_skip(call, "v"), 0);
        }
        sd_bus_message_exit_container(call);
    }
    return read;
}

// The bell, as the fallback sees it.
class RecordingNotifier : public app::Notifier {
  public:
    void notify(const app::Notification& notification) override {
        std::lock_guard lock(mutex_);
        got_.push_back(notification);
        changed_.notify_all();
    }
    // The first `count` notifications, once that many came.
    std::vector<app::Notification> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kGuard, [&] { return got_.size() >= count; });
        return got_;
    }
    std::vector<app::Notification> got() {
        std::lock_guard lock(mutex_);
        return got_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<app::Notification> got_;
};

// Hands on to a notifier that outlives the one it is given to.
class Forward : public app::Notifier {
  public:
    explicit Forward(app::Notifier& to) : to_(to) {}
    void notify(const app::Notification& notification) override { to_.notify(notification); }

  private:
    app::Notifier& to_;
};

class DesktopNotifierTest : public ::testing::Test {
  protected:
    std::unique_ptr<app::DesktopNotifier> notifierOn(const std::string& address) {
        return std::make_unique<app::DesktopNotifier>(std::make_unique<Forward>(bell), address);
    }

    runtime::testing::TempProfileFolder temp;
    PrivateBus bus{temp.path()};
    RecordingNotifier bell;
};

const app::Notification kElliot{"Elliot Reyes", "see <you> at 8 & bring tea"};

TEST_F(DesktopNotifierTest, TheServiceShowsTheMessageWithItsBodyEscapedForMarkup) {
    ASSERT_FALSE(bus.address().empty());
    FakeNotificationService service(bus.address());
    auto notifier = notifierOn(bus.address());
    notifier->notify(kElliot);

    Message call = service.nextCall();
    ASSERT_TRUE(call);
    EXPECT_STREQ(sd_bus_message_get_member(call.get()), "GetCapabilities");
    service.answerCapabilities(call.get(), {"body", "body-markup"});
    call = service.nextCall();
    ASSERT_TRUE(call);
    const NotifyCall shown = readNotify(call.get());
    EXPECT_EQ(shown.app, "veltrana");
    EXPECT_EQ(shown.replaces, 0u);
    EXPECT_EQ(shown.summary, "Elliot Reyes");
    EXPECT_EQ(shown.body, "see &lt;you&gt; at 8 &amp; bring tea");
    EXPECT_EQ(shown.category, "im.received");
    service.answerId(call.get(), 7);

    // The capabilities are asked once.
    notifier->notify({"Ana Lima", "hi"});
    call = service.nextCall();
    ASSERT_TRUE(call);
    EXPECT_EQ(readNotify(call.get()).summary, "Ana Lima");
    service.answerId(call.get(), 8);
    notifier.reset();  // waits for the worker
    EXPECT_TRUE(bell.got().empty());
}

TEST_F(DesktopNotifierTest, WithoutMarkupTheBodyGoesAsWritten) {
    FakeNotificationService service(bus.address());
    auto notifier = notifierOn(bus.address());
    notifier->notify(kElliot);
    Message call = service.nextCall();
    ASSERT_TRUE(call);
    service.answerCapabilities(call.get(), {"body"});
    call = service.nextCall();
    ASSERT_TRUE(call);
    EXPECT_EQ(readNotify(call.get()).body, kElliot.body);
    service.answerId(call.get(), 1);
}

// No notification service, none any more, one that fails, no bus at all, a
// bus that ended: the bell rings for each, with the notification it stands for.
TEST_F(DesktopNotifierTest, TheBellRingsWheneverTheServiceDoesNotShowIt) {
    ASSERT_FALSE(bus.address().empty());
    {
        auto notifier = notifierOn(bus.address());
        notifier->notify(kElliot);
        EXPECT_EQ(bell.waitFor(1), std::vector<app::Notification>{kElliot}) << "no service";
    }
    {
        FakeNotificationService service(bus.address());
        auto notifier = notifierOn(bus.address());
        notifier->notify(kElliot);
        Message call = service.nextCall();
        ASSERT_TRUE(call);
        service.answerCapabilities(call.get(), {"body"});
        call = service.nextCall();
        ASSERT_TRUE(call);
        service.answerError(call.get());
        EXPECT_EQ(bell.waitFor(2).size(), 2u) << "an error answered";

        service.leave();
        notifier->notify(kElliot);
        EXPECT_EQ(bell.waitFor(3).size(), 3u) << "the service left";
    }
    {
        auto notifier = notifierOn("unix:path=" + (temp.path() / "no-bus-here").string());
        notifier->notify(kElliot);
        EXPECT_EQ(bell.waitFor(4).size(), 4u) << "no bus";
    }
    {
        FakeNotificationService service(bus.address());
        auto notifier = notifierOn(bus.address());
        notifier->notify(kElliot);
        Message call = service.nextCall();
        ASSERT_TRUE(call);
        service.answerCapabilities(call.get(), {"body"});
        call = service.nextCall();
        ASSERT_TRUE(call);
        service.answerId(call.get(), 1);
        bus.stop();
        notifier->notify(kElliot);
        EXPECT_EQ(bell.waitFor(5).size(), 5u) << "the bus ended";
    }
}

// Messages that wait while the service is busy show as one notification.
TEST_F(DesktopNotifierTest, MessagesThatWaitTogetherShowAsOne) {
    FakeNotificationService service(bus.address());
    auto notifier = notifierOn(bus.address());
    notifier->notify(kElliot);
    Message call = service.nextCall();
    ASSERT_TRUE(call);
    service.answerCapabilities(call.get(), {"body"});
    Message first = service.nextCall();  // held: the worker waits for its answer
    ASSERT_TRUE(first);
    notifier->notify({"Weekend hike / Bruno", "see you there"});
    notifier->notify({"Elliot Reyes", "and one more"});
    service.answerId(first.get(), 1);
    call = service.nextCall();
    ASSERT_TRUE(call);
    const NotifyCall shown = readNotify(call.get());
    EXPECT_EQ(shown.summary, "2 new messages");
    EXPECT_EQ(shown.body, "from Weekend hike / Bruno, Elliot Reyes");
    service.answerId(call.get(), 2);
    notifier.reset();
    EXPECT_TRUE(bell.got().empty());
}

}  // namespace
