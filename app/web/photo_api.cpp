/*
 * Serves received photos from the downloads folder and sends uploaded images, tying each upload's
 * file to the core's transfer events. receivedPhoto turns :event into a stored, received file
 * event or 0, and every route that takes :event answers 404 on 0. upload writes the file
 * privately, marks it in handingOver_ under mutex_, then calls sendPhoto. onEvent, on any thread
 * and possibly during that call, records a failure's reason there and removes finished uploads, so
 * upload learns of a refusal told before sendPhoto returns.
 */
#include "app/web/photo_api.h"

#include "app/web/whole_number.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <system_error>
#include <variant>

#include "app/core/contact_directory.h"
#include "app/core/display_text.h"
#include "app/core/download_target.h"
#include "app/core/json_values.h"
#include "app/core/saved_photos.h"
#include "app/web/web_api.h"
#include "host/history.h"

namespace app::web {
namespace {

namespace fs = std::filesystem;
using runtime::web::WebRequest;
using runtime::web::WebResponse;

WebResponse jsonResponse(const JsonNode& json, int status = 200) {
    WebResponse response;
    response.status = status;
    response.body = json.dump();
    return response;
}

// The received photo the request names by ":event"; 0 when it names none.
MEVENT receivedPhoto(const WebRequest& request) {
    auto param = request.pathParams.find("event");
    const std::optional<int64_t> number =
        param == request.pathParams.end() ? std::nullopt : positiveNumber<int64_t>(param->second);
    // A number past INT32_MAX is refused before the cast: "4294967296" gives 0 and so a 404.
    if (!number || *number > INT32_MAX)
        return 0;
    const auto photo = static_cast<MEVENT>(*number);
    const std::optional<StoredEvent> event = readEvent(photo);
    // Only received file events count; a file with kEventFlagSent set is refused.
    if (!event || event->type != kEventTypeFile || (event->record.flags & kEventFlagSent))
        return 0;
    return photo;
}

// A folder of its own (0700) under `uploads` holding the upload as `name`
// (0600); nothing, with `error` set, when it cannot be written.
std::optional<fs::path> writePrivateFile(const fs::path& uploads, const std::string& name,
                                         const std::string& content, std::string& error) {
    std::error_code ec;
    fs::create_directories(uploads, ec);
    // The uploads folder is set to owner-only each time, whether it was made now or before.
    fs::permissions(uploads, fs::perms::owner_all, fs::perm_options::replace, ec);
    std::string folder = (uploads / "send-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so folder then holds the new folder's name.
    if (::mkdtemp(folder.data()) == nullptr) {
        error = "cannot make a folder in " + uploads.string();
        return std::nullopt;
    }
    const fs::path file = fs::path(folder) / name;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    // Writes until every byte is out: a short write goes on from done, an interrupted one retries,
    // and a zero or failed write stops the loop as a failure.
    for (std::size_t done = 0; written && done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    if (fd >= 0 && ::close(fd) != 0)
        written = false;
    if (!written) {
        fs::remove_all(folder, ec);
        error = "cannot write the upload into " + uploads.string();
        return std::nullopt;
    }
    return file;
}

// Removes an upload and the folder made for it.
void removeUpload(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
    fs::remove(file.parent_path(), ignored);
}

}  // namespace

PhotoApi::PhotoApi(CoreEvents& events, WebActions& actions, fs::path downloads, fs::path uploads)
    : actions_(actions), downloads_(std::move(downloads)), uploads_(std::move(uploads)) {
    subscription_ = events.subscribe([this](const CoreEvent& event) { onEvent(event); });
}

void PhotoApi::route(runtime::web::LocalWebServer& server) {
    server.get("/api/photo/:event", [this](const WebRequest& r) { return picture(r); });
    server.post("/api/photo/:event/download", [this](const WebRequest& r) { return download(r); });
    server.get("/api/photo/:event/link", [this](const WebRequest& r) { return link(r); });
    server.post("/api/photo", [this](const WebRequest& r) { return upload(r); });
}

WebResponse PhotoApi::picture(const WebRequest& request) {
    const MEVENT photo = receivedPhoto(request);
    if (photo == 0)
        return errorResponse(404, "no such received photo");
    const std::optional<fs::path> saved = actions_.photoFile(photo);
    const std::optional<fs::path> file =
        saved ? fileInsideFolder(*saved, downloads_) : std::nullopt;
    if (!file)
        return errorResponse(404, "the photo is not saved (yet)");
    return runtime::web::imageFileResponse(*file);
}

WebResponse PhotoApi::download(const WebRequest& request) {
    const MEVENT photo = receivedPhoto(request);
    if (photo == 0)
        return errorResponse(404, "no such received photo");
    const ActionResult result = actions_.downloadPhoto(photo);
    if (!result.done)
        return errorResponse(result.busy ? 503 : 409, result.problem);
    const std::optional<fs::path> saved = actions_.photoFile(photo);
    JsonNode json = JsonNode::makeObject();
    // saved is true only when the file already sits in downloads_; otherwise the saving goes on
    // and is told by transfer events.
    putBool(json, "saved", saved && fileInsideFolder(*saved, downloads_).has_value());
    return jsonResponse(json);
}

WebResponse PhotoApi::link(const WebRequest& request) {
    const MEVENT photo = receivedPhoto(request);
    if (photo == 0)
        return errorResponse(404, "no such received photo");
    const std::optional<std::string> address = actions_.photoLink(photo);
    if (!address)
        return errorResponse(404, "the photo has no address");
    JsonNode json = JsonNode::makeObject();
    put(json, "link", displayText(*address));
    return jsonResponse(json);
}

WebResponse PhotoApi::upload(const WebRequest& request) {
    auto contactField = request.fields.find("contact");
    const std::optional<int64_t> number = contactField == request.fields.end()
                                              ? std::nullopt
                                              : positiveNumber<int64_t>(contactField->second);
    // A missing, unreadable or too large contact number becomes 0 and answers 404.
    const auto contact = static_cast<MCONTACT>(number && *number <= INT32_MAX ? *number : 0);
    if (contact == 0 || viewContact(contact).module.empty())
        return errorResponse(404, "no such contact or room");
    if (request.files.size() != 1 || request.files[0].field != "file")
        return errorResponse(400, "the form holds one file, named \"file\"");
    const runtime::web::UploadedFile& uploaded = request.files[0];
    if (uploaded.content.empty())
        return errorResponse(400, "the file is empty");
    std::string error;
    const std::optional<fs::path> file =
        writePrivateFile(uploads_, safeFileName(uploaded.fileName), uploaded.content, error);
    if (!file)
        return errorResponse(500, displayText(error));
    {
        std::lock_guard lock(mutex_);
        // The empty entry marks the file as being handed over, so onEvent, running during
        // sendPhoto, can store a refusal reason for it.
        handingOver_[*file];
    }
    const WebActions::PhotoSend sent = actions_.sendPhoto(contact, *file);
    std::string refusal;
    {
        std::lock_guard lock(mutex_);
        // An empty string here means no refusal arrived while sendPhoto ran.
        refusal = handingOver_[*file];
        handingOver_.erase(*file);
    }
    if (!sent.result.done) {
        removeUpload(*file);
        return errorResponse(sent.result.busy ? 503 : 409, sent.result.problem);
    }
    // A refusal told during the handover answers 422; onEvent has already removed the file.
    if (!refusal.empty())
        return errorResponse(422, refusal);
    JsonNode json = JsonNode::makeObject();
    putNumber(json, "transfer", sent.transfer);
    put(json, "fileName", displayText(file->filename().string()));
    return jsonResponse(json);
}

void PhotoApi::onEvent(const CoreEvent& event) {
    const auto* progress = std::get_if<TransferProgress>(&event);
    // Only offers of files two levels under uploads_, in a folder made by writePrivateFile, are
    // this class's uploads.
    if (!progress || progress->kind != TransferProgress::Kind::Offer ||
        progress->file.parent_path().parent_path() != uploads_)
        return;
    const bool failed = progress->stage == TransferProgress::Stage::Failed;
    if (progress->stage != TransferProgress::Stage::Done && !failed)
        return;
    // Kept in the outbox, the photo is sent again from this file.
    if (failed && !progress->note.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        // A reason is stored only for a failure of a file still being handed over; once upload has
        // erased its entry, nothing reads a reason.
        if (auto it = handingOver_.find(progress->file); failed && it != handingOver_.end())
            it->second = progress->reason.empty() ? "the photo was not sent" : progress->reason;
    }
    // A finished send, or a failure the outbox does not keep, removes the file and its folder.
    removeUpload(progress->file);
}

}  // namespace app::web
