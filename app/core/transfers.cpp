/*
 * Keeps each photo download and photo send under an id from one counter, in maps guarded by one
 * mutex, and turns the runtime's status callbacks into TransferProgress events. Each record is
 * created before its runtime transfer starts, so an early callback finds it. onDownload and
 * onOffer read what they need under the lock and publish outside it. Ended transfers are released
 * by reapFinished at the next download or send, or by the destructor, never while the lock is
 * held. Completed downloads wait in unnoted_ until noteSavedPhotos writes them from outside any
 * listener.
 */
#include "app/core/transfers.h"

#include <system_error>
#include <utility>
#include <vector>

#include "app/core/contact_directory.h"
#include "app/core/display_text.h"
#include "app/core/download_target.h"
#include "app/core/held_message_boxes.h"
#include "app/core/photo_send_failure.h"
#include "app/core/profile_folders.h"
#include "app/core/saved_photos.h"
#include "app/core/send_outcomes.h"
#include "app/core/texts.h"
#include "host/history.h"
#include "host/proto.h"
#include "host/utils.h"
#include "runtime/store/history_admin.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using runtime::DownloadStatus;
using runtime::OfferStatus;

// "[Q1] photo #12": how the lines of a download start, like every line
// about an account.
std::string accountPhotoLabel(MEVENT photo) {
    // The module prefix appears only when the event can be read and names a module; otherwise the
    // label starts at "photo #".
    const std::optional<StoredEvent> event = readEvent(photo);
    return (event && !event->module.empty() ? "[" + event->module + "] " : std::string()) +
           "photo #" + std::to_string(photo);
}

// Removes the file we claimed for a download that never filled it.
void removeIfEmpty(const fs::path& file) {
    std::error_code ignored;
    // Only an empty regular file is removed, so a partly written one stays; failures land in
    // ignored and nothing throws.
    if (fs::is_regular_file(file, ignored) && fs::file_size(file, ignored) == 0)
        fs::remove(file, ignored);
}

// Why an account took no photo at once: what its boxes said, else the state
// it is in.
std::string refusalText(PROTO_INTERFACE& account, const std::vector<std::wstring>& boxes) {
    std::string text;
    // The box texts are joined with single spaces and take precedence over the status-based
    // wording below.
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

bool ended(const OfferStatus& status) {
    return status.stage == OfferStatus::Stage::Sent || status.stage == OfferStatus::Stage::Failed;
}

}  // namespace

Transfers::Transfers(CoreEvents& events) : events_(events) {}

// The records are moved out under the lock and destroyed outside it. The downloads go first, then
// what completed gets noted, then the offers. Any status callback that still runs finds no record
// and publishes nothing.
Transfers::~Transfers() {
    std::map<int, Download> downloads;
    std::map<int, Offer> offers;
    {
        std::lock_guard lock(mutex_);
        downloads.swap(downloads_);
        offers.swap(offers_);
    }
    // Destroyed without our lock held: a listener call in progress may wait for it.
    downloads.clear();
    noteSavedPhotos();
    offers.clear();
}

void Transfers::download(MEVENT photo, const fs::path& target, bool openWhenSaved) {
    reapFinished();
    TransferProgress started;
    started.kind = TransferProgress::Kind::Download;
    started.stage = TransferProgress::Stage::Started;
    started.photo = photo;
    started.file = target;
    started.openWhenSaved = openWhenSaved;
    started.label = accountPhotoLabel(photo);
    {
        std::lock_guard lock(mutex_);
        // The record exists before the FileDownload is built, so a callback during its
        // construction finds it. Until transfer is attached, downloading, busy and reapFinished
        // all treat the record as running.
        started.id = nextId_++;
        Download& record = downloads_[started.id];
        record.photo = photo;
        record.label = started.label;
        record.target = target;
        record.openWhenSaved = openWhenSaved;
    }
    events_.publish(started);
    const int id = started.id;
    auto transfer = std::make_unique<runtime::FileDownload>(
        photo, target, [this, id](const DownloadStatus& status) { onDownload(id, status); });
    std::lock_guard lock(mutex_);
    // The entry is still present here, because reapFinished skips records that have no transfer
    // attached.
    downloads_[id].transfer = std::move(transfer);
}

bool Transfers::downloading(MEVENT photo) {
    std::lock_guard lock(mutex_);
    for (const auto& [id, record] : downloads_) {
        if (record.photo == photo &&
            (!record.transfer || record.transfer->status().state == DownloadStatus::State::Running))
            return true;
    }
    return false;
}

std::optional<fs::path> Transfers::savedFile(MEVENT photo) {
    std::lock_guard lock(mutex_);
    if (auto it = saved_.find(photo); it != saved_.end())
        return it->second;
    return std::nullopt;
}

std::optional<fs::path> Transfers::savedInDownloads(MEVENT photo) {
    noteSavedPhotos();
    if (std::optional<fs::path> found = savedPhotoInDownloads(photo))
        return found;
    // Saved in this session without its note (the note could not be written).
    const std::optional<fs::path> known = savedFile(photo);
    // Falls back to the file saved in this session, checked against the downloads folder.
    return known ? fileInsideFolder(*known, downloadsFolder()) : std::nullopt;
}

std::string Transfers::saveIntoDownloads(MEVENT photo) {
    // Returns empty both when a download starts and when none is needed, so the result does not
    // tell these cases apart.
    if (savedInDownloads(photo) || downloading(photo))
        return {};
    const std::optional<StoredEvent> event = readEvent(photo);
    const std::string name = safeFileName(event && event->file ? event->file->fileName : "");
    const DownloadPlace place = downloadPlace("", downloadsFolder(), name);
    std::string error = place.error;
    std::optional<fs::path> target;
    // claimNewFile runs only when downloadPlace reported no error, and it fills error itself when
    // it cannot claim a file.
    if (error.empty())
        target = claimNewFile(place.folder, place.name, error);
    if (!target)
        return error;
    download(photo, *target, false);
    return {};
}

void Transfers::onDownload(int id, const DownloadStatus& status) {
    TransferProgress progress;
    progress.id = id;
    progress.kind = TransferProgress::Kind::Download;
    progress.bytes = status.bytes;
    progress.expected = status.expected;
    {
        std::lock_guard lock(mutex_);
        auto it = downloads_.find(id);
        // A callback for an id already reaped, or swapped out by the destructor, publishes
        // nothing.
        if (it == downloads_.end())
            return;
        const Download& record = it->second;
        progress.label = record.label;
        progress.photo = record.photo;
        progress.file = record.target;
        progress.openWhenSaved = record.openWhenSaved;
        switch (status.state) {
            case DownloadStatus::State::Running:
                progress.stage = TransferProgress::Stage::Running;
                break;
            case DownloadStatus::State::Completed:
                progress.stage = TransferProgress::Stage::Done;
                // Recorded here but written only later by noteSavedPhotos, because this runs
                // inside the download's listener.
                saved_[record.photo] = record.target;
                unnoted_.emplace_back(record.photo, record.target);
                break;
            case DownloadStatus::State::Failed:
                progress.stage = TransferProgress::Stage::Failed;
                progress.cancelled = status.cancelled;
                progress.reason = displayText(status.error);
                removeIfEmpty(record.target);
                break;
        }
    }
    events_.publish(progress);
}

int Transfers::sendPhoto(PROTO_INTERFACE& account, MCONTACT contactHandle, const fs::path& file,
                         const std::string& caption, int outboxNumber) {
    reapFinished();
    const ContactView contact = viewContact(contactHandle);
    OfferFacts offer;
    offer.module = contact.module;
    offer.contact = contactHandle;
    offer.fileName = file.filename().string();
    std::error_code unknown;
    // fileBytes stays empty when the size cannot be read; the offer goes ahead anyway.
    if (const auto bytes = fs::file_size(file, unknown); !unknown)
        offer.fileBytes = bytes;
    offer.caption = caption;
    offer.path = file.string();
    offer.outboxNumber = outboxNumber;
    offer.label =
        "[" + contact.module + "] photo " + displayText(offer.fileName) + " to " + contact.name;
    int id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        // The facts are stored before the FileOffer starts, so onOffer can find them from its
        // first callback.
        offers_[id].facts = offer;
    }
    // refusals exists across the offer's construction; its texts feed refusalText when the account
    // returns no handle.
    HeldMessageBoxes refusals;
    auto transfer = std::make_unique<runtime::FileOffer>(
        account, contactHandle, utf8ToWide(caption),
        std::vector<std::wstring>{utf8ToWide(file.string())},
        [this, id](const OfferStatus& status) { onOffer(id, status); });
    // A handle of 0 means the account took nothing at once. With any other handle, the transfer is
    // kept until reapFinished sees it ended.
    if (transfer->handle() != 0) {
        std::lock_guard lock(mutex_);
        offers_[id].transfer = std::move(transfer);
        return id;
    }
    {
        std::lock_guard lock(mutex_);
        // The id is used up all the same: the refusal event below carries it, and it is returned.
        offers_.erase(id);
    }
    // Refused at once while online: the account has said why (not an
    // image); sending it again cannot help. Offline: it waits in the outbox.
    const bool offline = account.currentStatus.load() != kStatusOnline;
    TransferProgress refused;
    refused.id = id;
    refused.kind = TransferProgress::Kind::Offer;
    refused.stage = TransferProgress::Stage::Failed;
    refused.label = offer.label;
    refused.file = file;
    refused.reason =
        offline ? std::string("the account is offline") : refusalText(account, refusals.texts());
    // A retried outbox entry always goes back through keptInOutbox, online or not; a new photo
    // refused while online is only reported.
    if (offline || outboxNumber != 0)
        refused.note = keptInOutbox(offer, refused.reason);
    events_.publish(refused);
    return id;
}

std::string Transfers::keptInOutbox(const OfferFacts& offer, const std::string& reason,
                                    bool mayHaveIt) {
    // outcomes_ is read once into a local, so the check and the calls use the same pointer.
    SendOutcomes* outcomes = outcomes_;
    if (!outcomes)
        return {};
    // A retried photo updates its own outbox entry; a new one is kept as a new failed photo with
    // its path and caption.
    if (offer.outboxNumber != 0)
        return outcomes->outboxFailed(offer.outboxNumber, reason, mayHaveIt);
    return outcomes->keepFailedPhoto(offer.module, offer.contact, offer.path, offer.caption, reason,
                                     mayHaveIt);
}

bool Transfers::busy() {
    std::lock_guard lock(mutex_);
    for (const auto& [id, record] : downloads_) {
        if (!record.transfer || record.transfer->status().state == DownloadStatus::State::Running)
            return true;
    }
    for (const auto& [id, record] : offers_) {
        const std::optional<OfferStatus> status =
            record.transfer ? record.transfer->status() : std::optional<OfferStatus>();
        // An offer with no transfer attached or no status yet counts as running, as does any stage
        // before Sent or Failed.
        if (!status || !ended(*status))
            return true;
    }
    return false;
}

void Transfers::onOffer(int id, const OfferStatus& status) {
    OfferFacts copy;
    {
        std::lock_guard lock(mutex_);
        auto it = offers_.find(id);
        if (it == offers_.end())
            return;
        // Only the facts are copied under the lock; the history, the outbox and publish run
        // without it.
        copy = it->second.facts;
    }
    TransferProgress progress;
    progress.id = id;
    progress.kind = TransferProgress::Kind::Offer;
    progress.label = copy.label;
    progress.file = copy.path;
    switch (status.stage) {
        case OfferStatus::Stage::Started:
            progress.stage = TransferProgress::Stage::Started;
            break;
        case OfferStatus::Stage::Uploaded:
            progress.stage = TransferProgress::Stage::Uploaded;
            break;
        case OfferStatus::Stage::Sent: {
            // The service lists it as ours later; that echo is not stored again.
            FileRecord file;
            file.fileName = copy.fileName;
            file.description = copy.caption;
            progress.stage = TransferProgress::Stage::Done;
            // The sent photo is added to the history with the current time, and the returned event
            // becomes progress.photo.
            progress.photo = runtime::addSentFileEvent(copy.contact, nowSeconds(), file);
            SendOutcomes* outcomes = outcomes_;
            // Only a retried entry is marked as sent in the outbox; a new photo that went through
            // gets no note.
            if (outcomes && copy.outboxNumber)
                progress.note = outcomes->outboxSent(copy.outboxNumber);
            break;
        }
        case OfferStatus::Stage::Failed: {
            const SentFile sent{copy.fileName, copy.fileBytes};
            progress.stage = TransferProgress::Stage::Failed;
            progress.reason = displayText(photoSendFailure(status.reasons, sent));
            // The outbox keeps what sending again may cure, not a file the
            // service will never take.
            if (copy.outboxNumber != 0 || photoRetryMayHelp(status.reasons, sent))
                progress.note =
                    keptInOutbox(copy, progress.reason, photoMayHaveArrived(status.reasons));
            break;
        }
    }
    events_.publish(progress);
}

void Transfers::reapFinished() {
    std::vector<std::unique_ptr<runtime::FileDownload>> downloads;
    std::vector<std::unique_ptr<runtime::FileOffer>> offers;
    {
        std::lock_guard lock(mutex_);
        for (auto it = downloads_.begin(); it != downloads_.end();) {
            auto& transfer = it->second.transfer;
            // Downloads that are still running or not yet attached stay; completed and failed ones
            // are moved out and erased.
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
            if (!status || !ended(*status)) {
                ++it;
                continue;
            }
            offers.push_back(std::move(transfer));
            it = offers_.erase(it);
        }
    }
    // Destroyed here, without our lock: see the destructor.
    noteSavedPhotos();
}

void Transfers::noteSavedPhotos() {
    std::vector<std::pair<MEVENT, fs::path>> saved;
    {
        std::lock_guard lock(mutex_);
        // Swapping empties unnoted_ under the lock, so each saved photo is noted once and the
        // writes happen without the lock.
        saved.swap(unnoted_);
    }
    for (const auto& [photo, file] : saved)
        noteSavedPhoto(photo, file);
}

}  // namespace app
