// How a conversation's events and search results look at the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/contact_directory.h"
#include "app/core/message_search.h"
#include "host/history.h"

namespace app {

// The line before the first unread message a page shows: box drawing when
// the terminal's character set is UTF-8, ASCII otherwise.
std::string unreadMarker(bool unicode);
// Whether this process writes UTF-8 (its LC_CTYPE's character set).
bool writesUtf8();

// "[14:02] Elliot Reyes: text" for an event of the conversation `view`.
std::string historyLine(const StoredEvent& event, const ContactView& view, uint32_t now,
                        bool colour);

// "3. [14:02] Elliot Reyes / me: at the [cafe] ...": a search result with its
// number, conversation, author, time and snippet, the matches marked.
std::string searchResultLine(const FoundMessage& found, uint32_t now, bool colour);

}  // namespace app
