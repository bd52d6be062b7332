// Acknowledgements: reportAck at once, reportAckLater only after the host's
// call has returned.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/acks.h"
#include "runtime/acks/host_call.h"
#include "runtime/testing/test_host.h"
#include "tests/runtime_frame/test_plugin.h"

namespace {

// A SendText that reports its outcome the way a protocol does when it knows
// the answer before it returns.
class LaterAccount : public frame_test::TestAccount {
  public:
    using TestAccount::TestAccount;
    // Queues a Failed Message ack with handle 7 through reportAckLater, then checks whether the
    // subscriber already got it. Inside hostCall, delivery waits for the return, so the flag
    // should end up false. The returned 7 is what hostCall hands back as the handle compared with
    // the ack's own.
    int SendText(MCONTACT contact, int, const char*) override {
        reportAckLater(moduleName, contact, AckType::Message, AckResult::Failed, 7,
                       std::wstring(L"offline"));
        ackSeenBeforeReturn = !seen->empty();
        return 7;
    }
    // Points at the test's subscriber list; it must be set before SendText runs, which
    // dereferences it without a check.
    const std::vector<Ack>* seen = nullptr;
    // Starts true, so the test fails unless SendText actually ran and found the list still empty.
    bool ackSeenBeforeReturn = true;
};

TEST(Acks, ReportAckLaterArrivesOnlyAfterTheOperationReturned) {
    runtime::testing::TestHost host;
    std::vector<Ack> seen;
    auto subscription = runtime::subscribeAcks([&](const Ack& ack) { seen.push_back(ack); });
    LaterAccount account("acc1", L"A");
    account.seen = &seen;

    // The ack held back by reportAckLater is delivered as this host call returns, so seen already
    // holds it on the next line.
    const int handle = host.hostCall([&] { return account.SendText(5, 0, "hi"); });

    EXPECT_FALSE(account.ackSeenBeforeReturn);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].module, "acc1");
    EXPECT_EQ(seen[0].contact, 5u);
    EXPECT_EQ(seen[0].type, AckType::Message);
    EXPECT_EQ(seen[0].result, AckResult::Failed);
    EXPECT_EQ(seen[0].handle, handle);
    EXPECT_EQ(std::get<std::wstring>(seen[0].param), L"offline");
}

// Leaving the inner HostCall delivers nothing while an outer one is still open; the ack arrives
// only when the outermost scope ends.
TEST(Acks, NestedHostCallsDeliverAtTheOutermostEnd) {
    runtime::testing::TestHost host;
    {
        runtime::HostCall outer;
        {
            runtime::HostCall inner;
            reportAckLater("acc1", 0, AckType::Status, AckResult::Success, 1, int64_t{2});
        }
        EXPECT_TRUE(host.acks().empty());
    }
    ASSERT_EQ(host.acks().size(), 1u);
    EXPECT_EQ(std::get<int64_t>(host.acks()[0].param), 2);
}

// Outside any host call, reportAck and reportAckLater both deliver at once. Inside one, only
// reportAckLater waits; reportAck still counts immediately (3).
TEST(Acks, ReportAckAndLaterOutsideAHostCallArriveAtOnce) {
    runtime::testing::TestHost host;
    reportAck("acc1", 0, AckType::Login, AckResult::Failed, 0, int64_t{4});
    EXPECT_EQ(host.acks().size(), 1u);
    reportAckLater("acc1", 0, AckType::Status, AckResult::Success, 40071, int64_t{1});
    EXPECT_EQ(host.acks().size(), 2u);
    {
        runtime::HostCall call;
        reportAck("acc1", 0, AckType::Status, AckResult::Success, 1, int64_t{40072});
        EXPECT_EQ(host.acks().size(), 3u);  // reportAck does not wait for the call
    }
}

TEST(Acks, EverySubscriberGetsEachAckUntilItUnsubscribes) {
    int first = 0;
    int second = 0;
    auto a = runtime::subscribeAcks([&](const Ack&) { ++first; });
    auto b = runtime::subscribeAcks([&](const Ack&) { ++second; });
    reportAck("acc1", 0, AckType::Message, AckResult::Success, 1);
    // Resetting the subscription stops delivery to it, so second stays at 1 while first counts
    // both acks.
    b.reset();
    reportAck("acc1", 0, AckType::Message, AckResult::Success, 2);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
}

}  // namespace
