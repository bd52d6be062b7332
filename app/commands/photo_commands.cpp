/*
 * Carries out the photo commands: a reference such as "#12" must name a received file event before
 * it is downloaded, opened or linked, and a typed image path must name an existing regular file
 * before it is sent. photoNamed and imageFile print the reason themselves when they fail, so the
 * commands only return on 0 or nothing. The work itself is handed on: transfers run in Transfers
 * and opening goes through PhotoOpener, both held by reference and neither owned.
 */
#include "app/commands/photo_commands.h"

#include <system_error>

#include "app/commands/command_line.h"
#include "app/core/contact_directory.h"
#include "app/core/display_text.h"
#include "app/core/download_target.h"
#include "app/core/profile_folders.h"
#include "app/core/user_path.h"
#include "host/history.h"
#include "host/proto.h"
#include "runtime/store/history_admin.h"
#include "runtime/store/profile.h"

namespace app {
namespace {

namespace fs = std::filesystem;

std::string photoTag(MEVENT photo) {
    return "photo #" + std::to_string(photo);
}

}  // namespace

PhotoCommands::PhotoCommands(runtime::PluginLibrary& plugin, Console& console, Transfers& transfers,
                             PhotoOpener& opener)
    : plugin_(plugin), console_(console), transfers_(transfers), opener_(opener) {}

MEVENT PhotoCommands::photoNamed(const std::string& reference) {
    // Nine digits at most (999999999) keep stoul from throwing. Any other reference leaves photo
    // at 0, which reads as no photo.
    std::string digits = reference.starts_with("#") ? reference.substr(1) : reference;
    MEVENT photo = 0;
    bool valid = !digits.empty() && digits.size() <= 9 &&
                 digits.find_first_not_of("0123456789") == std::string::npos;
    if (valid)
        photo = static_cast<MEVENT>(std::stoul(digits));
    std::optional<StoredEvent> event = photo != 0 ? readEvent(photo) : std::nullopt;
    // Only file events qualify, so a number that names a text message is reported as no photo.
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
    const MEVENT photo = photoNamed(words[1]);
    if (photo == 0)
        return;
    // For "open", a copy saved earlier is opened without a new download. A recorded path that is
    // no longer a regular file falls through to a fresh download.
    if (openWhenSaved) {
        // Saved in this session (anywhere), or in the downloads by an earlier one.
        std::optional<fs::path> saved = transfers_.savedFile(photo);
        if (!saved)
            saved = transfers_.savedInDownloads(photo);
        const fs::path known = saved.value_or(fs::path());
        // The error_code overload makes a missing or unreadable path read as false instead of
        // throwing.
        std::error_code missing;
        if (!known.empty() && fs::is_regular_file(known, missing)) {
            opener_.ask(known);
            return;
        }
    }
    const std::optional<StoredEvent> event = readEvent(photo);
    // The name comes from the event's file name after safeFileName. It is empty when the event
    // carries no file details.
    const std::string name = safeFileName(event && event->file ? event->file->fileName : "");
    UserPath wanted;
    // A third word names a target only for "download"; "open" always saves into the downloads
    // folder.
    if (!openWhenSaved && words.size() > 2) {
        wanted = expandUserPath(words[2]);
        if (!wanted.error.empty()) {
            console_.error(displayText(wanted.error));
            return;
        }
    }
    // An empty wanted path means the downloads folder. claimNewFile takes a file name that is not
    // already taken, or fills error.
    const DownloadPlace place = downloadPlace(wanted.path, downloadsFolder(), name);
    std::string error = place.error;
    std::optional<fs::path> target;
    if (error.empty())
        target = claimNewFile(place.folder, place.name, error);
    if (!target) {
        console_.error(displayText(error));
        return;
    }
    // openWhenSaved is passed on so the transfer opens the photo once it is saved.
    transfers_.download(photo, *target, openWhenSaved);
}

void PhotoCommands::link(const Words& words) {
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
    std::vector<std::string> modules;
    // The contact is looked up across the modules of all accounts.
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
    // As above, the last account whose module matches is kept.
    for (PROTO_INTERFACE* a : plugin_.accounts()) {
        if (a->moduleName == contact.module)
            account = a;
    }
    if (!account) {
        console_.error("no account \"" + contact.module + "\"");
        return;
    }
    // The caption is the raw text after the first three words, so its spaces and quotes stay as
    // typed.
    transfers_.sendPhoto(*account, found.contact, *file, restAfterWords(line, 3).value_or(""));
}

std::optional<fs::path> PhotoCommands::imageFile(const std::string& typed) {
    const UserPath expanded = expandUserPath(typed);
    if (!expanded.error.empty()) {
        console_.error(displayText(expanded.error));
        return std::nullopt;
    }
    std::error_code error;
    const fs::path file = fs::absolute(expanded.path, error);
    // status is read only when absolute succeeded. Otherwise a default file_status reads as not
    // existing and is reported as "there is no file".
    const fs::file_status found = error ? fs::file_status() : fs::status(file, error);
    const std::string shown = displayText(expanded.path);
    // The order matters: empty path first, then folder, then missing, then anything not regular (a
    // device, for example).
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

}  // namespace app
