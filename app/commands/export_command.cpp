/*
 * Exports one conversation's history to a file. The words after the contact give an optional FILE
 * and "--json", in either order; "~" is expanded, then exportTarget settles the final file from
 * that path and a name built from the conversation's name and the format. An existing file is
 * replaced only after the user says yes, and an ExportRequest carrying a line formatter is handed
 * to exportConversation. Each step prints its error and stops the export.
 */
#include "app/commands/export_command.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "app/core/contact_directory.h"
#include "app/core/display_text.h"
#include "app/core/history_export.h"
#include "app/core/texts.h"
#include "app/core/user_path.h"
#include "app/terminal/history_lines.h"
#include "app/terminal/page_form.h"

namespace app {
namespace {

constexpr std::string_view kJsonOption = "--json";

struct ExportWords {
    std::string wanted;  // the FILE typed, "~" not expanded yet; empty when none
    ExportFormat format = ExportFormat::Text;
    std::string error;
};

// Reads from words[2], after "export <contact>". "--json" may stand anywhere and more than once;
// the first other non-empty word is the file; any further word, or an empty one typed as "", sets
// the error, and a later one overwrites it, so "export Ana a b" names b.
ExportWords readWords(const std::vector<std::string>& words) {
    ExportWords read;
    bool haveFile = false;
    for (std::size_t i = 2; i < words.size(); ++i) {
        if (words[i] == kJsonOption) {
            read.format = ExportFormat::JsonLines;
        } else if (!haveFile && !words[i].empty()) {
            read.wanted = words[i];
            haveFile = true;
        } else {
            // The hint tells how to name a file that reads as an option or is empty, e.g.
            // ./--json.
            read.error = "usage: export <contact|room> [FILE] [--json] (a file named \"" +
                         words[i] + "\" is typed as ./" + words[i] + ")";
        }
    }
    return read;
}

// Whether the export may go to `file`: yes when nothing is there, else the
// user's answer. Says why when not.
std::optional<bool> mayWrite(Console& console, const std::filesystem::path& file) {
    std::error_code failed;
    // symlink_status looks at a link itself, not its target, so an existing link also leads to the
    // question.
    const std::filesystem::file_status there = std::filesystem::symlink_status(file, failed);
    // false: nothing is there, so no replace is needed; true: the user agreed; nothing: stop, the
    // reason already printed.
    if (!std::filesystem::exists(there))
        return false;
    if (std::filesystem::is_directory(there)) {
        console.error(displayText(file.string()) +
                      " is a folder; name a file, or a folder to export into");
        return std::nullopt;
    }
    std::optional<bool> yes =
        askYesNo(console, displayText(file.string()) + " exists; replace it? [y/n]");
    // No answer at all is told apart from a "no", and reported as an error.
    if (!yes) {
        console.error("no answer: " + displayText(file.string()) +
                      " was left as it is; nothing exported");
        return std::nullopt;
    }
    if (!*yes) {
        console.print(displayText(file.string()) + " was left as it is; nothing exported");
        return std::nullopt;
    }
    return true;
}

}  // namespace

void exportHistory(Console& console, const std::vector<std::string>& modules,
                   const std::vector<std::string>& words) {
    ContactLookup found = findContact(modules, words[1]);
    if (!found.contact) {
        console.error(found.error);
        return;
    }
    ExportWords read = readWords(words);
    if (!read.error.empty()) {
        console.error(read.error);
        return;
    }
    UserPath wanted = expandUserPath(read.wanted);
    if (!wanted.error.empty()) {
        console.error(wanted.error);
        return;
    }
    const ContactView conversation = viewContact(found.contact);
    ExportTarget target = exportTarget(wanted.path, exportFileName(conversation.name, read.format));
    if (!target.error.empty()) {
        console.error(target.error);
        return;
    }
    std::optional<bool> replace = mayWrite(console, target.file);
    if (!replace)
        return;
    ExportRequest request;
    request.contact = found.contact;
    request.file = target.file;
    request.format = read.format;
    request.replace = *replace;
    // The file is read later, elsewhere: full dates, and no colour codes.
    const HistoryLines lines(conversation);
    // The formatter holds lines by reference, so it must not be kept past exportConversation's
    // return.
    request.textLine = [&lines](const StoredEvent& event) {
        return lines.line(event, localTime(event.record.timestamp), false);
    };
    ExportResult result = exportConversation(request);
    if (!result.error.empty()) {
        console.error("export of " + conversation.name + " failed: " + result.error);
        return;
    }
    // "1 event" in the singular, any other count in the plural, e.g. "0 events".
    console.print("exported " + std::to_string(result.events) +
                  (result.events == 1 ? " event" : " events") + " of " + conversation.name +
                  " to " + displayText(target.file.string()));
}

}  // namespace app
