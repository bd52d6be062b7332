// The batch request that reads a conversation's latest messages together with
// the download addresses of their photos.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace receive {

// The number of messages the request asks for: the conversation's newest.
inline constexpr std::size_t kFetchBatchSize = 30;

// A compact JSON array of two method calls: "messagesV2.getMessages" for the
// conversation, and "messagesV2.getAttachedResources" fed by its attachment
// ids.
std::string BuildFetchBatch(std::string_view conversationId);

}  // namespace receive
