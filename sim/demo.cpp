/*
 * Fills a State with a fixed demo data set: six users and their friendships, a hike chat, a chat
 * with an awkward id and topic, private messages, and auto-replies in two places. Every message
 * date is given as minutes before the current wall clock, so the data always looks recent whenever
 * it is loaded. The order of calls matters: users come before friendships and chats, old messages
 * before the read pass, and the last private message after it.
 */
#include "sim/demo.h"

#include "sim/image.h"

namespace quorvel_sim {
namespace {

// Minutes are widened to int64_t before multiplying, so the product cannot overflow int; 5 gives
// now minus 300000 ms.
int64_t minutesAgo(int minutes) {
    using namespace std::chrono;
    auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return now - static_cast<int64_t>(minutes) * 60 * 1000;
}

PostSpec say(const std::string& author, const std::string& peer, const std::string& text,
             int minutes) {
    PostSpec spec;
    spec.author = author;
    spec.peer = peer;
    spec.text = text;
    spec.dateMs = minutesAgo(minutes);
    return spec;
}

PostSpec sayInChat(const std::string& author, const std::string& chatId, const std::string& text,
                   int minutes) {
    // A chat message is built as a private one with an empty peer, then given the chat id.
    PostSpec spec = say(author, {}, text, minutes);
    spec.chatId = chatId;
    return spec;
}

}  // namespace

DemoIds loadDemoData(State& state, AutoResponder& responder, std::chrono::milliseconds replyDelay) {
    DemoIds ids;
    ids.demoUid = state.addUser(
        {"", {kDemoLogin, "+15550100", "dana.demo"}, kDemoPassword, "Dana", "Demo", "web"});
    std::string ana =
        state.addUser({"", {"ana@quorvel.example"}, "ana-password", "Ana", "Lima", "web"});
    std::string bruno = state.addUser(
        {"", {"bruno@quorvel.example"}, "bruno-password", "Bruno", "Keller", "mobile"});
    std::string chiara =
        state.addUser({"", {"chiara@quorvel.example"}, "chiara-password", "Chiara", "Rossi", ""});
    std::string farah = state.addUser(
        {"", {"farah@quorvel.example"}, "farah-password", "Farah", "Nasser", "false"});
    ids.responderUid = state.addUser(
        {"", {"elliot@quorvel.example"}, "elliot-password", "Elliot", "Reyes", "web"});
    // The demo user befriends every other user; among the rest, only ana and bruno are friends.
    for (const auto& uid : {ana, bruno, chiara, farah, ids.responderUid}) {
        state.addFriendship(ids.demoUid, uid);
    }
    state.addFriendship(ana, bruno);

    // The chat is dated 200 minutes ago, before its first message at 180.
    ids.chatId = state.createGroupChat(ana, "Weekend hike", {ids.demoUid, bruno}, minutesAgo(200));
    state.post(sayInChat(ana, ids.chatId, "Saturday at nine at the north trailhead?", 180));
    state.post(sayInChat(bruno, ids.chatId, "Works for me. I'll bring coffee.", 175));
    PostSpec map = sayInChat(ana, ids.chatId, "Here is the route.", 170);
    map.photos.push_back(PhotoSpec{makePng(160, 120, 7), true});
    state.post(map);
    state.post(sayInChat(ids.demoUid, ids.chatId, "Count me in!", 165));

    ids.oddChatId = state.createGroupChat(chiara, kDemoOddChatTopic, {ids.demoUid, farah},
                                          minutesAgo(100), kDemoOddChatId);
    state.post(sayInChat(chiara, ids.oddChatId, "Coffee \"after\" the late shift? \\o/", 90));

    state.post(say(chiara, ids.demoUid, "Did you get the concert tickets?", 300));
    state.post(say(ids.demoUid, chiara, "Yes, two of them. Row 12.", 295));
    PostSpec photo = say(bruno, ids.demoUid, "Look what I found in the attic", 120);
    photo.photos.push_back(PhotoSpec{makePng(128, 96, 11), false});
    state.post(photo);
    state.post(say(ids.demoUid, bruno, "Ha, that's ancient!", 118));
    // Read the old messages as the demo user, so that only the last one is new.
    for (const auto& view : state.conversations(ids.demoUid, 100)) {
        // Only the first 100 conversations, and up to 100 messages in each, are covered, which is
        // enough for the messages posted above.
        state.latestMessages(ids.demoUid, view.id, 100, true);
    }
    // Posted after the read pass, this message dated 5 minutes ago stays the demo user's one
    // unread message.
    state.post(say(chiara, ids.demoUid, "See you at eight then!", 5));

    state.post(say(ids.responderUid, ids.demoUid,
                   "Hi Dana! Write me anything and I'll answer in a moment.", 60));
    responder.enable(ids.responderUid, AutoReplySpec{replyDelay, 3});
    // Recorded so that callers know who answers in ids.chatId; both responders use the same delay.
    ids.chatResponderUid = bruno;
    responder.enableInChat(ids.chatId, bruno, AutoReplySpec{replyDelay, 3});
    return ids;
}

}  // namespace quorvel_sim
