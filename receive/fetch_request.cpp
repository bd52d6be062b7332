/*
 * Builds the text of one batch call. It asks getMessages for kFetchBatchSize messages of the
 * escaped conversation id with mark_as_read set. It also calls getAttachedResources, whose
 * attach_ids are supplied from the first call's attachment ids, so one round trip returns both the
 * messages and their photo addresses.
 */
#include "receive/fetch_request.h"

#include "receive/json_text.h"

namespace receive {
namespace {

constexpr std::string_view kMessageFields =
    "message.attachments,message.ID,message.TYPE,message.AUTHOR_ID,message.TIME,"
    "message.TIME_MS,message.TEXT,message.DATE,message.DATE_MS,message.REPLY_TO_MSG_ID";

}  // namespace

std::string BuildFetchBatch(std::string_view conversationId) {
    std::string batch;
    batch += R"([{"method":"messagesV2.getMessages","params":{"cnv_id":")";
    // Escaped so that a quote or backslash in the id cannot end the JSON string early.
    batch += EscapeJsonText(conversationId);
    batch += R"(","direction":"Forward","anchor":"U","frmt":"PLAIN_EXT_SMILES","count":")";
    batch += std::to_string(kFetchBatchSize);
    batch += R"(",)";
    batch += R"("mark_as_read":"true","fields":")";
    batch += kMessageFields;
    batch += R"("}},{"method":"messagesV2.getAttachedResources","params":{"attach_ids":)";
    batch += R"({"supplier":"messagesV2.getMessages.attachment_ids"},)";
    batch += R"("fields":"attachment_photo.pic640x480,attachment_photo.pic1024max"}}])";
    return batch;
}

}  // namespace receive
