// The scripted transport's hanging answer, released by cancelling the user.
#include <gtest/gtest.h>

#include <thread>

#include "runtime/net/net_control.h"
#include "runtime/testing/scripted_http.h"

namespace {

HttpRequest requestTo(const std::string& url) {
    HttpRequest request;
    request.url = url;
    request.flags = http::kApiFlags;
    return request;
}

TEST(ScriptedHttpThreads, HungRequestEndsWhenItsUserIsCancelled) {
    runtime::testing::ScriptedHttp http;
    http.on("api/slow").hang();
    http.on("api/fast").reply(200, "ok");
    NetConnection slowUser = registerConnectionUser("Slow", L"Slow", kNetUserFlags);
    NetConnection otherUser = registerConnectionUser("Other", L"Other", kNetUserFlags);

    // Starts non-empty, so the final EXPECT_FALSE shows that the hung call returned an empty
    // optional, not that it was never assigned.
    std::optional<HttpReply> reply{HttpReply{}};
    std::thread worker(
        [&] { reply = executeHttpRequest(slowUser, requestTo("https://h/api/slow")); });
    // Once the request is recorded it is hanging, so the other user's request and the cancel both
    // come after it.
    ASSERT_TRUE(http.waitForRequests("api/slow", 1));
    // Another user's requests go on meanwhile.
    EXPECT_TRUE(executeHttpRequest(otherUser, requestTo("https://h/api/fast")));

    // Only this cancel ends the hung request; joining the worker before it would block.
    runtime::net::setCancelled(slowUser, true);
    worker.join();
    EXPECT_FALSE(reply);
    runtime::net::releaseConnectionUser(slowUser);
    runtime::net::releaseConnectionUser(otherUser);
}

TEST(ScriptedHttpThreads, ReleaseHungAndDestructionEndHungRequests) {
    NetConnection user = registerConnectionUser("Hang", L"Hang", kNetUserFlags);
    std::optional<HttpReply> first{HttpReply{}}, second{HttpReply{}};
    std::thread a, b;
    {
        runtime::testing::ScriptedHttp http;
        http.on("api/slow").hang();
        a = std::thread([&] { first = executeHttpRequest(user, requestTo("https://h/api/slow")); });
        ASSERT_TRUE(http.waitForRequests("api/slow", 1));
        // Ends the request hanging now, while the rule stays: the next request to api/slow hangs
        // again.
        http.releaseHung();
        a.join();
        b = std::thread(
            [&] { second = executeHttpRequest(user, requestTo("https://h/api/slow")); });
        ASSERT_TRUE(http.waitForRequests("api/slow", 2));
    }  // the destructor waits for the hung request
    // Joined after the ScriptedHttp is gone, because its destructor is what ended the second hung
    // request.
    b.join();
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    runtime::net::releaseConnectionUser(user);
}

}  // namespace
