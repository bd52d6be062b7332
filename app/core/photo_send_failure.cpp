/*
 * Turns an account's log lines about a failed photo transfer into one sentence for the user, and
 * answers two yes/no questions from the same lines. Each public function walks the lines in order
 * and matches them by their fixed prefixes. The first line that names a known failure decides; a
 * "cannot upload" line and any "api/… failed:" line only serve as a fallback or as detail. Small
 * helpers read the number after a prefix, strip and shorten the service's own message, and render
 * sizes with byteCount. photoMayHaveArrived accepts exactly the post failures that postFailed
 * words with kMayHaveArrived.
 */
#include "app/core/photo_send_failure.h"

#include <charconv>

#include "app/core/transfer_amounts.h"

namespace app {
namespace {

// The account's log lines for a failed photo; they are its own words and
// do not change, which is what lets them be read here.
constexpr std::string_view kTooLarge = "photo too large: ";
constexpr std::string_view kUploadStatus = "photo upload failed: HTTP ";
constexpr std::string_view kNoToken = "photo upload returned no token";
constexpr std::string_view kNoUploadAddress = "getUploadUrl returned no upload_url";
constexpr std::string_view kPlainUploadAddress = "upload refused: the upload address is not";
constexpr std::string_view kPostFailed = "sending the photo failed: ";
constexpr std::string_view kCannotOpen = "cannot open ";
constexpr std::string_view kCannotUpload = "cannot upload ";
constexpr std::string_view kNoConversation = "no conversation for contact";
// A failed call to the service: "api/<method> failed: <code> <the service's words>".
constexpr std::string_view kApiPrefix = "api/";
constexpr std::string_view kApiFailed = " failed: ";
// How the account words a post that got no answer, or an answer that is no JSON.
constexpr std::string_view kNoConnection = "no connection";
constexpr std::string_view kUnparseable = "unparseable reply";

// The service's own words are cut here: a reason, not a page.
constexpr std::size_t kMaxServiceWords = 160;

// Appended to the three post failures where the service may still have taken the photo;
// photoMayHaveArrived tests the same three cases, so a change to one belongs in the other too.
constexpr std::string_view kMayHaveArrived =
    "it may have arrived: look at the conversation's history before sending it again";

// Leading digits of text as a number; nothing when it starts otherwise.
std::optional<uint64_t> leadingNumber(std::string_view text, std::size_t& used) {
    uint64_t value = 0;
    // from_chars takes no sign, plus or leading space, so "-1" or " 5" give nothing, as do an
    // empty view and a number too big for 64 bits; `used` is left untouched on failure.
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failed != std::errc())
        return std::nullopt;
    // Counts the digits read, e.g. 3 for "413 Payload".
    used = static_cast<std::size_t>(end - text.data());
    return value;
}

// The service's message without the kind in capitals it starts with
// ("PARAM : the uploaded file is no image"), cut on a character boundary.
std::string serviceWords(std::string_view text) {
    const std::size_t colon = text.find(" : ");
    // Only a nonempty run of capitals and underscores before " : " counts as the kind: "PARAM : no
    // image" becomes "no image", while "Bad : x" stays whole.
    if (colon != std::string_view::npos && colon > 0 &&
        text.substr(0, colon).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") ==
            std::string_view::npos) {
        text.remove_prefix(colon + 3);
    }
    if (text.size() > kMaxServiceWords) {
        std::size_t cut = kMaxServiceWords;
        // Bytes of the form 10xxxxxx continue a UTF-8 character; stepping back over them stops on
        // its lead byte, so substr(0, cut) ends before that character instead of splitting it.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        return std::string(text.substr(0, cut)) + "...";
    }
    return std::string(text);
}

// Two sizes side by side: in bytes as well when they round to the same text.
std::pair<std::string, std::string> twoSizes(uint64_t a, uint64_t b) {
    std::string first = byteCount(a);
    std::string second = byteCount(b);
    // If byteCount renders, say, 4194305 and 4194304 as the same text, both get their exact byte
    // counts appended so the two sizes no longer read alike.
    if (first == second) {
        first += " (" + std::to_string(a) + " bytes)";
        second += " (" + std::to_string(b) + " bytes)";
    }
    return {first, second};
}

std::string tooLarge(std::string_view rest, const SentFile& file) {
    // "<size> bytes, the service takes at most <limit>"
    std::size_t used = 0;
    const std::optional<uint64_t> size = leadingNumber(rest, used);
    // The limit is read after the last "at most ", so an earlier number cannot be taken for it; if
    // either number is missing, the sentence is given without sizes.
    const std::size_t most = rest.rfind("at most ");
    std::size_t ignored = 0;
    const std::optional<uint64_t> limit = most == std::string_view::npos
                                              ? std::nullopt
                                              : leadingNumber(rest.substr(most + 8), ignored);
    if (!size || !limit)
        return file.name + " is larger than the service takes; send a smaller image";
    const auto [has, takes] = twoSizes(*size, *limit);
    return file.name + " is too large: it has " + has + ", the service takes at most " + takes +
           "; send a smaller image";
}

std::string uploadStatus(std::string_view rest, const SentFile& file) {
    std::size_t used = 0;
    // A missing or unreadable code becomes 0 and is worded as no answer at all, as is a literal 0.
    const uint64_t status = leadingNumber(rest, used).value_or(0);
    if (status == 0) {
        return "the upload of " + file.name +
               " got no answer from the service; check the connection, then send it again";
    }
    // HTTP 413 is the refusal of a body as too large; the file's own size is added only when it is
    // known.
    if (status == 413) {
        return "the service refused " + file.name + " as too large" +
               (file.bytes ? " (it has " + byteCount(*file.bytes) + ", more than it takes)"
                           : std::string()) +
               "; send a smaller image";
    }
    if (status >= 500 && status <= 599)
        return "the service failed while taking " + file.name + "; send it again later";
    // Every other code, 4xx included, is worded as a refusal of this particular file.
    return "the service refused the upload of " + file.name +
           " (is it a whole, readable picture?); send it again, or another image";
}

std::string postFailed(std::string_view error, const SentFile& file) {
    const std::string uploaded = file.name + " was uploaded, but ";
    // An empty error, "no connection" and an HTTP answer that was no JSON each leave open whether
    // the post went through; only the remaining errors, carrying the service's words, are a plain
    // refusal.
    if (error.empty())
        return uploaded + "the service named no message for it; " + std::string(kMayHaveArrived);
    if (error == kNoConnection) {
        return uploaded + "posting it got no answer from the service; " +
               std::string(kMayHaveArrived);
    }
    if (error.starts_with("HTTP ") && error.ends_with(kUnparseable)) {
        return uploaded + "the service's answer to posting it made no sense; " +
               std::string(kMayHaveArrived);
    }
    return uploaded + "the service refused to post it (\"" + serviceWords(error) +
           "\"); send it again later";
}

}  // namespace

std::string photoSendFailure(const std::vector<std::string>& reasons, const SentFile& file) {
    // What the service said when a call of the transfer failed, for the
    // failures that give no words of their own.
    std::string serviceSaid;
    bool couldNotUpload = false;
    // Gathered before the main loop so that a "no upload_url" line can quote the service even when
    // the api line comes after it; with several api lines the last one wins.
    for (const std::string& reason : reasons) {
        const std::string_view line = reason;
        if (line.starts_with(kApiPrefix) && line.find(kApiFailed) != std::string_view::npos) {
            std::string_view rest = line.substr(line.find(kApiFailed) + kApiFailed.size());
            std::size_t used = 0;
            // Drops the status code: "-1 PARAM : bad" after " failed: " becomes "PARAM : bad",
            // then "bad"; a code with no words after it leaves nothing.
            if (leadingNumber(rest, used) || rest.starts_with('-'))
                rest.remove_prefix(rest.find(' ') == std::string_view::npos ? rest.size()
                                                                            : rest.find(' ') + 1);
            serviceSaid = serviceWords(rest);
        }
    }
    // Log order decides: the first line with a known prefix returns, so a file reported too large
    // and then unopenable is worded as too large.
    for (const std::string& reason : reasons) {
        const std::string_view line = reason;
        if (line.starts_with(kTooLarge))
            return tooLarge(line.substr(kTooLarge.size()), file);
        if (line.starts_with(kUploadStatus))
            return uploadStatus(line.substr(kUploadStatus.size()), file);
        if (line.starts_with(kNoToken)) {
            return "the service's answer to the upload of " + file.name +
                   " made no sense; send it again later";
        }
        if (line.starts_with(kNoUploadAddress)) {
            return "the service gave no address to upload " + file.name + " to" +
                   (serviceSaid.empty() ? std::string() : " (\"" + serviceSaid + "\")") +
                   "; send it again later";
        }
        if (line.starts_with(kPlainUploadAddress)) {
            return "nothing was sent: the service gave an upload address without encryption "
                   "(no https); send it again later";
        }
        if (line.starts_with(kPostFailed))
            return postFailed(line.substr(kPostFailed.size()), file);
        if (line.starts_with(kCannotOpen)) {
            return file.name + " cannot be opened; check that it is there and that you may read it";
        }
        if (line.starts_with(kNoConversation)) {
            return "the service knows no conversation with this contact (its record has no "
                   "id of the service); nothing can be sent to it";
        }
        // A "cannot upload" line never returns here; it only decides when no more specific line
        // was found.
        couldNotUpload = couldNotUpload || line.starts_with(kCannotUpload);
    }
    // Compares the optional with 0, so an unknown size never reads as empty; only a known size of
    // zero bytes does.
    if (couldNotUpload && file.bytes == uint64_t{0})
        return file.name + " is empty; choose a picture file";
    if (couldNotUpload) {
        return file.name +
               " could not be read whole (did it change while it was sent?); send it again";
    }
    return "the account gave no reason (the log may say more); send it again";
}

bool photoRetryMayHelp(const std::vector<std::string>& reasons, const SentFile& file) {
    bool couldNotUpload = false;
    for (const std::string& reason : reasons) {
        const std::string_view line = reason;
        // The same file would fail the same way again: too large, unopenable, or with no
        // conversation to go to.
        if (line.starts_with(kTooLarge) || line.starts_with(kCannotOpen) ||
            line.starts_with(kNoConversation))
            return false;
        if (line.starts_with(kUploadStatus)) {
            std::size_t used = 0;
            const uint64_t status =
                leadingNumber(line.substr(kUploadStatus.size()), used).value_or(0);
            // A 4xx refuses the file as it is; 5xx, a missing code and every other line leave a
            // retry worth trying.
            if (status >= 400 && status <= 499)
                return false;
        }
        couldNotUpload = couldNotUpload || line.starts_with(kCannotUpload);
    }
    // Besides the cases above, only a known empty file with a "cannot upload" line rules out a
    // retry; an empty reasons list gives true.
    return !(couldNotUpload && file.bytes == uint64_t{0});
}

bool photoMayHaveArrived(const std::vector<std::string>& reasons) {
    for (const std::string& reason : reasons) {
        const std::string_view line = reason;
        if (!line.starts_with(kPostFailed))
            continue;
        const std::string_view error = line.substr(kPostFailed.size());
        // The same three cases that postFailed words with kMayHaveArrived.
        if (error.empty() || error == kNoConnection ||
            (error.starts_with("HTTP ") && error.ends_with(kUnparseable)))
            return true;
    }
    return false;
}

}  // namespace app
