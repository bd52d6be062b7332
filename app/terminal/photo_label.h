// How a photo (a file event) is named at the terminal: "[photo #12]
// photo_123.jpg (caption)". The number is the event's, so the user can name
// the photo in the photo commands.
#pragma once

#include <string>

#include "host/history.h"

namespace app {

std::string photoLabel(const StoredEvent& event);

}  // namespace app
