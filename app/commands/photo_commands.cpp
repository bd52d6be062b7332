#include "app/commands/photo_commands.h"

#include <system_error>

#include "app/commands/command_line.h"
#include "app/core/contact_directory.h"
#include "app/core/display_text.h"
#include "app/core/download_target.h"
#include "app/core/held_message_boxes.h"
#include "app/core/photo_send_failure.h"
#include "app/core/send_outcomes.h"
#include "app/core/texts.h"
#include "app/core/user_path.h"
#include "app/terminal/transfer_progress.h"
#include "host/history.h"
#include "host/proto.h"
#include "host/utils.h"
#include "runtime/store/history_admin.h"
#include "runtime/store/profile.h"
#include "runtime/ui/browser.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using runtime::DownloadStatus;
using runtime::OfferStatus;

constexpr const char* kDownloadsFolder = "downloads";

std::string photoTag(MEVENT photo) {
    return "photo #" + std::to_string(photo);
}

// "[Q1] photo #12": how the lines of a download start, like every line
// about an account.
std::string accountPhotoTag(MEVENT photo) {
    const std::optional<StoredEvent> event = readEvent(photo);
    return (event && !event->module.empty() ? "[" + event->module + "] " : std::string()) +
           photoTag(photo);
}

// Removes the file we claimed for a download that never filled it.
void removeIfEmpty(const fs::path& file) {
    std::error_code ignored;
    if (fs::is_regular_file(file, ignored) && fs::file_size(file, ignored) == 0)
        fs::remove(file, ignored);
}

// Why an account took no photo at once: what its boxes said, else the state
// it is in.
std::string refusalText(PROTO_INTERFACE& account, const std::vector<std::wstring>& boxes) {
    std::string text;
    for (const std::wstring& box : boxes)
        text += (text.empty() ? "" : " ") + displayText(box);
    if (!text.empty())
        return text;
    if (account.currentStatus.load() != kStatusOnline) {
        return "the account is offline; 'online " + account.moduleName +
               "' first, then send it again";
    }
    return "the account took nothing (the log may say why); send it again";
}

}  // namespace

PhotoCommands::PhotoCommands(runtime::PluginLibrary& plugin, Console& console)
    : plugin_(plugin), console_(console), opener_([this] { openerThread(); }) {}

PhotoCommands::~PhotoCommands() {
    // A question of "open" still waiting is answered "no".
    console_.close();
    std::map<int, Download> downloads;
    std::map<int, Offer> offers;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        downloads.swap(downloads_);
        offers.swap(offers_);
    }
    openWake_.notify_all();
    opener_.join();
    // Destroyed without our lock held: a listener call in progress may wait for it.
    downloads.clear();
    offers.clear();
    console_.setStatusLine("");
}

MEVENT PhotoCommands::photoNamed(const std::string& reference) {
    std::string digits = reference.starts_with("#") ? reference.substr(1) : reference;
    MEVENT photo = 0;
    bool valid = !digits.empty() && digits.size() <= 9 &&
                 digits.find_first_not_of("0123456789") == std::string::npos;
    if (valid)
        photo = static_cast<MEVENT>(std::stoul(digits));
    std::optional<StoredEvent> event = photo != 0 ? readEvent(photo) : std::nullopt;
    if (!event || event->type != kEventTypeFile) {
        console_.error("no photo " + reference + " (photos show as [photo #<number>])");
        return 0;
    }
    if (event->record.flags & kEventFlagSent) {
        console_.error(photoTag(photo) + " is one you sent; it stays where you sent it from");
        return 0;
    }
    return photo;
}

void PhotoCommands::download(const Words& words, bool openWhenSaved) {
    reapFinished();
    const MEVENT photo = photoNamed(words[1]);
    if (photo == 0)
        return;
    if (openWhenSaved) {
        fs::path known;
        {
            std::lock_guard lock(mutex_);
            if (auto it = saved_.find(photo); it != saved_.end())
                known = it->second;
        }
        std::error_code missing;
        if (!known.empty() && fs::is_regular_file(known, missing)) {
            askToOpen(known);
            return;
        }
    }
    const std::optional<StoredEvent> event = readEvent(photo);
    const std::string name = safeFileName(event && event->file ? event->file->fileName : "");
    UserPath wanted;
    if (!openWhenSaved && words.size() > 2) {
        wanted = expandUserPath(words[2]);
        if (!wanted.error.empty()) {
            console_.error(displayText(wanted.error));
            return;
        }
    }
    const DownloadPlace place =
        downloadPlace(wanted.path, runtime::profileFolder() / kDownloadsFolder, name);
    std::string error = place.error;
    std::optional<fs::path> target;
    if (error.empty())
        target = claimNewFile(place.folder, place.name, error);
    if (!target) {
        console_.error(displayText(error));
        return;
    }
    startDownload(photo, *target, openWhenSaved);
}

void PhotoCommands::startDownload(MEVENT photo, const fs::path& target, bool openWhenSaved) {
    int id = 0;
    std::string tag;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        Download& record = downloads_[id];
        record.photo = photo;
        record.tag = accountPhotoTag(photo);
        record.target = target;
        tag = record.tag;
        record.openWhenSaved = openWhenSaved;
    }
    console_.print(tag + ": saving to " + displayText(target.string()));
    auto transfer = std::make_unique<runtime::FileDownload>(
        photo, target, [this, id](const DownloadStatus& status) { onDownload(id, status); });
    std::lock_guard lock(mutex_);
    downloads_[id].transfer = std::move(transfer);
}

void PhotoCommands::onDownload(int id, const DownloadStatus& status) {
    std::string line;
    fs::path toOpen;
    {
        std::lock_guard lock(mutex_);
        auto it = downloads_.find(id);
        if (it == downloads_.end())
            return;
        Download& record = it->second;
        const std::string& tag = record.tag;
        switch (status.state) {
            case DownloadStatus::State::Running:
                if (console_.terminalOutput()) {
                    bars_[id] = progressBar(tag, status.bytes, status.expected);
                    showStatusLine();
                } else if (auto percent = percentOf(status.bytes, status.expected)) {
                    const int step = *percent / 10 * 10;
                    if (step > record.shownPercent) {
                        record.shownPercent = step;
                        line = tag + ": " + std::to_string(step) + "%";
                    }
                }
                break;
            case DownloadStatus::State::Completed:
                bars_.erase(id);
                showStatusLine();
                saved_[record.photo] = record.target;
                line = tag + " saved to " + displayText(record.target.string()) + " (" +
                       byteCount(status.bytes) + ")";
                if (record.openWhenSaved)
                    toOpen = record.target;
                break;
            case DownloadStatus::State::Failed:
                bars_.erase(id);
                showStatusLine();
                removeIfEmpty(record.target);
                line = tag + ": download " +
                       (status.cancelled ? std::string("cancelled")
                        : !status.error.empty()
                            ? "failed: " + displayText(status.error)
                            : std::string("failed: the service did not deliver a picture (the log "
                                          "says more)")) +
                       "; 'download #" + std::to_string(record.photo) + "' starts it again";
                break;
        }
    }
    if (!line.empty())
        console_.print(line);
    if (!toOpen.empty())
        askToOpen(toOpen);
}

void PhotoCommands::link(const Words& words) {
    reapFinished();
    const MEVENT photo = photoNamed(words[1]);
    if (photo == 0)
        return;
    std::optional<std::string> address = runtime::requestFileAddress(photo);
    if (!address) {
        console_.error(photoTag(photo) + " has no address");
        return;
    }
    console_.print(photoTag(photo) + ": " + displayText(*address));
}

void PhotoCommands::sendPhoto(const std::string& line, const Words& words) {
    reapFinished();
    std::vector<std::string> modules;
    for (PROTO_INTERFACE* account : plugin_.accounts())
        modules.push_back(account->moduleName);
    ContactLookup found = findContact(modules, words[1]);
    if (!found.contact) {
        console_.error(found.error);
        return;
    }
    const std::optional<fs::path> file = imageFile(words[2]);
    if (!file)
        return;
    const ContactView contact = viewContact(found.contact);
    PROTO_INTERFACE* account = nullptr;
    for (PROTO_INTERFACE* a : plugin_.accounts()) {
        if (a->moduleName == contact.module)
            account = a;
    }
    if (!account) {
        console_.error("no account \"" + contact.module + "\"");
        return;
    }
    sendPhotoFile(*account, found.contact, *file, restAfterWords(line, 3).value_or(""));
}

void PhotoCommands::sendPhotoFile(PROTO_INTERFACE& account, MCONTACT contactHandle,
                                  const fs::path& file, const std::string& caption,
                                  int outboxNumber) {
    const ContactView contact = viewContact(contactHandle);
    int id = 0;
    Offer offer;
    offer.module = contact.module;
    offer.contact = contactHandle;
    offer.fileName = file.filename().string();
    std::error_code unknown;
    if (const auto bytes = fs::file_size(file, unknown); !unknown)
        offer.fileBytes = bytes;
    offer.caption = caption;
    offer.path = file.string();
    offer.outboxNumber = outboxNumber;
    offer.label =
        "[" + contact.module + "] photo " + displayText(offer.fileName) + " to " + contact.name;
    const std::string label = offer.label;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        offers_[id] = std::move(offer);
    }
    HeldMessageBoxes refusals;
    auto transfer = std::make_unique<runtime::FileOffer>(
        account, contactHandle, utf8ToWide(caption),
        std::vector<std::wstring>{utf8ToWide(file.string())},
        [this, id](const OfferStatus& status) { onOffer(id, status); });
    if (transfer->handle() == 0) {
        {
            std::lock_guard lock(mutex_);
            offers_.erase(id);
        }
        // Refused at once while online: the account has said why (not an
        // image); sending it again cannot help. Offline: it waits in the outbox.
        const bool offline = account.currentStatus.load() != kStatusOnline;
        const std::string reason = offline ? std::string("the account is offline")
                                           : refusalText(account, refusals.texts());
        if (!offline && outboxNumber == 0) {
            console_.print(label + ": not sent: " + reason);
            return;
        }
        console_.print(label + ": not sent: " + reason +
                       keptInOutbox(contact.module, contactHandle, file.string(), caption, reason,
                                    outboxNumber));
        return;
    }
    std::lock_guard lock(mutex_);
    offers_[id].transfer = std::move(transfer);
}

std::optional<fs::path> PhotoCommands::imageFile(const std::string& typed) {
    const UserPath expanded = expandUserPath(typed);
    if (!expanded.error.empty()) {
        console_.error(displayText(expanded.error));
        return std::nullopt;
    }
    std::error_code error;
    const fs::path file = fs::absolute(expanded.path, error);
    const fs::file_status found = error ? fs::file_status() : fs::status(file, error);
    const std::string shown = displayText(expanded.path);
    if (expanded.path.empty()) {
        console_.error("usage: sendphoto <contact> <file> [<caption>]");
    } else if (fs::is_directory(found)) {
        console_.error(shown + " is a folder; name an image file in it");
    } else if (!fs::exists(found)) {
        console_.error("there is no file " + shown);
    } else if (!fs::is_regular_file(found)) {
        console_.error(shown + " is not a file that can be sent");
    } else {
        return file;
    }
    return std::nullopt;
}

std::string PhotoCommands::keptInOutbox(const std::string& module, MCONTACT contact,
                                        const std::string& path, const std::string& caption,
                                        const std::string& reason, int outboxNumber,
                                        bool mayHaveIt) {
    SendOutcomes* outcomes = outcomes_;
    if (!outcomes)
        return {};
    if (outboxNumber != 0)
        return outcomes->outboxFailed(outboxNumber, reason, mayHaveIt);
    return outcomes->keepFailedPhoto(module, contact, path, caption, reason, mayHaveIt);
}

bool PhotoCommands::busy() {
    std::lock_guard lock(mutex_);
    for (const auto& [id, record] : downloads_) {
        if (!record.transfer || record.transfer->status().state == DownloadStatus::State::Running)
            return true;
    }
    for (const auto& [id, record] : offers_) {
        const std::optional<OfferStatus> status =
            record.transfer ? record.transfer->status() : std::optional<OfferStatus>();
        if (!status || (status->stage != OfferStatus::Stage::Sent &&
                        status->stage != OfferStatus::Stage::Failed))
            return true;
    }
    return false;
}

void PhotoCommands::onOffer(int id, const OfferStatus& status) {
    Offer copy;
    {
        std::lock_guard lock(mutex_);
        auto it = offers_.find(id);
        if (it == offers_.end())
            return;
        copy.module = it->second.module;
        copy.contact = it->second.contact;
        copy.label = it->second.label;
        copy.fileName = it->second.fileName;
        copy.caption = it->second.caption;
        copy.fileBytes = it->second.fileBytes;
        copy.path = it->second.path;
        copy.outboxNumber = it->second.outboxNumber;
        if (status.stage == OfferStatus::Stage::Started ||
            status.stage == OfferStatus::Stage::Uploaded) {
            bars_[id] = copy.label + (status.stage == OfferStatus::Stage::Started
                                          ? ": uploading ..."
                                          : ": uploaded, posting ...");
        } else {
            bars_.erase(id);
        }
        showStatusLine();
    }
    switch (status.stage) {
        case OfferStatus::Stage::Started:
            console_.print(copy.label + ": started");
            break;
        case OfferStatus::Stage::Uploaded:
            console_.print(copy.label + ": uploaded");
            break;
        case OfferStatus::Stage::Sent: {
            // The service lists it as ours later; that echo is not stored again.
            FileRecord file;
            file.fileName = copy.fileName;
            file.description = copy.caption;
            const MEVENT event = runtime::addSentFileEvent(copy.contact, nowSeconds(), file);
            SendOutcomes* outcomes = outcomes_;
            const std::string left =
                outcomes && copy.outboxNumber ? outcomes->outboxSent(copy.outboxNumber) : "";
            console_.print(copy.label + ": sent" +
                           (event ? " (" + photoTag(event) + ")" : std::string()) + left);
            break;
        }
        case OfferStatus::Stage::Failed: {
            const SentFile sent{copy.fileName, copy.fileBytes};
            const std::string reason = displayText(photoSendFailure(status.reasons, sent));
            // The outbox keeps what sending again may cure, not a file the
            // service will never take.
            const bool keep = copy.outboxNumber != 0 || photoRetryMayHelp(status.reasons, sent);
            console_.print(
                copy.label + ": not sent: " + reason +
                (keep ? keptInOutbox(copy.module, copy.contact, copy.path, copy.caption, reason,
                                     copy.outboxNumber, photoMayHaveArrived(status.reasons))
                      : std::string()));
            break;
        }
    }
}

void PhotoCommands::showStatusLine() {
    std::string line;
    for (const auto& [id, bar] : bars_)
        line += (line.empty() ? "" : "  |  ") + bar;
    console_.setStatusLine(line);
}

void PhotoCommands::reapFinished() {
    std::vector<std::unique_ptr<runtime::FileDownload>> downloads;
    std::vector<std::unique_ptr<runtime::FileOffer>> offers;
    {
        std::lock_guard lock(mutex_);
        for (auto it = downloads_.begin(); it != downloads_.end();) {
            auto& transfer = it->second.transfer;
            if (!transfer || transfer->status().state == DownloadStatus::State::Running) {
                ++it;
                continue;
            }
            downloads.push_back(std::move(transfer));
            it = downloads_.erase(it);
        }
        for (auto it = offers_.begin(); it != offers_.end();) {
            auto& transfer = it->second.transfer;
            const std::optional<OfferStatus> status =
                transfer ? transfer->status() : std::optional<OfferStatus>();
            if (!status || (status->stage != OfferStatus::Stage::Sent &&
                            status->stage != OfferStatus::Stage::Failed)) {
                ++it;
                continue;
            }
            offers.push_back(std::move(transfer));
            it = offers_.erase(it);
        }
    }
    // Destroyed here, without our lock: see the destructor.
}

void PhotoCommands::askToOpen(const fs::path& file) {
    {
        std::lock_guard lock(mutex_);
        toOpen_.push_back(file);
    }
    openWake_.notify_all();
}

void PhotoCommands::openerThread() {
    std::unique_lock lock(mutex_);
    for (;;) {
        openWake_.wait(lock, [this] { return stopping_ || !toOpen_.empty(); });
        if (stopping_)
            return;
        const fs::path file = toOpen_.front();
        toOpen_.pop_front();
        lock.unlock();
        const std::string shown = displayText(file.string());
        // Asked here, not on the command loop's thread, which reads the answer.
        if (!console_.ask("open " + shown + " in the image viewer?")) {
            console_.print("not opened; the photo is at " + shown);
        } else if (runtime::openWithXdgOpen(file.string())) {
            console_.print("opening " + shown);
        } else {
            console_.print("no image viewer could be started; the photo is at " + shown);
        }
        lock.lock();
    }
}

}  // namespace app
