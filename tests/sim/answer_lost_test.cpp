// A request the service carries out but whose answer never reaches the
// client: the case a client must not count as "not sent" for sure.
#include "tests/sim/sim_fixture.h"

namespace sim_test {
namespace {

using quorvel_sim::FaultKind;
using quorvel_sim::FaultSpec;

class AnswerLostTest : public SimFixture {};

TEST_F(AnswerLostTest, TheMessageIsPostedOnceAndNoAnswerComes) {
    // A warm connection: libcurl resends once when such a connection closes
    // without an answer, and that resend must not post the message again.
    SimClient kept(*server, true);
    Session alice = kept.login("alice", "alice-pw");
    EXPECT_EQ(errorCode(kept.call(alice, "api/friends/get", {})), 0);
    server->faults().add(FaultSpec{"api/messagesV2/send", 1, FaultKind::AnswerLost, {}, 0, {}});

    HttpResult lost =
        kept.call(alice, "api/messagesV2/send",
                  {{"cnv_id", kPrivateWithBob}, {"text", "did it arrive?"}, {"uuid", "0123abcd"}});
    EXPECT_FALSE(lost.answered()) << lost.status << " " << lost.body;
    auto posted = state().messages(kAliceUid, kPrivateWithBob);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(server->requests().withPath("api/messagesV2/send").front().fault, "answer_lost");

    // Used up: the next send is answered as usual.
    HttpResult next = kept.call(alice, "api/messagesV2/send",
                                {{"cnv_id", kPrivateWithBob}, {"text", "and this?"}});
    EXPECT_EQ(errorCode(next), 0) << next.body;
    EXPECT_EQ(state().messages(kAliceUid, kPrivateWithBob).size(), 2u);
}

}  // namespace
}  // namespace sim_test
