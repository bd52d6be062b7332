// The host's side of file transfers.
//
// Receiving: the file of a received file event stays with the service until
// the host asks the account that stored the event for it. A FileDownload
// hands the account's "/OfflineFile" service a download request into a
// target file the host chose, follows the bytes received (the event's "ft"
// value) and the length the server announced, and ends Completed when the
// account reports the request complete, Failed when the account releases it
// without. requestFileAddress asks the same service for the address only.
//
// Sending: a FileOffer hands files to the account's OfferFile and follows the
// transfer's file acknowledgements: started, uploaded, then sent or failed.
// A failure carries the account's log lines written for the transfer, which
// say why in words.
//
// Thread safety: all of it may be used from any thread except an account's
// own. Listeners run on the account's threads (or the constructing thread),
// one call at a time per object, never after the object is gone; a listener
// must not destroy its own object.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/types.h"

class PROTO_INTERFACE;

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

struct FileOfferHooks;

struct OfferStatus {
    enum class Stage { Started, Uploaded, Sent, Failed };
    Stage stage = Stage::Started;
    std::vector<std::string> reasons;  // when failed: the account's log lines for it
};

class FileOffer {
  public:
    using Listener = std::function<void(const OfferStatus&)>;
    // Offers files to the contact through account.OfferFile, as a call from
    // the host. handle() is 0 when the account took nothing.
    FileOffer(PROTO_INTERFACE& account, MCONTACT contact, std::wstring_view description,
              std::vector<std::wstring> files, Listener listener = {});
    ~FileOffer();
    FileOffer(const FileOffer&) = delete;
    FileOffer& operator=(const FileOffer&) = delete;

    intptr_t handle() const;
    // The last stage reached; nothing before the account started it.
    std::optional<OfferStatus> status() const;
    // Waits until it was sent or failed (at once when nothing was taken).
    std::optional<OfferStatus> wait() const;

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<FileOfferHooks> hooks_;
    intptr_t handle_ = 0;
};

}  // namespace runtime
