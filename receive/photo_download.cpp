// Received photos on demand: the host asks for the file of a file event
// through "/OfflineFile", and a thread of the account fetches the picture
// into the place the host chose, or only hands back its address.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "api/fixed_values.h"
#include "api/https_address.h"
#include "host/files.h"
#include "host/history.h"
#include "host/net.h"
#include "host/utils.h"
#include "plugin/quorvel_proto.h"
#include "receive/picture_signature.h"

namespace {

constexpr std::string_view kReceivedBytes = "ft";
// No photo of the service comes near this; a larger announced length is
// refused before any of the body is written.
constexpr int64_t kMaxPictureBytes = 32 << 20;

uint32_t ClampToEventValue(int64_t bytes) {
    return static_cast<uint32_t>(
        std::clamp<int64_t>(bytes, 0, std::numeric_limits<int32_t>::max()));
}

// The reply's media type ("text/html" of "Text/HTML; charset=utf-8"), empty
// when it names none.
std::string MediaTypeOf(const HttpReply& reply) {
    for (const auto& [name, value] : reply.headers) {
        if (toLowerAscii(name) != "content-type")
            continue;
        std::string type = toLowerAscii(value.substr(0, value.find(';')));
        const auto first = type.find_first_not_of(" \t");
        const auto last = type.find_last_not_of(" \t");
        return first == std::string::npos ? std::string() : type.substr(first, last - first + 1);
    }
    return {};
}

// True when the saved file begins with a picture's signature.
bool SavedFileIsPicture(const std::wstring& path) {
    const std::shared_ptr<const ReadableFile> file = openFileForReading(path);
    std::array<char, kPictureSignatureBytes> first{};
    const std::optional<std::size_t> read = file ? readFileAt(*file, 0, first) : std::nullopt;
    return read && IsPictureStart(std::string_view(first.data(), *read));
}

}  // namespace

intptr_t CQuorvelProto::OnOfflineFile(std::unique_ptr<DownloadRequest> request) {
    if (request)
        runOnNewThread(&CQuorvelProto::DownloadPhoto, std::move(request));
    return 0;
}

// The request is released when this returns, whatever the outcome; the host
// hears of success only.
void CQuorvelProto::DownloadPhoto(std::unique_ptr<DownloadRequest> request) {
    const std::optional<StoredEvent> event = readEvent(request->event);
    if (!event || event->module != moduleName || event->type != kEventTypeFile || !event->file)
        return;
    const FileRecord& file = *event->file;

    if (request->addressOnly) {
        request->targetPath = utf8ToWide(file.address);
        completeDownloadRequest(*request);
        return;
    }
    // Only an encrypted fetch: the address came from the service, and a
    // plain one would show the picture to anyone on the way.
    if (!IsHttpsAddress(file.address)) {
        writeLog("download refused: the photo address is not an https address");
        return;
    }

    HttpRequest http;
    http.method = http::kGet;
    http.flags = http::kDownloadFlags;
    http.url = file.address;
    http.maxReplyBytes = kMaxPictureBytes;
    http.addHeader("User-Agent", userAgentText());

    writeLog(L"Saving to [%s]", request->targetPath.c_str());
    DownloadRequest& pending = *request;
    const std::optional<HttpReply> reply =
        downloadToFile(netConnection, http, request->targetPath, [this, &pending](int64_t bytes) {
            ReportDownloadProgress(static_cast<int32_t>(ClampToEventValue(bytes)), pending);
        });
    // The body tells a picture, not its label: storage servers often call
    // one "application/octet-stream", and a page of the service's (an error,
    // a log-in form) that came with 200 would open as a broken picture.
    if (reply && reply->status == 200) {
        if (!SavedFileIsPicture(request->targetPath)) {
            removeFile(request->targetPath);
            const std::string type = MediaTypeOf(*reply);
            writeLog(
                "download failed: not a picture (no JPEG, PNG, GIF, BMP or WEBP "
                "signature; Content-Type %s)",
                type.empty() ? "none" : type.substr(0, 64).c_str());
            return;
        }
        setEventValue(request->event, kReceivedBytes,
                      ClampToEventValue(fileSize(request->targetPath)));
        completeDownloadRequest(*request);
        return;
    }
    writeLog("download failed: HTTP %d", reply ? reply->status : 0);
}

void CQuorvelProto::ReportDownloadProgress(int32_t bytesSoFar, DownloadRequest& request) {
    setEventValue(request.event, kReceivedBytes, static_cast<uint32_t>(bytesSoFar));
}
