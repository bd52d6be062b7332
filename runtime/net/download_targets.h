// Host-side control of downloads by their target file.
//
// The host chooses the target file of every download it asks a protocol for,
// so a target names one download: while a DownloadTarget for a path lives,
// the host can cancel the downloads into that path (those in flight end at
// once, later ones fail before they are sent) and hears the body length the
// server announced. downloadToFile marks the calling thread with an
// ActiveDownload for the length of one download; NetUser::InFlight and the
// transports pick it up from there.
//
// Thread safety: everything here is safe from any thread. The length
// callback runs on the downloading thread, without any lock of this module.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/net/net_user.h"

namespace runtime::net {

struct TargetState;

class DownloadTarget {
  public:
    using LengthCallback = std::function<void(int64_t bytes)>;
    // A second DownloadTarget for a path that has one replaces it until it goes.
    explicit DownloadTarget(std::wstring path, LengthCallback onLength = {});
    ~DownloadTarget();
    DownloadTarget(const DownloadTarget&) = delete;
    DownloadTarget& operator=(const DownloadTarget&) = delete;

    void cancel();
    bool cancelled() const;

  private:
    std::shared_ptr<TargetState> state_;
};

// The calling thread downloads into path for the object's lifetime, taking a
// body of at most maxBytes.
class ActiveDownload {
  public:
    ActiveDownload(const std::wstring& path, int64_t maxBytes);
    ~ActiveDownload();
    ActiveDownload(const ActiveDownload&) = delete;
    ActiveDownload& operator=(const ActiveDownload&) = delete;

    bool cancelled() const;
    // True when the announced length was over maxBytes.
    bool lengthRefused() const { return lengthRefused_; }

  private:
    friend bool announceDownloadLength(int64_t bytes);
    std::shared_ptr<TargetState> state_;  // nullptr: nobody watches the path
    ActiveDownload* previous_;
    int64_t maxBytes_;
    bool lengthRefused_ = false;
};

// Called by a transport once a reply's headers are in, before any of its body
// is taken, with the body length they announce (-1: none). False when the
// thread's download refuses that length: the transport then ends the
// exchange without a reply. Without an ActiveDownload on the thread, true.
bool announceDownloadLength(int64_t bytes);

namespace detail {
// For NetUser::InFlight: the calling thread's download target, if any.
std::shared_ptr<TargetState> currentTarget();
bool isCancelled(const TargetState& state);
void addWaker(TargetState& state, NetUser::Waker& waker);
void removeWaker(TargetState& state, NetUser::Waker& waker);
}  // namespace detail

}  // namespace runtime::net
