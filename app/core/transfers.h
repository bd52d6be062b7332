// The transfers under way: downloads of received photos and photos being
// sent, their progress and how each ended, told to the faces as
// TransferProgress events (core_events.h). A photo that was not sent goes
// into the outbox when sending it again may help (send_outcomes.h); one that
// was sent goes into the history.
//
// Threads: every member may be called from any thread; the transfers'
// listeners run on the accounts' threads and publish there. Destroying the
// object cancels what still runs; no event about it follows.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/core_events.h"
#include "host/types.h"
#include "runtime/transfers/file_transfers.h"

class PROTO_INTERFACE;

namespace app {

class SendOutcomes;

class Transfers {
  public:
    explicit Transfers(CoreEvents& events);
    ~Transfers();
    Transfers(const Transfers&) = delete;
    Transfers& operator=(const Transfers&) = delete;

    // From now on photos that are not sent go into the outbox through
    // `outcomes` (nullptr: they are only reported).
    void keepOutcomesIn(SendOutcomes* outcomes) { outcomes_ = outcomes; }

    // Saves the received photo into `target`, a new empty file claimed for
    // it (download_target.h); one left empty is removed when it fails.
    // openWhenSaved: the user wants to see it once it is saved.
    void download(MEVENT photo, const std::filesystem::path& target, bool openWhenSaved);
    // True while a download of the photo runs.
    bool downloading(MEVENT photo);
    // The file this session saved the photo to, if it did.
    std::optional<std::filesystem::path> savedFile(MEVENT photo);
    // The photo's file in the profile's downloads folder, saved by this
    // session or an earlier one (saved_photos.h); nothing when it is not there.
    std::optional<std::filesystem::path> savedInDownloads(MEVENT photo);
    // Starts saving the received photo into the downloads folder under its
    // own name, unless it is there already or being saved (one download at a
    // time: a page asks again after its event stream was dropped, and the
    // terminal may be saving it right now). Why it could not, or empty.
    std::string saveIntoDownloads(MEVENT photo);
    // Sends `file` (an absolute path) to the contact or room; outboxNumber:
    // the outbox entry it is (being sent again), 0 for a new photo. Returns
    // the id its TransferProgress events carry (a refusal is told before
    // this returns).
    int sendPhoto(PROTO_INTERFACE& account, MCONTACT contact, const std::filesystem::path& file,
                  const std::string& caption, int outboxNumber = 0);
    // True while a download or a photo send runs.
    bool busy();

  private:
    struct Download {
        MEVENT photo = 0;
        std::string label;  // "[Q1] photo #12"
        std::filesystem::path target;
        bool openWhenSaved = false;
        std::unique_ptr<runtime::FileDownload> transfer;
    };
    struct OfferFacts {
        std::string module;
        MCONTACT contact = 0;
        std::string label;  // "[module] photo x.jpg to Name"
        std::string fileName;
        std::optional<uint64_t> fileBytes;  // its size when it was handed over
        std::string caption;
        std::string path;      // the file, for the outbox should it fail
        int outboxNumber = 0;  // the outbox entry being sent again, if any
    };
    struct Offer {
        OfferFacts facts;
        std::unique_ptr<runtime::FileOffer> transfer;
    };

    void onDownload(int id, const runtime::DownloadStatus& status);
    void onOffer(int id, const runtime::OfferStatus& status);
    // Keeps a photo that was not sent in the outbox (or fails its entry
    // again); the words that end the line about it. mayHaveIt: the service
    // may have posted it all the same.
    std::string keptInOutbox(const OfferFacts& offer, const std::string& reason,
                             bool mayHaveIt = false);
    // Lets go of the transfers that have ended.
    void reapFinished();
    // Keeps with each photo saved since the last call where its file is, for
    // the sessions to come (saved_photos.h). Never from a transfer's
    // listener: writing an event's value calls the listeners of event
    // values, a download's among them, which wait for its listener.
    void noteSavedPhotos();

    CoreEvents& events_;
    std::atomic<SendOutcomes*> outcomes_ = nullptr;

    std::mutex mutex_;
    int nextId_ = 1;                                 // guarded by mutex_
    std::map<int, Download> downloads_;              // guarded by mutex_
    std::map<int, Offer> offers_;                    // guarded by mutex_
    std::map<MEVENT, std::filesystem::path> saved_;  // guarded by mutex_: this session's files
    std::vector<std::pair<MEVENT, std::filesystem::path>> unnoted_;  // guarded by mutex_
};

}  // namespace app
