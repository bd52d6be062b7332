// Uploading a photo: an upload address from the service, then one multipart
// POST of the whole file, streamed from the file as it goes out, which yields
// the photo token.
#include "send/photo_upload.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "api/fixed_values.h"
#include "api/https_address.h"
#include "host/files.h"
#include "host/net.h"
#include "host/settings.h"
#include "host/utils.h"
#include "plugin/quorvel_proto.h"
#include "plugin/settings_keys.h"

namespace {

constexpr std::wstring_view kAcceptedExtensions[] = {L".jpg", L".jpeg", L".png",
                                                     L".gif", L".bmp",  L".webp"};
constexpr int kUploadTimeoutMs = 120000;
constexpr std::size_t kLoggedReplyBytes = 200;

}  // namespace

// Only the text after the last dot is compared, with letter case ignored, so "a.JPG" is accepted
// and "a.tar.gz" is judged by ".gz". A name with no dot is refused.
bool IsAcceptedImage(std::wstring_view path) {
    const std::size_t dot = path.rfind(L'.');
    if (dot == std::wstring_view::npos)
        return false;
    const std::wstring_view extension = path.substr(dot);
    for (std::wstring_view accepted : kAcceptedExtensions) {
        if (compareTextNoCase(extension, accepted) == 0)
            return true;
    }
    return false;
}

std::wstring PhotoFileName(std::wstring_view path) {
    // Either separator counts, so both "C:\pics\a.png" and "dir/a.png" give "a.png". A path that
    // ends in a separator gives an empty name.
    const std::size_t separator = path.find_last_of(L"/\\");
    return std::wstring(separator == std::wstring_view::npos ? path : path.substr(separator + 1));
}

// Only the double quote, CR and LF are percent-encoded, since these could end the quoted filename
// or the header line. Every other byte, non-ASCII UTF-8 included, passes through unchanged.
std::string EscapeFormDataName(std::string_view name) {
    std::string escaped;
    escaped.reserve(name.size());
    for (char c : name) {
        switch (c) {
            case '"':
                escaped += "%22";
                break;
            case '\r':
                escaped += "%0D";
                break;
            case '\n':
                escaped += "%0A";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// Sixteen random bytes in hex after a fixed prefix make it unlikely that the boundary text turns
// up inside the photo's bytes, which would cut the part short.
std::string NewMultipartBoundary() {
    std::array<uint8_t, 16> random{};
    fillRandom(random);
    return "----VeltranaQuorvel" + hexEncode(random);
}

std::string MultipartHead(std::string_view boundary, std::string_view fileNameUtf8,
                          std::string_view mimeType) {
    // The head opens the only part, field "pic1", and the file's bytes follow it directly.
    // MultipartTail closes both the part and the body, so head, file and tail together make a
    // complete multipart body.
    std::string head = "--";
    head += boundary;
    head += "\r\nContent-Disposition: form-data; name=\"pic1\"; filename=\"";
    head += EscapeFormDataName(fileNameUtf8);
    head += "\"\r\nContent-Type: ";
    head += mimeType;
    head += "\r\n\r\n";
    return head;
}

std::string MultipartTail(std::string_view boundary) {
    // The leading CRLF ends the file's bytes before the closing delimiter, which is the boundary
    // with two hyphens before and after it.
    std::string tail = "\r\n--";
    tail += boundary;
    tail += "--\r\n";
    return tail;
}

bool CQuorvelProto::UploadPhoto(const std::wstring& path, std::string& token) {
    const std::shared_ptr<const ReadableFile> file = openFileForReading(path);
    if (!file) {
        writeLog(L"cannot open %s", path.c_str());
        return false;
    }
    // The size from the file system decides before a byte is read or the
    // service is asked for an address.
    const int64_t size = readableFileSize(*file);
    // A size of zero or below stops the upload here, without a log line.
    if (size <= 0)
        return false;
    // A setting of zero or below falls back to the default. With a limit of 5 MiB, for example, a
    // 6 MiB file is refused before any call to the service.
    int32_t limit = readSetting(0, moduleName, keys::kMaxPhotoBytes, keys::kMaxPhotoBytesDefault);
    if (limit <= 0)
        limit = keys::kMaxPhotoBytesDefault;
    if (size > std::numeric_limits<int32_t>::max() || size > limit) {
        writeLog("photo too large: %lld bytes, the service takes at most %d",
                 static_cast<long long>(size), limit);
        return false;
    }

    ApiReply address_reply = CallApi("api/photosV2/getUploadUrl", {}, false);
    // Any reply code other than kApiOk leaves the address empty, so it ends in the same failure as
    // a reply without upload_url.
    const std::string upload_url =
        address_reply.code == kApiOk ? address_reply.root["upload_url"].asText() : std::string();
    address_reply = {};
    if (upload_url.empty()) {
        writeLog("getUploadUrl returned no upload_url");
        return false;
    }
    // The photo would travel in clear.
    if (!IsHttpsAddress(upload_url)) {
        writeLog("upload refused: the upload address is not an https address");
        return false;
    }

    const std::string boundary = NewMultipartBoundary();
    // The name sent is the last part of the path, in UTF-8, and the part's type comes from
    // imageMimeType on the path, not from the file's bytes.
    const std::string head =
        MultipartHead(boundary, wideToUtf8(PhotoFileName(path)), imageMimeType(path));
    const std::string tail = MultipartTail(boundary);

    HttpRequest request;
    request.method = http::kPost;
    // The address is a one-time upload ticket: the log names only its host.
    request.flags = http::kApiFlags | http::kSecret;
    request.timeoutMs = kUploadTimeoutMs;
    request.url = upload_url;
    request.addHeader("User-Agent", userAgentText());
    request.addHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    // The head, then the file, then the tail make up the body in that order, which matches the
    // Content-Type boundary set just above.
    request.body = head;
    request.bodyFile = file;
    request.bodyTail = tail;

    // The file's state is checked before the reply, so a file that failed while it was being sent
    // returns false with no log line, even when the service answered 200.
    const std::optional<HttpReply> reply = executeHttpRequest(netConnection, request);
    // A file cut or failing while it was sent: the service got no whole
    // photo, and "cannot upload" is all there is to say.
    if (readableFileFailed(*file))
        return false;
    if (!reply || reply->status != 200) {
        // When there is no reply at all, the log shows HTTP 0.
        writeLog("photo upload failed: HTTP %d", reply ? reply->status : 0);
        return false;
    }
    // The token is whatever UploadTokenOf finds in the parsed body. An empty result counts as a
    // failure, and only the first kLoggedReplyBytes of the body reach the log.
    token = UploadTokenOf(JsonNode::parse(reply->body));
    if (token.empty()) {
        writeLog("photo upload returned no token: %s",
                 Utf8Prefix(reply->body, kLoggedReplyBytes).c_str());
        return false;
    }
    return true;
}
