// The users of an "api/users/getInfo" reply, as the reply body arrives.
#include "api/api_reply.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "host/types.h"
#include "receive/user_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ApiReply reply = ReadApiReply(200, fuzz::AsText(data, size));
    std::vector<std::string> uids;
    // Every record the reader returns must have a uid and one of the two status values; an empty
    // first name passes the name check for any display name.
    for (const receive::UserRecord& user : receive::ReadUserRecords(reply.root)) {
        FUZZ_CHECK(!user.uid.empty());
        FUZZ_CHECK(user.status == kStatusOnline || user.status == kStatusOffline);
        FUZZ_CHECK(user.displayName.starts_with(user.firstName));
        // The collected uids, in reply order, go to JoinIds from index 0; its result is dropped,
        // so only a crash or sanitizer report counts there.
        uids.push_back(user.uid);
    }
    (void)receive::JoinIds(uids, 0, receive::kUserInfoBatch);
    return 0;
}
