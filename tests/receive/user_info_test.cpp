// Display names, online values and the peer of a private conversation.
#include <gtest/gtest.h>

#include "host/utils.h"
#include "receive/private_conversation.h"
#include "receive/user_info.h"

namespace {

// The first name comes as it is, then a blank and the last name only when the last name is not
// empty; an empty first name therefore leaves a leading blank.
TEST(ComposeDisplayName, FirstNameThenBlankAndLastName) {
    EXPECT_EQ(receive::ComposeDisplayName(L"Ann", L""), L"Ann");
    EXPECT_EQ(receive::ComposeDisplayName(L"", L"Lee"), L" Lee");
    EXPECT_EQ(receive::ComposeDisplayName(L"Ann", L"Lee"), L"Ann Lee");
    EXPECT_EQ(receive::ComposeDisplayName(L"", L""), L"");
}

TEST(StatusFromOnline, OnlyEmptyOfflineAndFalseAreOffline) {
    struct Case {
        const char* online;
        uint16_t status;
    };
    // Only "", OFFLINE and false give the first status. The match is case-sensitive, so lowercase
    // offline, like 0 and any other value, gives the second.
    const Case cases[] = {{"", 40071},     {"OFFLINE", 40071}, {"false", 40071}, {"ONLINE", 40072},
                          {"true", 40072}, {"offline", 40072}, {"1", 40072},     {"0", 40072}};
    for (const Case& c : cases)
        EXPECT_EQ(receive::StatusFromOnline(c.online), c.status) << c.online;
}

TEST(PeerFromConversationId, ReadsTheUserAfterTheFirstColon) {
    struct Case {
        std::string id;
        const char* own;
        const char* peer;
    };
    // The id is base64-decoded and the text after its first colon is the peer, with later colons
    // kept. The own uid, nothing after the colon, no colon, an undecodable id or an empty id each
    // give an empty peer.
    const Case cases[] = {
        {base64Encode(std::string_view("PRIVATE:42")), "1", "42"},
        {base64Encode(std::string_view("PRIVATE:a:b")), "1", "a:b"},
        {base64Encode(std::string_view("PRIVATE:1")), "1", ""},
        {base64Encode(std::string_view("PRIVATE:")), "1", ""},
        {base64Encode(std::string_view("no colon")), "1", ""},
        {"not base64!", "1", ""},
        {"", "1", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(receive::PeerFromConversationId(c.id, c.own), c.peer) << c.id;
    }
}

}  // namespace
