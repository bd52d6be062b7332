// How a conversation's events and search results look at the terminal:
// "[14:02] Elliot: see you", "[14:02] Hike / Ana: ...", "[14:02] me: [photo
// #12] cat.jpg (him)", "[14:02] notice - ...". The history pages and the
// plain text export both write these lines, so a file reads like the screen.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/core/contact_directory.h"
#include "app/core/message_search.h"
#include "app/core/room_directory.h"
#include "host/history.h"

namespace app {

// The lines of one conversation. A room is viewed once and each author
// named once, so that a long export does not look them up at every event.
class HistoryLines {
  public:
    explicit HistoryLines(ContactView conversation);

    // time: how the line shows when the event was written (message_time.h);
    // colour: the author's name in its colour (colour.h).
    std::string line(const StoredEvent& event, std::string_view time, bool colour) const;

  private:
    std::string speaker(const StoredEvent& event) const;

    ContactView conversation_;
    std::optional<RoomView> room_;
    mutable std::map<std::pair<std::string, bool>, std::string> speakers_;  // by author, own
};

// The line before the first unread message a page shows: box drawing when
// the terminal's character set is UTF-8, ASCII otherwise.
std::string unreadMarker(bool unicode);
// Whether this process writes UTF-8 (its LC_CTYPE's character set).
bool writesUtf8();

// "3. [14:02] Elliot Reyes / me: at the [cafe] ...": a search result with its
// number, conversation, author, time and snippet, the matches marked.
std::string searchResultLine(const FoundMessage& found, uint32_t now, bool colour);

}  // namespace app
