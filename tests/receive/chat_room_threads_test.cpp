// A room's upkeep on the worker thread against the host reading the same room
// and the user typing into it at the same time: run under TSan, this checks
// the thread rules of host/chat.h from both sides.
#include <atomic>
#include <thread>

#include "host/chat.h"
#include "receive_fixture.h"
#include "runtime/chat/chat_registry.h"
#include "runtime/frame/account_lifecycle.h"

namespace receive_test {
namespace {

TEST(ChatRoomThreads, UpkeepReadingAndTypingMeetWithoutARace) {
    runtime::testing::ScriptedHttp http;
    runtime::testing::TestHost host;
    auto& account = host.createAccount<CQuorvelProto>(pluginObject, "acc1", L"Alice");
    SetOwnUid(account, kOwnUid);
    account.isOnline = true;
    http.on("api/messagesV2/send").reply(200, R"({"message_id":"m"})");

    constexpr int kRounds = 300;
    ConversationEntry entry;
    entry.id = "g1";
    entry.isChat = true;
    entry.participants = {kOwnUid};
    ChatRoom* room = account.SyncChatRoom(entry);
    ASSERT_NE(room, nullptr);

    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Every round a new title and a new member, as busy conversations do.
        for (int round = 0; round < kRounds; ++round) {
            entry.topic = L"topic " + std::to_wstring(round);
            entry.participants.push_back(std::to_string(100 + round));
            account.SyncChatRoom(entry);
        }
        done = true;
    });

    std::size_t lastMembers = 0;
    int typed = 0;
    do {
        const std::size_t members = readChatRoom(room).value_or(ChatRoomState{}).members.size();
        EXPECT_GE(members, lastMembers);  // joins only add
        lastMembers = members;
        EXPECT_TRUE(runtime::chat::roomOfContact(room->contact).has_value());
        if (typed < 5) {
            ++typed;
            EXPECT_EQ(runtime::chat::typeIntoRoom("acc1", L"g1", L"hello"),
                      runtime::chat::TypedText::Handled);
        }
    } while (!done);
    worker.join();
    ASSERT_TRUE(runtime::waitForAccountThreads(account));

    const auto state = readChatRoom(room);
    EXPECT_EQ(state->title, L"topic " + std::to_wstring(kRounds - 1));
    EXPECT_EQ(state->members.size(), static_cast<std::size_t>(kRounds + 1));
    EXPECT_EQ(http.requestsTo("api/messagesV2/send").size(), static_cast<std::size_t>(typed));
}

}  // namespace
}  // namespace receive_test
