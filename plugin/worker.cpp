// The account's worker: login, friends, and the poll loop until stopped.
#include <algorithm>
#include <cstdint>

#include "host/acks.h"
#include "host/chat.h"
#include "host/contacts.h"
#include "plugin/quorvel_proto.h"
#include "plugin/settings_keys.h"

namespace {

// The friends list is loaded again before every this-many-th poll round.
constexpr int kRoundsPerFriendsReload = 20;

// max(PollInterval, 5) seconds in milliseconds; a huge setting saturates
// instead of wrapping round to a short wait.
uint32_t PollWaitMs(int32_t poll_interval) {
    const int64_t seconds = std::max(poll_interval, keys::kPollIntervalMinimum);
    return static_cast<uint32_t>(std::min<int64_t>(seconds * 1000, UINT32_MAX - 1));
}

}  // namespace

void CQuorvelProto::WorkerThread() {
    // Cleared on every way out: only then may a new worker start.
    struct RunningFlag {
        std::atomic<bool>& flag;
        ~RunningFlag() { flag = false; }
    } running{workerRunning};

    if (!PerformLogin()) {
        const int old_status = currentStatus;
        desiredStatus = kStatusOffline;
        currentStatus = kStatusOffline;
        reportAck(moduleName, 0, AckType::Status, AckResult::Success, old_status,
                  int64_t{kStatusOffline});
        return;
    }

    announcedChats.clear();
    const int old_status = currentStatus;
    currentStatus = kStatusOnline;
    isOnline = true;
    reportAck(moduleName, 0, AckType::Status, AckResult::Success, old_status,
              int64_t{kStatusOnline});

    LoadFriends();
    PollConversations();
    for (uint64_t round = 0;;) {
        if (stopRequested) {
            break;
        }
        wakeEvent.wait(PollWaitMs(optPollInterval.read()));
        if (stopRequested) {
            break;
        }
        ++round;
        if (round % kRoundsPerFriendsReload == 0) {
            LoadFriends();
        }
        PollConversations();
    }

    isOnline = false;
    controlAllChatRooms(moduleName, kChatControlOffline);
    setAllContactsStatus(moduleName, kStatusOffline, 0);
    const int online_status = currentStatus;
    desiredStatus = kStatusOffline;
    currentStatus = kStatusOffline;
    reportAck(moduleName, 0, AckType::Status, AckResult::Success, online_status,
              int64_t{kStatusOffline});
    writeLog("session finished");
}
