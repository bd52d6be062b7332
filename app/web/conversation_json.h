// A conversation's events as the page gets them: one JSON object each, its
// outside text cleaned (display_text.h) and carried as data.
//
// Thread safety: reads the host's thread-safe stores; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/history.h"
#include "host/json.h"
#include "runtime/store/history_pages.h"

namespace app::web {

// {id, contact, account, time, position, kind ("message", "photo" or
// "notice"), mine, unread, author, text; a photo: fileName}.
JsonNode eventJson(const StoredEvent& event);

// {contact, events: [oldest first], moreBefore}.
JsonNode historyPageJson(MCONTACT contact, const runtime::HistoryPage& page);

// "<time>:<id>": where an event stands, as the page names it to ask for the
// page before it.
std::string positionText(const runtime::HistoryPosition& position);
std::optional<runtime::HistoryPosition> parsePosition(std::string_view text);

}  // namespace app::web
