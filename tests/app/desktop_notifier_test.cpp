// Desktop notifications over a real D-Bus: a private bus (dbus-daemon with a
// configuration of its own, so that nothing of the machine answers on it)
// and, on it, a tiny notification service that this test answers for call
// by call. Waits are for calls and notifications; the bounds only guard
// against a hang.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/terminal/desktop_notifier.h"
#include "runtime/testing/in_memory_profile.h"
#include "tests/app/notification_service.h"

namespace {

using namespace std::chrono_literals;

using testing_bus::FakeNotificationService;
using testing_bus::Message;
using testing_bus::NotifyCall;
using testing_bus::PrivateBus;
using testing_bus::readNotify;

constexpr auto kGuard = 30s;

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
    // The call that follows the question for the service's capabilities,
    // answered with `capabilities`; null when either never came.
    static Message callAfterCapabilities(FakeNotificationService& service,
                                         std::vector<std::string> capabilities) {
        Message asked = service.nextCall();
        if (!asked)
            return nullptr;
        service.answerCapabilities(asked.get(), std::move(capabilities));
        return service.nextCall();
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
    Message call = callAfterCapabilities(service, {"body"});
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
        Message call = callAfterCapabilities(service, {"body"});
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
        Message call = callAfterCapabilities(service, {"body"});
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
    // Held: the worker waits for its answer.
    Message first = callAfterCapabilities(service, {"body"});
    ASSERT_TRUE(first);
    notifier->notify({"Weekend hike / Bruno", "see you there"});
    notifier->notify({"Elliot Reyes", "and one more"});
    service.answerId(first.get(), 1);
    Message call = service.nextCall();
    ASSERT_TRUE(call);
    const NotifyCall shown = readNotify(call.get());
    EXPECT_EQ(shown.summary, "2 new messages");
    EXPECT_EQ(shown.body, "from Weekend hike / Bruno, Elliot Reyes");
    service.answerId(call.get(), 2);
    notifier.reset();
    EXPECT_TRUE(bell.got().empty());
}

}  // namespace
