// Status control: the host's requests to go online or offline, and stops.
#include <string>

#include "host/acks.h"
#include "host/contacts.h"
#include "host/net.h"
#include "host/settings.h"
#include "plugin/quorvel_proto.h"
#include "plugin/settings_keys.h"

namespace {

bool HasCredentials(CQuorvelProto& account) {
    if (account.optLogin.read().empty()) {
        return false;
    }
    if (!readSetting(0, account.moduleName, keys::kPassword, "").empty()) {
        return true;
    }
    return !readSetting(0, account.moduleName, keys::kAuthToken, "").empty();
}

}  // namespace

int CQuorvelProto::ChangeStatus(int status) {
    const int old_status = currentStatus;
    // Every status other than offline is a request to be online.
    desiredStatus = status == kStatusOffline ? kStatusOffline : kStatusOnline;

    if (status == kStatusOffline) {
        stopRequested = true;
        wakeEvent.set();
        // A request the service is slow to answer, or a long reply, would
        // keep the worker (and the account online) until it ends.
        abortRequestsInFlight(netConnection);
        // A running worker takes the account offline itself, once.
        if (isOnline || workerRunning) {
            return 0;
        }
        const int now = currentStatus;
        if (now == kStatusOffline || isConnectingStatus(now)) {
            return 0;
        }
        currentStatus = kStatusOffline;
        reportAck(moduleName, 0, AckType::Status, AckResult::Success, old_status,
                  int64_t{kStatusOffline});
        return 0;
    }

    if (isOnline || isConnectingStatus(old_status) || workerRunning) {
        return 0;
    }
    if (!HasCredentials(*this)) {
        reportAck(moduleName, 0, AckType::Login, AckResult::Failed, 0,
                  int64_t{static_cast<int>(LoginFailure::NoCredentials)});
        return 0;
    }
    bool expected = false;
    if (!workerRunning.compare_exchange_strong(expected, true)) {
        return 0;  // another host thread started one just now
    }
    stopRequested = false;
    currentStatus = kStatusConnecting;
    reportAck(moduleName, 0, AckType::Status, AckResult::Success, old_status,
              int64_t{kStatusConnecting});
    runOnNewThread(&CQuorvelProto::WorkerThread);
    return 0;
}

void CQuorvelProto::RequestStop() {
    stopRequested = true;
    wakeEvent.set();
}

int CQuorvelProto::SetContactsOffline() {
    return setAllContactsStatus(moduleName, kStatusOffline, 0);
}
