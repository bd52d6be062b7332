// Receiving a file on the host's side: the file of a received file event
// stays with the service until the host asks the account that stored the
// event for it. A FileDownload hands the account's "/OfflineFile" service a
// download request into a target file the host chose, follows the bytes
// received (the event's "ft" value) and the length the server announced,
// and ends Completed when the account reports the request complete, Failed
// when the account releases it without. requestFileAddress asks the same
// service for the address only.
//
// Thread safety: all of it may be used from any thread except an account's
// own. Listeners run on the account's threads (or the constructing thread),
// one call at a time per object, never after the object is gone; a listener
// must not destroy its own object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/types.h"

namespace runtime {

struct DownloadStatus {
    enum class State { Running, Completed, Failed };
    State state = State::Running;
    uint32_t bytes = 0;     // received so far, as the account reports it
    int64_t expected = -1;  // the body length the server announced; -1 while unknown
    bool cancelled = false;
    std::string error;  // why it failed before reaching the account; else empty
};

class FileDownload {
  public:
    using Listener = std::function<void(const DownloadStatus&)>;
    // Asks the account that stored event for its file, written into target
    // (created or replaced). The listener hears every change.
    FileDownload(MEVENT event, const std::filesystem::path& target, Listener listener = {});
    ~FileDownload();  // cancels it if it still runs
    FileDownload(const FileDownload&) = delete;
    FileDownload& operator=(const FileDownload&) = delete;

    // Ends the download soon, also a stalled one; it then fails.
    void cancel();
    DownloadStatus status() const;
    // Waits until it no longer runs.
    DownloadStatus wait() const;

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

// Cancels the downloads in flight of the account with this module.
void cancelDownloadsOf(std::string_view module);

// The download address of the event's file as its account gives it (an
// address-only request); nothing when it gives none. Waits for the account's
// answer.
std::optional<std::string> requestFileAddress(MEVENT event);

}  // namespace runtime
