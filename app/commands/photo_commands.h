// The photo commands of veltrana: download, open and link a received photo
// by its number, and send an image to a contact or a chat room.
//
// Downloads and sends run in the background while the user types. Their
// progress shows as a bar on the terminal's last line, or as plain
// percentage lines when the output is not a terminal; each ends with one line
// that says how it went. Opening a photo asks first, then hands the saved
// file to the desktop's image viewer (xdg-open).
//
// Threads: the commands run on the command loop's thread; transfer listeners
// run on the accounts' threads; one thread of our own asks the questions of
// "open". Destroying the object cancels what still runs and joins that thread
// (the console must be closed first, so that a waiting question ends).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/terminal/console.h"
#include "host/types.h"
#include "runtime/frame/plugin_library.h"
#include "runtime/transfers/file_transfers.h"

class PROTO_INTERFACE;

namespace app {

class SendOutcomes;

class PhotoCommands {
  public:
    PhotoCommands(runtime::PluginLibrary& plugin, Console& console);
    ~PhotoCommands();
    PhotoCommands(const PhotoCommands&) = delete;
    PhotoCommands& operator=(const PhotoCommands&) = delete;

    // The photo commands, as the command table hands them over: `words` hold
    // the command's name and as many arguments as its entry takes.
    // "download #12 [<file or folder>]", or "open #12" when openWhenSaved.
    void download(const std::vector<std::string>& words, bool openWhenSaved);
    void link(const std::vector<std::string>& words);  // "link #12"
    // "sendphoto <contact> <file> [<caption>]"; the caption as typed in `line`.
    void sendPhoto(const std::string& line, const std::vector<std::string>& words);
    // From now on photos that are not sent go into the outbox through
    // `outcomes` (nullptr: they are only reported). Call before a command.
    void keepOutcomesIn(SendOutcomes* outcomes) { outcomes_ = outcomes; }
    // Sends `file` (an absolute path) to the contact or room; outboxNumber:
    // the outbox entry it is (being sent again), 0 for a new photo.
    void sendPhotoFile(PROTO_INTERFACE& account, MCONTACT contact,
                       const std::filesystem::path& file, const std::string& caption,
                       int outboxNumber = 0);
    // True while a download or a photo send runs.
    bool busy();

  private:
    using Words = std::vector<std::string>;

    struct Download {
        MEVENT photo = 0;
        std::string tag;  // "[Q1] photo #12"
        std::filesystem::path target;
        bool openWhenSaved = false;
        int shownPercent = -1;  // last percentage line (output not a terminal)
        std::unique_ptr<runtime::FileDownload> transfer;
    };
    struct Offer {
        std::string module;
        MCONTACT contact = 0;
        std::string label;  // "[module] photo x.jpg to Name"
        std::string fileName;
        std::optional<uint64_t> fileBytes;  // its size when it was handed over
        std::string caption;
        std::string path;      // the file, for the outbox should it fail
        int outboxNumber = 0;  // the outbox entry being sent again, if any
        std::unique_ptr<runtime::FileOffer> transfer;
    };

    // The file a "sendphoto" names ("~" expanded), or nothing after printing
    // why it cannot be sent (missing, a folder, not a file).
    std::optional<std::filesystem::path> imageFile(const std::string& typed);

    // The photo named by "#12" (or "12"), or 0 after printing why not.
    MEVENT photoNamed(const std::string& reference);
    void startDownload(MEVENT photo, const std::filesystem::path& target, bool openWhenSaved);
    void onDownload(int id, const runtime::DownloadStatus& status);
    void onOffer(int id, const runtime::OfferStatus& status);
    // Keeps a photo that was not sent in the outbox (or fails its entry
    // again); the words that end the line about it. mayHaveIt: the service
    // may have posted it all the same.
    std::string keptInOutbox(const std::string& module, MCONTACT contact, const std::string& path,
                             const std::string& caption, const std::string& reason,
                             int outboxNumber, bool mayHaveIt = false);
    void showStatusLine();  // with mutex_ held
    void reapFinished();
    void askToOpen(const std::filesystem::path& file);
    void openerThread();

    runtime::PluginLibrary& plugin_;
    Console& console_;
    std::atomic<SendOutcomes*> outcomes_ = nullptr;

    std::mutex mutex_;
    int nextId_ = 1;
    std::map<int, Download> downloads_;              // guarded by mutex_
    std::map<int, Offer> offers_;                    // guarded by mutex_
    std::map<int, std::string> bars_;                // guarded by mutex_
    std::map<MEVENT, std::filesystem::path> saved_;  // guarded by mutex_: this session's files

    std::condition_variable openWake_;
    std::deque<std::filesystem::path> toOpen_;  // guarded by mutex_
    bool stopping_ = false;                     // guarded by mutex_
    std::thread opener_;
};

}  // namespace app
