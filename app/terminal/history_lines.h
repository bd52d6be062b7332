// How an event of a conversation shows in its history: "[14:02] Elliot: see
// you", "[14:02] Hike / Ana: ...", "[14:02] me: [photo #12] cat.jpg (him)",
// "[14:02] notice - ...". The history pages and the plain text export both
// write these lines, so a file reads like the screen.
#pragma once

#include <string>
#include <string_view>

#include "app/core/contact_directory.h"
#include "host/history.h"

namespace app {

// time: how the line shows when the event was written (message_time.h);
// colour: the author's name in its colour (colour.h).
std::string historyLine(const StoredEvent& event, const ContactView& conversation,
                        std::string_view time, bool colour);

}  // namespace app
