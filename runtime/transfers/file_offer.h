// Sending files on the host's side: a FileOffer hands files to the
// account's OfferFile and follows the transfer's file acknowledgements:
// started, uploaded, then sent or failed. A failure carries the account's
// log lines written for the transfer, which say why in words.
//
// Thread safety: all of it may be used from any thread except an account's
// own. Listeners run on the account's threads (or the constructing thread),
// one call at a time per object, never after the object is gone; a listener
// must not destroy its own object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/types.h"

class PROTO_INTERFACE;

namespace runtime {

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
