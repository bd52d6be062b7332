// Friends list, user info and finding contacts by user id.
#include <algorithm>
#include <optional>

#include <map>
#include <string>

#include "receive_fixture.h"
#include "runtime/store/contacts_admin.h"
#include "runtime/testing/store_probe.h"

namespace receive_test {
namespace {

// Path fragments that the fake http layer is scripted with and that requestsTo filters on: one for
// the friends list request, one for the batched user-info lookup.
constexpr const char* kFriends = "api/friends/get";
constexpr const char* kUserInfo = "api/users/getInfo";

using FriendsTest = AccountTest;

// The reply mixes a string id, an empty string, a bare number, a repeated "5", the id "1" and an
// object. The test expects three ids to be counted (5, 7 and the repeat), only two contacts, both
// on the list, and no Nick until user info names them.
TEST_F(FriendsTest, FriendsBecomePermanentContactsOnceEach) {
    http.on(kFriends).reply(200, R"(["5","",7,"5","1",{"x":1}])");
    http.on(kUserInfo).reply(200, "[]");
    account.LoadFriends();

    // The repeat is counted here even though it makes no second contact; the empty string, "1" and
    // the object add to neither the count nor the contacts.
    EXPECT_TRUE(host.logContains("3 friends"));
    const auto contacts = runtime::listContacts(module());
    ASSERT_EQ(contacts.size(), 2u);
    // Contacts are listed in creation order, so 5 comes before 7; the bare number 7 is stored as
    // the text "7".
    EXPECT_EQ(readSetting(contacts[0], module(), "UID", ""), "5");
    EXPECT_EQ(readSetting(contacts[1], module(), "UID", ""), "7");
    EXPECT_TRUE(isOnList(contacts[0]));
    EXPECT_TRUE(isOnList(contacts[1]));
    EXPECT_FALSE(hasSetting(contacts[0], module(), "Nick"));  // no name known yet

    // One user-info request follows the load. It carries the ids joined by commas in reply order
    // with the repeat left in, and asks for the fields that the name and status come from.
    const auto info = http.requestsTo(kUserInfo);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].params().at("uids"), "5,7,5");
    EXPECT_EQ(info[0].params().at("fields"), "uid,first_name,last_name,online");
    EXPECT_EQ(info[0].params().at("emptyPictures"), "false");
}

// A first login with many friends: the store writes the load (every
// contact, its id, names and status) in one transaction for the friends list
// and one for each user-info reply, not one for each write, while every
// contact change still reaches a subscriber once, with the stored values
// readable when it does.
TEST_F(FriendsTest, AFirstLoadIsWrittenInATransactionPerReply) {
    // The store is emptied at the start of each round so both sizes begin as a first login. With
    // 150 friends the expected commit count is 1 + 2 = 3; with 1500 it is 1 + 15 = 16.
    for (int count : {150, 1500}) {
        SCOPED_TRACE(std::to_string(count) + " friends");
        for (MCONTACT c : runtime::listContacts(module()))
            runtime::deleteContact(c);
        // Ids are the count, then four zeros, then the index. For example, with 150 friends the
        // base is "1500000" and friend 7 gets "15000007".
        const std::string base = std::to_string(count) + "0000";
        std::string friends = "[";
        for (int i = 0; i < count; ++i)
            friends += (i ? ",\"" : "\"") + base + std::to_string(i) + "\"";
        http.on(kFriends).reply(200, friends + "]");
        // The fake service answers each request with one user per asked id, all named Ann Lee and
        // online. It finds the ids by splitting the uids parameter on commas; a trailing comma is
        // appended so the last id is found as well.
        http.on(kUserInfo).respond([&](const runtime::testing::RecordedRequest& r) {
            std::string users = "[", uids = r.params().at("uids") + ",";
            // Each pass takes the text between at and the next comma. When at is 0 the entry is
            // the first one and gets no leading comma.
            for (std::size_t at = 0, comma; (comma = uids.find(',', at)) != std::string::npos;
                 at = comma + 1) {
                users += (at ? "," : "") + std::string(R"({"uid":")") +
                         uids.substr(at, comma - at) +
                         R"(","first_name":"Ann","last_name":"Lee","online":"ONLINE"})";
            }
            // The handler's return type is optional, because returning nullopt gives the request
            // no reply at all, as the batching test relies on.
            return std::optional<HttpReply>(HttpReply{200, users + "]", {}});
        });
        // The status is read inside the callback. A status notice therefore counts as online only
        // if the stored value is already readable when the notice is delivered.
        std::map<runtime::ContactChange, int> notices;
        int statusSeenOnline = 0;
        auto subscription = runtime::subscribeContactChanges([&](const runtime::ContactNotice& n) {
            ++notices[n.change];
            if (n.change == runtime::ContactChange::StatusChanged &&
                readSetting(n.contact, module(), "Status", uint16_t{0}) == kStatusOnline)
                ++statusSeenOnline;
        });
        // Commits are counted from here, so deleting the previous round's contacts is not
        // included.
        const uint64_t before = runtime::testing::profileCommits();
        account.LoadFriends();
        runtime::countUnreadEvents(0);  // a read: what is held is in the file after it
        // One for the friends list, one for each user-info batch of 100:
        // what was stored is in the file before the next request goes out.
        EXPECT_EQ(runtime::testing::profileCommits() - before,
                  1u + static_cast<uint64_t>((count + 99) / 100));
        // Each friend is added once and gets exactly one status change; with 1500 friends that
        // means 1500 of each, with no repeats from the batched writes.
        EXPECT_EQ(notices[runtime::ContactChange::Added], count);
        EXPECT_EQ(notices[runtime::ContactChange::StatusChanged], count);
        EXPECT_EQ(statusSeenOnline, count);
        const auto contacts = runtime::listContacts(module());
        ASSERT_EQ(contacts.size(), static_cast<std::size_t>(count));
        // The Nick is the first and last name joined by one space.
        EXPECT_EQ(readSetting(contacts.back(), module(), "Nick", L""), L"Ann Lee");
    }
}

// The reply is an error object instead of an array. Its code and message reach the log, and the
// load stops before making contacts or asking for user info.
TEST_F(FriendsTest, FailedFriendsRequestTouchesNothing) {
    http.on(kFriends).reply(200, R"({"error_code":15,"error_msg":"Access denied"})");
    account.LoadFriends();
    EXPECT_TRUE(host.logContains("friends/get failed: 15 Access denied"));
    EXPECT_TRUE(runtime::listContacts(module()).empty());
    EXPECT_TRUE(http.requestsTo(kUserInfo).empty());
}

// The 250 ids go out as batches of 100, 100 and 50. Only the second request gets no reply. The
// third batch must still be sent, and the names from the first and third replies must still be
// cached.
TEST_F(FriendsTest, UserInfoGoesInBatchesOfAHundredAndSurvivesAFailedOne) {
    std::vector<std::string> ids;
    for (int i = 0; i < 250; ++i)
        ids.push_back(std::to_string(1000 + i));
    // Counts calls to the fake across all batches, so the second call can be singled out.
    int call = 0;
    http.on(kUserInfo).respond(
        [&](const runtime::testing::RecordedRequest& r) -> std::optional<HttpReply> {
            if (++call == 2)
                return std::nullopt;
            // Each reply names only the first id of its batch, e.g. "1000" becomes "N1000", so the
            // cache shows which batches got through.
            const std::string first = r.params().at("uids").substr(0, 4);
            return HttpReply{
                200, R"([{"uid":")" + first + R"(","first_name":"N)" + first + R"("}])", {}};
        });
    account.LoadUserInfo(ids);

    const auto requests = http.requestsTo(kUserInfo);
    ASSERT_EQ(requests.size(), 3u);
    const std::size_t sizes[] = {100, 100, 50};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string uids = requests[i].params().at("uids");
        // The number of ids in a batch is its comma count plus one.
        EXPECT_EQ(static_cast<std::size_t>(std::count(uids.begin(), uids.end(), ',')) + 1,
                  sizes[i]);
        // Batches keep the input order, so batch i starts at 1000 + 100 * i, and the last one ends
        // at 1249.
        EXPECT_EQ(uids.substr(0, 4), std::to_string(1000 + 100 * i));
    }
    EXPECT_TRUE(requests[2].params().at("uids").ends_with(",1249"));
    EXPECT_EQ(account.GetCachedName("1000"), L"N1000");
    // The batch that got no reply leaves its first id without a cached name, which reads back as
    // empty.
    EXPECT_EQ(account.GetCachedName("1100"), L"");
    EXPECT_EQ(account.GetCachedName("1200"), L"N1200");
}

// Users 5 and 6 have contacts and 7 does not. The fourth entry has no uid and must be ignored.
TEST_F(FriendsTest, UserInfoRefreshesContactsAndOnlyCachesOthers) {
    const MCONTACT ann = MakeContact("5");
    const MCONTACT lee = MakeContact("6");
    http.on(kUserInfo).reply(200, R"([
        {"uid":"5","first_name":"Ann","last_name":"","online":"ONLINE"},
        {"uid":6,"first_name":"","last_name":"Lee","online":false},
        {"uid":"7","first_name":"Sam","last_name":"Roe","online":"true"},
        {"first_name":"Nobody"}])");
    account.LoadUserInfo({"5", "6", "7"});

    // An empty last name adds no trailing space, while Lee's empty first name leaves a leading
    // space in the Nick.
    EXPECT_EQ(readSetting(ann, module(), "Nick", L"?"), L"Ann");
    EXPECT_EQ(readSetting(ann, module(), "FirstName", L"?"), L"Ann");
    EXPECT_EQ(readSetting(ann, module(), "LastName", L"?"), L"");
    // The text "ONLINE" gives 40072 and the literal false gives 40071. The numeric uid 6 still
    // matches the contact stored under "6".
    EXPECT_EQ(readSetting(ann, module(), "Status", uint16_t{0}), 40072);
    EXPECT_EQ(readSetting(lee, module(), "Nick", L"?"), L" Lee");
    EXPECT_EQ(readSetting(lee, module(), "Status", uint16_t{0}), 40071);
    // User 7 gets no contact, only a cached joined name. The entry without a uid adds nothing, so
    // two contacts remain.
    EXPECT_EQ(account.FindContact("7"), 0u);
    EXPECT_EQ(account.GetCachedName("7"), L"Sam Roe");
    EXPECT_EQ(runtime::listContacts(module()).size(), 2u);
}

// Names land on the right contacts whether or not the service answers in
// the order it was asked, and a user who is no friend gets no contact.
TEST_F(FriendsTest, FriendsGetTheirNamesWhateverTheReplyOrder) {
    // The user-info reply lists 7 before 6 and slips in user 8, who is not in the friends list.
    http.on(kFriends).reply(200, R"(["5","6","7"])");
    http.on(kUserInfo).reply(200, R"([
        {"uid":"5","first_name":"Ann"},
        {"uid":"7","first_name":"Cy"},
        {"uid":"8","first_name":"Stranger"},
        {"uid":"6","first_name":"Bo"}])");
    account.LoadFriends();

    const std::pair<const char*, const wchar_t*> expected[] = {
        {"5", L"Ann"}, {"6", L"Bo"}, {"7", L"Cy"}};
    for (const auto& [uid, name] : expected) {
        const MCONTACT contact = account.FindContact(uid);
        ASSERT_NE(contact, 0u) << uid;
        EXPECT_EQ(readSetting(contact, module(), "Nick", L"?"), name) << uid;
    }
    EXPECT_EQ(account.FindContact("8"), 0u);
    EXPECT_EQ(runtime::listContacts(module()).size(), 3u);
}

// Every case rewrites the reply and loads user info again for the same contact, so each case
// overwrites the status left by the one before.
TEST_F(FriendsTest, OnlineValues) {
    const MCONTACT contact = MakeContact("5");
    struct Case {
        const char* online;  // JSON value text, or nullptr for none
        uint16_t status;
    };
    // The texts "OFFLINE", "false" and "", a missing member, and the literal false give 40071. The
    // text "MOBILE", the literal true and the number 1 give 40072.
    const Case cases[] = {{R"("OFFLINE")", 40071}, {R"("false")", 40071}, {R"("")", 40071},
                          {nullptr, 40071},        {"false", 40071},      {R"("MOBILE")", 40072},
                          {"true", 40072},         {"1", 40072}};
    for (const Case& c : cases) {
        // Builds the member text to append after the first name, or nothing for the case with no
        // online member.
        const std::string member = c.online ? std::string(R"(,"online":)") + c.online : "";
        http.on(kUserInfo).reply(200, R"([{"uid":"5","first_name":"A")" + member + "}]");
        account.LoadUserInfo({"5"});
        EXPECT_EQ(readSetting(contact, module(), "Status", uint16_t{0}), c.status)
            << (c.online ? c.online : "none");
    }
}

// Calling FindOrAddContact with true gives a contact that is not on the list. A friends load puts
// it on the list, and a later call with true returns the same handle and leaves it on the list.
TEST_F(FriendsTest, TemporaryContactBecomesPermanentButNeverTheReverse) {
    const MCONTACT nine = account.FindOrAddContact("9", true);
    ASSERT_NE(nine, 0u);
    EXPECT_FALSE(isOnList(nine));
    http.on(kFriends).reply(200, R"(["9"])");
    http.on(kUserInfo).reply(200, "[]");
    account.LoadFriends();
    EXPECT_TRUE(isOnList(nine));
    EXPECT_EQ(account.FindOrAddContact("9", true), nine);
    EXPECT_TRUE(isOnList(nine));
    EXPECT_EQ(runtime::listContacts(module()).size(), 1u);
}

// A name cached by a user-info reply before any contact exists is written as the Nick when the
// contact is made.
TEST_F(FriendsTest, NewContactTakesTheCachedName) {
    http.on(kUserInfo).reply(200, R"([{"uid":"9","first_name":"Nia"}])");
    account.LoadUserInfo({"9"});
    const MCONTACT contact = account.FindOrAddContact("9", true);
    EXPECT_EQ(readSetting(contact, module(), "UID", ""), "9");
    EXPECT_EQ(readSetting(contact, module(), "Nick", L""), L"Nia");
}

// A contact whose ChatRoom setting is 1 shares the id but is skipped by the lookup.
// FindOrAddContact therefore makes a second contact, and the lookup then finds that one.
TEST_F(FriendsTest, RoomContactIsNeverFoundByUserId) {
    const MCONTACT room = MakeContact("5");
    writeSetting(room, module(), "ChatRoom", uint8_t{1});
    EXPECT_EQ(account.FindContact("5"), 0u);
    const MCONTACT person = account.FindOrAddContact("5", false);
    EXPECT_NE(person, room);
    EXPECT_EQ(account.FindContact("5"), person);
}

// A contact of another account with the same UID is not found. Of two contacts of this account,
// the first one made is returned. Matching compares the exact text, so "05" finds nothing.
TEST_F(FriendsTest, FindContactGivesTheFirstInWalkOrderOfThisAccountOnly) {
    auto& other = host.createAccount<CQuorvelProto>(pluginObject, "acc2", L"Bob");
    const MCONTACT foreign = addContact(other.moduleName, false);
    writeSetting(foreign, other.moduleName, "UID", "5");
    EXPECT_EQ(account.FindContact("5"), 0u);
    const MCONTACT first = MakeContact("5");
    MakeContact("5");
    EXPECT_EQ(account.FindContact("5"), first);
    EXPECT_EQ(account.FindContact("05"), 0u);
}

}  // namespace
}  // namespace receive_test
