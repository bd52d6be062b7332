#include "app/web/event_feed.h"

#include <algorithm>
#include <variant>

#include "app/core/display_text.h"
#include "app/core/json_values.h"
#include "app/core/texts.h"
#include "app/web/conversation_json.h"
#include "app/web/question_api.h"
#include "host/types.h"

namespace app::web {
namespace {

JsonNode withAccount(const std::string& module) {
    JsonNode json = JsonNode::makeObject();
    put(json, "account", displayText(module));
    return json;
}

FeedEvent describe(const MessageStored& stored) {
    return {"message", eventJson(stored.event)};
}

FeedEvent describe(const AccountStatus& status) {
    JsonNode json = withAccount(status.module);
    switch (status.kind) {
        case AccountStatus::Kind::Status:
            put(json, "kind", "status");
            break;
        case AccountStatus::Kind::LoginFailed:
            put(json, "kind", "loginFailed");
            break;
        case AccountStatus::Kind::FriendsListed:
            put(json, "kind", "friendsListed");
            break;
    }
    put(json, "status", statusWord(status.status));
    putBool(json, "online", status.status == kStatusOnline);
    put(json, "reason", displayText(status.reason));
    putNumber(json, "friends", static_cast<int64_t>(status.friends));
    putNumber(json, "friendsOnline", static_cast<int64_t>(status.friendsOnline));
    return {"account", json};
}

FeedEvent describe(const ContactChanged& changed) {
    static constexpr const char* kChanges[] = {"added", "renamed", "presence", "removed"};
    JsonNode json = withAccount(changed.contact.module);
    putNumber(json, "id", changed.contact.handle);
    put(json, "change", kChanges[static_cast<int>(changed.change)]);
    put(json, "name", displayText(changed.contact.name));
    putBool(json, "online", changed.contact.online);
    putBool(json, "room", changed.contact.room);
    return {"contact", json};
}

FeedEvent describe(const RoomChanged& changed) {
    static constexpr const char* kChanges[] = {"online", "offline", "renamed", "memberJoined"};
    JsonNode json = withAccount(changed.module);
    putNumber(json, "id", changed.room);
    put(json, "change", kChanges[static_cast<int>(changed.change)]);
    put(json, "title", changed.title);    // cleaned by the core
    put(json, "member", changed.member);  // likewise
    return {"room", json};
}

FeedEvent describe(const SendOutcome& outcome) {
    JsonNode json = withAccount(outcome.module);
    putNumber(json, "contact", outcome.contact);
    put(json, "to", outcome.to);
    putBool(json, "room", outcome.room);
    putBool(json, "sent", outcome.result == SendOutcome::Result::Sent);
    put(json, "reason", displayText(outcome.reason));
    put(json, "note", displayText(outcome.note));
    return {"send", json};
}

FeedEvent describe(const OutboxEntryLeft& left) {
    JsonNode json = withAccount(left.module);
    putNumber(json, "number", left.number);
    static constexpr const char* kWhys[] = {"sent", "arrivedAfterAll", "discarded"};
    put(json, "why", kWhys[static_cast<int>(left.why)]);
    return {"outboxLeft", json};
}

FeedEvent describe(const OutboxWaitsForRound& waiting) {
    JsonNode json = withAccount(waiting.module);
    putNumber(json, "entries", static_cast<int64_t>(waiting.entries));
    putNumber(json, "mayHaveIt", waiting.mayHaveIt);
    return {"outboxWaits", json};
}

FeedEvent describe(const ReconnectPlanned& plan) {
    static constexpr const char* kPlans[] = {"retryIn", "cancelled", "sessionEnded",
                                             "loginRefused"};
    JsonNode json = withAccount(plan.module);
    put(json, "plan", kPlans[static_cast<int>(plan.plan)]);
    putNumber(json, "delayMs", plan.delay.count());
    return {"reconnect", json};
}

FeedEvent describe(const TransferProgress& progress) {
    static constexpr const char* kStages[] = {"started", "running", "uploaded", "done", "failed"};
    JsonNode json = JsonNode::makeObject();
    putNumber(json, "id", progress.id);
    put(json, "kind", progress.kind == TransferProgress::Kind::Download ? "download" : "offer");
    put(json, "stage", kStages[static_cast<int>(progress.stage)]);
    put(json, "label", displayText(progress.label));
    putNumber(json, "photo", progress.photo);
    putNumber(json, "bytes", static_cast<int64_t>(progress.bytes));
    putNumber(json, "expected", progress.expected);
    put(json, "reason", progress.reason);  // cleaned by the core
    return {"transfer", json};
}

// The page shows it as a dialog and answers it (question_api.h).
FeedEvent describe(const QuestionAsked& question) {
    return {"question", questionJson(question)};
}

FeedEvent describe(const QuestionWithdrawn& withdrawn) {
    JsonNode json = JsonNode::makeObject();
    putNumber(json, "id", withdrawn.id);
    putBool(json, "answer", withdrawn.answer);
    put(json, "why", withdrawn.why == QuestionWithdrawn::Why::Answered ? "answered" : "default");
    return {"questionWithdrawn", json};
}

FeedEvent describe(const UserNotice& notice) {
    JsonNode json = withAccount(notice.module);
    put(json, "caption", notice.caption);  // cleaned by the core
    put(json, "text", notice.text);        // likewise
    return {"notice", json};
}

// The page reads its accounts again, whichever face added or removed one.
FeedEvent describe(const AccountListChanged& changed) {
    static constexpr const char* kAskedAt[] = {"nobody", "terminal", "page"};
    JsonNode json = withAccount(changed.module);
    put(json, "change", changed.change == AccountListChanged::Change::Added ? "added" : "removed");
    put(json, "name", changed.name);  // cleaned by the core
    put(json, "askedAt", kAskedAt[static_cast<int>(changed.askedAt)]);
    return {"accountList", json};
}

}  // namespace

FeedEvent feedEventOf(const CoreEvent& event) {
    return std::visit([](const auto& each) { return describe(each); }, event);
}

EventFeed::EventFeed(CoreEvents& events) {
    subscription_ = events.subscribe([this](const CoreEvent& event) { send(event); });
}

void EventFeed::add(std::shared_ptr<runtime::web::EventStream> stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    streams_.push_back(std::move(stream));
}

std::size_t EventFeed::followers() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(streams_, [](const auto& stream) { return !stream->open(); });
    return streams_.size();
}

void EventFeed::send(const CoreEvent& event) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (streams_.empty())
            return;
    }
    const FeedEvent told = feedEventOf(event);
    const std::string data = told.data.dump();
    std::lock_guard<std::mutex> lock(mutex_);
    // A stream only queues: holding the lock never waits for a page.
    std::erase_if(streams_, [&](const auto& stream) { return !stream->send(told.name, data); });
}

}  // namespace app::web
