/*
 * Builds ContactView records from each contact's settings and resolves what the user typed to one
 * contact handle. viewContact reads the module first, then the room flag, uid, status and list
 * membership, and derives a name from them. findContact gathers views from every given module. It
 * handles the "#handle" form first, then runs three ever looser tests and stops at the first that
 * matches anything.
 */
#include "app/core/contact_directory.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "app/core/display_text.h"
#include "app/core/room_directory.h"
#include "host/contacts.h"
#include "host/settings.h"
#include "host/utils.h"
#include "runtime/store/contacts_admin.h"

namespace app {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Falls back from the nick to first and last name, then to the room title for rooms, then to the
// uid, and last to "#" followed by the handle.
std::string nameOf(MCONTACT contact, const std::string& module, bool room, const std::string& uid) {
    std::wstring nick = readSetting(contact, module, "Nick", L"");
    if (!nick.empty())
        return displayText(nick);
    std::wstring first = readSetting(contact, module, "FirstName", L"");
    std::wstring last = readSetting(contact, module, "LastName", L"");
    // The blank goes in only when both parts are present, so a lone first or last name carries no
    // stray space.
    std::wstring full = first;
    if (!first.empty() && !last.empty())
        full += L" ";
    full += last;
    if (!full.empty())
        return displayText(full);
    if (room) {
        std::string title = roomTitle(contact, module);
        if (!title.empty())
            return title;
    }
    if (!uid.empty())
        return displayText(uid);
    return "#" + std::to_string(contact);
}

std::string firstWord(const std::string& name) {
    // Without a space, find returns npos and substr keeps the whole name.
    return name.substr(0, name.find(' '));
}

std::string describeMatches(const std::vector<ContactView>& matches) {
    std::string text;
    for (const ContactView& m : matches) {
        if (!text.empty())
            text += ", ";
        text += m.name + " (#" + std::to_string(m.handle) + ")";
    }
    return text;
}

}  // namespace

ContactView viewContact(MCONTACT contact) {
    ContactView view;
    view.handle = contact;
    view.module = std::string(contactModule(contact));
    // A contact with no module keeps the defaults: offline, not a room, and an empty name.
    if (view.module.empty())
        return view;
    view.room = readSetting(contact, view.module, "ChatRoom", uint8_t{0}) != 0;
    view.uid = readSetting(contact, view.module, "UID", "");
    view.online = readSetting(contact, view.module, "Status", uint16_t{kStatusOffline}) ==
                  static_cast<uint16_t>(kStatusOnline);
    view.onList = isOnList(contact);
    view.name = nameOf(contact, view.module, view.room, view.uid);
    return view;
}

std::vector<ContactView> listContactViews(std::string_view module) {
    std::vector<ContactView> views;
    for (MCONTACT contact : runtime::listContacts(module))
        views.push_back(viewContact(contact));
    return views;
}

ContactLookup findContact(const std::vector<std::string>& modules, std::string_view reference) {
    if (reference.empty())
        return {0, "name a contact"};
    std::vector<ContactView> all;
    for (const std::string& module : modules) {
        for (ContactView& view : listContactViews(module))
            all.push_back(std::move(view));
    }
    // After the "#" there must be only digits, naming a contact in the gathered modules. A bare
    // "#", "#12x" or an unknown handle fails, and nothing falls back to name matching.
    if (reference.front() == '#') {
        MCONTACT handle = 0;
        auto digits = reference.substr(1);
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), handle);
        if (ec == std::errc() && ptr == digits.data() + digits.size()) {
            for (const ContactView& view : all) {
                if (view.handle == handle)
                    return {handle, {}};
            }
        }
        return {0, "no contact " + std::string(reference)};
    }
    std::string wanted = lower(reference);
    // Most exact first: user id, full name, then first name.
    const std::string exact(reference);
    using Test = bool (*)(const ContactView&, const std::string& exact, const std::string& lowered);
    // Captureless lambdas convert to plain function pointers, which lets the three tests sit in
    // one array in the order they are tried.
    const Test tests[] = {
        [](const ContactView& v, const std::string& e, const std::string&) {
            // An empty uid never matches. The uid comparison keeps letter case, while the name
            // tests ignore it.
            return !v.uid.empty() && v.uid == e;
        },
        [](const ContactView& v, const std::string&, const std::string& l) {
            return lower(v.name) == l;
        },
        [](const ContactView& v, const std::string&, const std::string& l) {
            return lower(firstWord(v.name)) == l;
        },
    };
    for (Test test : tests) {
        std::vector<ContactView> matches;
        for (const ContactView& view : all) {
            if (test(view, exact, wanted))
                matches.push_back(view);
        }
        // Zero matches fall through to the next, looser test. Several matches stop the search, so
        // two contacts both named "Ann Lee" are listed rather than guessed between.
        if (matches.size() == 1)
            return {matches.front().handle, {}};
        if (matches.size() > 1) {
            return {0, "\"" + std::string(reference) + "\" names several contacts: " +
                           describeMatches(matches) + "; use #<number>"};
        }
    }
    return {0, "no contact \"" + std::string(reference) + "\" (see 'contacts')"};
}

}  // namespace app
