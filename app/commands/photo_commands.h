// The photo commands of veltrana: download, open and link a received photo
// by its number, and send an image to a contact or a chat room.
//
// The commands only read their words and start the work: the transfers run
// in the core (transfers.h), the terminal shows them (transfer_lines.h), and
// opening a photo asks first (photo_opener.h).
//
// Threads: the commands run on the command loop's thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/core/transfers.h"
#include "app/terminal/console.h"
#include "app/terminal/photo_opener.h"
#include "host/types.h"
#include "runtime/frame/plugin_library.h"

namespace app {

class PhotoCommands {
  public:
    PhotoCommands(runtime::PluginLibrary& plugin, Console& console, Transfers& transfers,
                  PhotoOpener& opener);
    PhotoCommands(const PhotoCommands&) = delete;
    PhotoCommands& operator=(const PhotoCommands&) = delete;

    // The photo commands, as the command table hands them over: `words` hold
    // the command's name and as many arguments as its entry takes.
    // "download #12 [<file or folder>]", or "open #12" when openWhenSaved.
    void download(const std::vector<std::string>& words, bool openWhenSaved);
    void link(const std::vector<std::string>& words);  // "link #12"
    // "sendphoto <contact> <file> [<caption>]"; the caption as typed in `line`.
    void sendPhoto(const std::string& line, const std::vector<std::string>& words);

  private:
    using Words = std::vector<std::string>;

    // The file a "sendphoto" names ("~" expanded), or nothing after printing
    // why it cannot be sent (missing, a folder, not a file).
    std::optional<std::filesystem::path> imageFile(const std::string& typed);

    // The photo named by "#12" (or "12"), or 0 after printing why not.
    MEVENT photoNamed(const std::string& reference);

    runtime::PluginLibrary& plugin_;
    Console& console_;
    Transfers& transfers_;
    PhotoOpener& opener_;
};

}  // namespace app
