// A private session bus and a notification service on it, for tests of
// desktop notifications: dbus-daemon with a configuration of its own (so that
// nothing of the machine answers on it), and a tiny
// org.freedesktop.Notifications that hands every call to the test, which
// answers it (or not yet). Waits are for calls; the bounds only guard against
// a hang.
#pragma once

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/program/child_process.h"

namespace testing_bus {

namespace fs = std::filesystem;
inline constexpr auto kBusGuard = std::chrono::seconds(30);

inline constexpr const char* kService = "org.freedesktop.Notifications";
inline constexpr const char* kPath = "/org/freedesktop/Notifications";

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
        address_ = daemon_->readLine(kBusGuard).value_or("");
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
        const auto deadline = std::chrono::steady_clock::now() + kBusGuard;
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

inline NotifyCall readNotify(sd_bus_message* call) {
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

}  // namespace testing_bus
