// The fetch's request text and the naming of delivered parts.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "receive/delivery_format.h"
#include "receive/fetch_request.h"
#include "receive/fetched_message.h"

namespace {

TEST(BuildFetchBatch, IsTheExactCompactText) {
    // The batch has two methods. The second gets its attachment ids from the first through the
    // "supplier" member. It asks for at most 30 messages, marks them read and uses compact JSON
    // with no spaces.
    EXPECT_EQ(
        receive::BuildFetchBatch("c1"),
        R"([{"method":"messagesV2.getMessages","params":{"cnv_id":"c1","direction":"Forward",)"
        R"("anchor":"U","frmt":"PLAIN_EXT_SMILES","count":"30","mark_as_read":"true","fields":")"
        R"(message.attachments,message.ID,message.TYPE,message.AUTHOR_ID,message.TIME,)"
        R"(message.TIME_MS,message.TEXT,message.DATE,message.DATE_MS,message.REPLY_TO_MSG_ID"}},)"
        R"({"method":"messagesV2.getAttachedResources","params":{"attach_ids":{"supplier":)"
        R"("messagesV2.getMessages.attachment_ids"},"fields":)"
        R"("attachment_photo.pic640x480,attachment_photo.pic1024max"}}])");
}

// The quote and backslash in the id must be escaped. Parsing the result back yields two methods
// and the id exactly as given.
TEST(BuildFetchBatch, ConversationIdWithQuoteAndBackslashStaysValidJson) {
    const std::string id = "a\"b\\c";
    const JsonNode batch = JsonNode::parse(receive::BuildFetchBatch(id));
    ASSERT_TRUE(batch.isValid());
    ASSERT_EQ(batch.children().size(), 2u);
    EXPECT_EQ(batch.children()[0]["params"]["cnv_id"].asText(), id);
}

TEST(ReadPhotoUrls, PrefersTheLargePictureAndUpgradesPlainHttp) {
    const JsonNode root = JsonNode::parse(R"({"messagesV2_getAttachedResources_response":{
        "attachments":[
          {"id":"p1","pic1024max":"","pic640x480":"http://cdn/p1.jpg"},
          {"id":"p2","pic1024max":"https://cdn/p2big.jpg","pic640x480":"https://cdn/p2.jpg"},
          {"id":"p3","pic640x480":"ftp://cdn/p3.jpg"},
          {"id":"p4"},
          {"pic1024max":"https://cdn/anon.jpg"},
          {"id":"p5","pic1024max":"HTTP://cdn/p5.jpg"},
          {"id":"p2","pic1024max":"https://cdn/p2again.jpg"}
        ]}})");
    const receive::PhotoUrls expected{{"p1", "https://cdn/p1.jpg"},
                                      {"p2", "https://cdn/p2again.jpg"},
                                      {"p3", "ftp://cdn/p3.jpg"},
                                      {"p5", "https://cdn/p5.jpg"}};
    EXPECT_EQ(receive::ReadPhotoUrls(root), expected);
}

TEST(ReadPhotoUrls, MissingOrMistypedMembersGiveNothing) {
    // A missing response, a response that is an array, and attachments given as an object each
    // yield an empty map rather than an error.
    for (const char* text :
         {R"({})", R"({"messagesV2_getAttachedResources_response":[]})",
          R"({"messagesV2_getAttachedResources_response":{"attachments":{"id":"p"}}})"}) {
        EXPECT_TRUE(receive::ReadPhotoUrls(JsonNode::parse(text)).empty()) << text;
    }
}

TEST(ReadMessages, DropsSystemAndIdlessMessagesAndReadsAttachments) {
    const JsonNode root = JsonNode::parse(R"({"messagesV2_getMessages_response":{"message":[
        {"id":"m1","author_id":"5","type":"USER","text":"hi\r\nthere  ","date_ms":"1000",
         "attachments":[{"type":"PHOTO","id":"p1"},{"type":"STICKER"},{"type":"PHOTO"},
                        {"type":"AUDIO","id":"a"}]},
        {"id":"m2","type":"SYSTEM","date_ms":2000},
        {"id":"","type":"USER","date_ms":3000},
        {"id":77,"author_id":9,"date_ms":"soon"}
      ]}})");
    // m2 is dropped as SYSTEM and the message with an empty id is dropped too. A numeric id and
    // author, 77 and 9, become text. The date "soon" reads as 0, and a missing type counts as a
    // user message.
    const auto messages = receive::ReadMessages(root);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].id, "m1");
    EXPECT_EQ(messages[0].authorId, "5");
    // CR LF becomes LF and trailing spaces are trimmed.
    EXPECT_EQ(messages[0].text, L"hi\nthere");
    EXPECT_EQ(messages[0].timeMs, 1000);
    // A photo without an id is kept with an empty id. Other attachment types, with or without an
    // id, become bracketed notes separated by a space.
    EXPECT_EQ(messages[0].photoIds, (std::vector<std::string>{"p1", ""}));
    EXPECT_EQ(messages[0].attachmentNotes, L"[STICKER] [AUDIO]");
    EXPECT_EQ(messages[1].id, "77");
    EXPECT_EQ(messages[1].authorId, "9");
    EXPECT_EQ(messages[1].timeMs, 0);
}

TEST(EventTimeOf, MillisecondsToSecondsWithinTheHostRange) {
    struct Case {
        int64_t ms;
        uint32_t seconds;
    };
    // Milliseconds are divided down to seconds: 999 ms gives 0 and 1700000000999 gives 1700000000.
    // Negative input clamps to 0. Anything past 0xFFFFFFFF seconds clamps to that value, int64 max
    // included, without overflowing.
    const Case cases[] = {
        {0, 0},
        {999, 0},
        {1700000000999, 1700000000},
        {-1, 0},
        {-5000, 0},
        {int64_t{0xFFFFFFFF} * 1000 + 999, 0xFFFFFFFFu},
        {int64_t{0xFFFFFFFF} * 1000 + 1000, 0xFFFFFFFFu},
        {std::numeric_limits<int64_t>::max(), 0xFFFFFFFFu},
        {std::numeric_limits<int64_t>::min(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(receive::EventTimeOf(c.ms), c.seconds) << c.ms;
}

TEST(PhotoFileName, NamesByIdAndNeverNamesAFolder) {
    // Dots stay, but path separators, the colon, wildcards and control characters each become "_".
    // So "C:\w*?\n" gives "C__w___", and no id can climb out of the folder.
    EXPECT_EQ(receive::PhotoFileName("123_456"), "photo_123_456.jpg");
    EXPECT_EQ(receive::PhotoFileName(""), "photo_.jpg");
    EXPECT_EQ(receive::PhotoFileName("../../etc/x"), "photo_.._.._etc_x.jpg");
    EXPECT_EQ(receive::PhotoFileName("C:\\w*?\n"), "photo_C__w___.jpg");
}

TEST(PhotoServerId, FirstIsTheMessageIdThenNumbered) {
    // Index 0 reuses the message id, so the first photo and the message's text event share one
    // server id. Later photos get "_n".
    EXPECT_EQ(receive::PhotoServerId("m7", 0), "m7");
    EXPECT_EQ(receive::PhotoServerId("m7", 1), "m7_1");
    EXPECT_EQ(receive::PhotoServerId("m7", 12), "m7_12");
}

}  // namespace
