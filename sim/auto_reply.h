#pragma once
// Users who answer every private message after a short delay, the way the
// demo's friendly bot does, and users who answer every message of others in
// one group chat. Owns one background thread; stop() joins it. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "sim/model.h"
#include "sim/state.h"

namespace quorvel_sim {

struct AutoReplySpec {
    std::chrono::milliseconds delay{1500};
    int photoEvery = 3;  // every n-th answer carries a photo; 0: never
};

class AutoResponder {
  public:
    explicit AutoResponder(State& state) : state_(state) {}
    ~AutoResponder() { stop(); }
    AutoResponder(const AutoResponder&) = delete;
    AutoResponder& operator=(const AutoResponder&) = delete;

    void start();
    // Drops answers not yet given and joins the thread.
    void stop();

    void enable(const std::string& uid, AutoReplySpec spec);
    void disable(const std::string& uid);
    // uid (a member of the chat) answers in the chat; one such user a chat.
    void enableInChat(const std::string& chatId, const std::string& uid, AutoReplySpec spec);
    void disableInChat(const std::string& chatId);
    // The state's listener: schedules an answer when `event` is a private
    // message to an auto-replying user, or a message in a chat that has one,
    // from someone who is not one.
    void onMessage(const PostEvent& event);

  private:
    struct ChatReplier {
        std::string uid;
        AutoReplySpec spec;
    };
    struct Pending {
        std::string from;    // the auto-replying user
        std::string to;      // in a private conversation, or
        std::string chatId;  // in this chat
        std::string text;
        bool withPhoto = false;
        uint32_t variant = 0;
    };

    void run();
    bool isReplier(const std::string& uid) const;  // with mutex_ held

    State& state_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::string, AutoReplySpec> specs_;
    std::map<std::string, ChatReplier> chatRepliers_;              // by chat id
    std::map<std::pair<std::string, std::string>, int> answered_;  // by (replier, chat id)
    std::multimap<std::chrono::steady_clock::time_point, Pending> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quorvel_sim
