/*
 * Schedules and delivers automatic answers to posted messages. onMessage picks the answering user,
 * either the chat's replier or the private recipient's spec, builds the text, and files a Pending
 * entry in queue_ keyed by its due time. The background thread in run() sleeps on wake_ until the
 * earliest entry is due, removes it, and posts it through state_ with the mutex released. mutex_
 * guards every map, the queue and stopping_. start() must come before answers are given, and
 * stop() empties the queue before it joins.
 */
#include "sim/auto_reply.h"

#include "sim/error.h"
#include "sim/image.h"

namespace quorvel_sim {

void AutoResponder::start() {
    std::lock_guard lock(mutex_);
    // A second start() while the thread runs does nothing; after stop() has joined, thread_ is no
    // longer joinable, so start() may launch a new thread.
    if (thread_.joinable()) {
        return;
    }
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void AutoResponder::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Clearing under the lock means run() finds nothing left to post once it wakes and sees
        // stopping_.
        queue_.clear();
    }
    // The notification wakes run() from either of its waits so that it can see stopping_ and leave
    // its loop before the join.
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void AutoResponder::enable(const std::string& uid, AutoReplySpec spec) {
    std::lock_guard lock(mutex_);
    specs_[uid] = spec;
}

void AutoResponder::disable(const std::string& uid) {
    std::lock_guard lock(mutex_);
    specs_.erase(uid);
}

void AutoResponder::enableInChat(const std::string& chatId, const std::string& uid,
                                 AutoReplySpec spec) {
    std::lock_guard lock(mutex_);
    chatRepliers_[chatId] = ChatReplier{uid, spec};
}

void AutoResponder::disableInChat(const std::string& chatId) {
    std::lock_guard lock(mutex_);
    chatRepliers_.erase(chatId);
}

bool AutoResponder::isReplier(const std::string& uid) const {
    // Takes no lock of its own, because onMessage calls it with mutex_ already held. Chat repliers
    // are found by a linear scan over all chats.
    if (specs_.count(uid) != 0) {
        return true;
    }
    for (const auto& [_, replier] : chatRepliers_) {
        if (replier.uid == uid) {
            return true;
        }
    }
    return false;
}

void AutoResponder::onMessage(const PostEvent& event) {
    std::unique_lock lock(mutex_);
    // Bots never answer bots, or two of them would talk for ever.
    if (stopping_ || isReplier(event.author)) {
        return;
    }
    Pending answer;
    AutoReplySpec spec;
    // A non-empty chat id selects the chat path. A chat without a replier gives no answer, and the
    // private specs are not consulted for chat messages.
    if (!event.chatId.empty()) {
        auto replier = chatRepliers_.find(event.chatId);
        if (replier == chatRepliers_.end()) {
            return;
        }
        answer.from = replier->second.uid;
        answer.chatId = event.chatId;
        spec = replier->second.spec;
    } else {
        auto found = specs_.find(event.peer);
        // In a private message the peer is the recipient. The answer goes back from the peer to
        // the author, but only if the peer has a spec.
        if (event.peer.empty() || found == specs_.end()) {
            return;
        }
        answer.from = event.peer;
        answer.to = event.author;
        spec = found->second;
    }
    // One counter per (replier, chat id). Private answers carry an empty chat id, so each user has
    // a single counter for all of its private answers. With photoEvery 3, the answers n=3 and n=6
    // carry a photo and n=1, 2, 4 and 5 do not.
    int n = ++answered_[{answer.from, answer.chatId}];
    answer.withPhoto = spec.photoEvery > 0 && n % spec.photoEvery == 0;
    // The answer number becomes the picture variant, so successive photos differ.
    answer.variant = static_cast<uint32_t>(n);
    if (!event.text.empty()) {
        answer.text = "You said: \"" + event.text + "\"";
    } else {
        answer.text = event.photoCount > 0 ? "Nice picture!" : "Hm?";
    }
    if (answer.withPhoto) {
        answer.text += " Here is a picture for you.";
    }
    // The multimap keeps entries that share a due time, and begin() is always the earliest one.
    queue_.emplace(std::chrono::steady_clock::now() + spec.delay, std::move(answer));
    lock.unlock();
    wake_.notify_all();
}

void AutoResponder::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (queue_.empty()) {
            // Waits with no timeout until onMessage or stop() notifies. The continue re-checks
            // stopping_ and the queue, which also covers spurious wakeups.
            wake_.wait(lock);
            continue;
        }
        auto due = queue_.begin()->first;
        if (std::chrono::steady_clock::now() < due) {
            // If an earlier entry arrives during this wait, its notification ends the wait and the
            // loop re-reads begin().
            wake_.wait_until(lock, due);
            continue;
        }
        Pending answer = std::move(queue_.begin()->second);
        queue_.erase(queue_.begin());
        // The lock is released while the PNG is built and the answer posted, so onMessage and the
        // setters can run meanwhile. The answer's author is a replier, so if the answer comes back
        // through onMessage, the isReplier check ignores it.
        lock.unlock();
        PostSpec spec;
        spec.author = answer.from;
        spec.peer = answer.to;
        spec.chatId = answer.chatId;
        spec.text = answer.text;
        if (answer.withPhoto) {
            spec.photos.push_back(PhotoSpec{makePng(96, 64, answer.variant), true});
        }
        try {
            state_.post(spec);
        } catch (const ServiceError&) {
            // A user or chat gone in the meantime: the answer is simply not given.
        }
        // The lock is retaken before the loop tests stopping_ again.
        lock.lock();
    }
}

}  // namespace quorvel_sim
