// A copy of the account's own user id, taken under the session lock.
#pragma once

#include <string>

#include "plugin/quorvel_proto.h"

namespace receive {

inline std::string OwnUidOf(CQuorvelProto& account) {
    HostLockGuard guard(account.sessionLock);
    return account.ownUid;
}

}  // namespace receive
