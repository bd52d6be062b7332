// Shows the transfers the core tells of (core_events.h: TransferProgress):
// on a terminal their progress is a bar on the last line (every transfer
// under way, side by side), elsewhere a line at every tenth of a download;
// each starts and ends with a line that says how it went. A photo the user
// asked to open once saved is handed to the photo opener.
//
// Threads: events arrive on the accounts' threads. Destroying it removes
// the bars.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "app/core/core_events.h"
#include "app/terminal/console.h"
#include "app/terminal/photo_opener.h"

namespace app {

class TransferLines {
  public:
    TransferLines(Console& console, CoreEvents& events, PhotoOpener& opener);
    ~TransferLines();
    TransferLines(const TransferLines&) = delete;
    TransferLines& operator=(const TransferLines&) = delete;

  private:
    void show(const TransferProgress& progress);
    void showDownload(const TransferProgress& progress);
    void showOffer(const TransferProgress& progress);
    // Puts `bar` (empty: none) for the transfer on the status line.
    void setBar(int id, std::string bar);

    Console& console_;
    PhotoOpener& opener_;
    std::mutex mutex_;
    std::map<int, std::string> bars_;        // guarded by mutex_
    std::map<int, int> shownPercent_;        // guarded by mutex_: the last percentage line
    CoreEvents::Subscription subscription_;  // last: ended first
};

}  // namespace app
