// Why a photo was not sent, in the user's words.
//
// The account says why a transfer failed only in its log, in its own terms
// ("photo upload failed: HTTP 413", "cannot upload /home/ana/cat.jpg"). Those
// lines stay as they are for whoever reads the log; this turns them into one
// sentence that says what happened and what to do, with sizes in units a
// person reads and no status codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct SentFile {
    std::string name;               // as shown: "cat.jpg"
    std::optional<uint64_t> bytes;  // its size when it was handed over, if known
};

// reasons: the account's log lines for the transfer, in order (they may be
// empty). The text from the service in them is outside input: the result is
// for displayText like any other.
std::string photoSendFailure(const std::vector<std::string>& reasons, const SentFile& file);

// Whether sending the same file again may succeed: not when it is too large,
// empty, unreadable, refused by the service as it is, or has nowhere to go.
bool photoRetryMayHelp(const std::vector<std::string>& reasons, const SentFile& file);
// Whether the service may have posted the photo although the send failed
// (posting it got no answer, or one that made no sense).
bool photoMayHaveArrived(const std::vector<std::string>& reasons);

}  // namespace app
