/*
 * Builds the label from the event id, then adds file name and caption when file details exist.
 */
#include "app/terminal/photo_label.h"

#include "app/core/display_text.h"

namespace app {

std::string photoLabel(const StoredEvent& event) {
    std::string label = "[photo #" + std::to_string(event.id) + "]";
    // Without file details only the number remains, e.g. "[photo #12]".
    if (!event.file)
        return label;
    label += " " + displayText(event.file->fileName);
    if (!event.file->description.empty())
        label += " (" + displayMessage(event.file->description) + ")";
    return label;
}

}  // namespace app
