// The host's settings functions (host/settings.h) over the open profile.
#include <string>

#include "host/settings.h"
#include "host/utils.h"
#include "runtime/store/contact_notifier.h"
#include "runtime/store/profile_state.h"

using runtime::ContactChange;
using runtime::store::SettingKind;
using runtime::store::SettingValue;
using runtime::store::WhenClosed;
using runtime::store::withProfile;

namespace {

uint32_t readNumber(MCONTACT contact, std::string_view module, std::string_view key,
                    SettingKind kind, uint32_t def) {
    return withProfile("readSetting", def, [&](auto& profile) {
        // A setting stored under another kind counts as absent. A value stored as Byte and read as
        // Word yields def, and so does a missing setting.
        return profile.settings.readNumber(contact, module, key, kind).value_or(def);
    });
}

std::optional<std::string> readText(MCONTACT contact, std::string_view module,
                                    std::string_view key) {
    return withProfile("readSetting", std::optional<std::string>{}, [&](auto& profile) {
        return profile.settings.readText(contact, module, key);
    });
}

// The change a subscriber hears of when key of the contact's own module took
// another value; nothing for other writes.
std::optional<ContactChange> noticeOf(runtime::store::OpenProfile& profile, MCONTACT contact,
                                      std::string_view module, std::string_view key) {
    // Contact 0 and settings of any module other than the contact's own give no notice.
    if (contact == 0 || profile.contacts.module(contact) != module)
        return std::nullopt;
    return runtime::store::changeOfKey(key);
}

void write(MCONTACT contact, std::string_view module, std::string_view key,
           const SettingValue& value) {
    using Outcome = runtime::store::SettingsStore::WriteOutcome;
    // The change is only computed inside the callback. notifyContactChange runs after withProfile
    // has returned.
    auto change = withProfile(
        "writeSetting", std::optional<ContactChange>{},
        [&](auto& profile) -> std::optional<ContactChange> {
            switch (profile.settings.write(contact, module, key, value)) {
                case Outcome::Written:
                    return noticeOf(profile, contact, module, key);
                case Outcome::Unchanged:
                    return std::nullopt;
                // Falls out of the switch to the log below, and no notice is sent.
                case Outcome::NoContact:
                    break;
            }
            runtime::store::logFailure("writeSetting",
                                       std::string(module) + "/" + std::string(key) + ": contact " +
                                           std::to_string(contact) + " does not exist");
            return std::nullopt;
        },
        WhenClosed::Log);
    if (change)
        runtime::store::notifyContactChange(contact, module, *change);
}

// The text stays empty. sameValue also compares text, so an unchanged number is detected as
// Unchanged.
SettingValue number(SettingKind kind, uint32_t value) {
    return {kind, value, {}};
}

}  // namespace

uint8_t readSetting(MCONTACT contact, std::string_view module, std::string_view key, uint8_t def) {
    // A Byte setting only ever holds values written through the uint8_t overload, so the narrowing
    // keeps the value.
    return static_cast<uint8_t>(readNumber(contact, module, key, SettingKind::Byte, def));
}

uint16_t readSetting(MCONTACT contact, std::string_view module, std::string_view key,
                     uint16_t def) {
    return static_cast<uint16_t>(readNumber(contact, module, key, SettingKind::Word, def));
}

// int32 and uint32 share Dword. Writing -1 stores 4294967295, and reading it back as int32_t gives
// -1 again.
int32_t readSetting(MCONTACT contact, std::string_view module, std::string_view key, int32_t def) {
    return static_cast<int32_t>(
        readNumber(contact, module, key, SettingKind::Dword, static_cast<uint32_t>(def)));
}

uint32_t readSetting(MCONTACT contact, std::string_view module, std::string_view key,
                     uint32_t def) {
    return readNumber(contact, module, key, SettingKind::Dword, def);
}

std::string readSetting(MCONTACT contact, std::string_view module, std::string_view key,
                        std::string_view def) {
    auto text = readText(contact, module, key);
    // readText accepts both text kinds, so a value written through a wide overload can be read
    // here as UTF-8.
    return text ? std::move(*text) : std::string(def);
}

std::string readSetting(MCONTACT contact, std::string_view module, std::string_view key,
                        const char* def) {
    // A null default behaves as an empty one.
    return readSetting(contact, module, key, std::string_view(def != nullptr ? def : ""));
}

std::wstring readSetting(MCONTACT contact, std::string_view module, std::string_view key,
                         std::wstring_view def) {
    auto text = readText(contact, module, key);
    // The stored UTF-8 is converted back to wide whichever text kind it was written as.
    return text ? utf8ToWide(*text) : std::wstring(def);
}

std::wstring readSetting(MCONTACT contact, std::string_view module, std::string_view key,
                         const wchar_t* def) {
    return readSetting(contact, module, key, std::wstring_view(def != nullptr ? def : L""));
}

void writeSetting(MCONTACT contact, std::string_view module, std::string_view key, uint8_t value) {
    write(contact, module, key, number(SettingKind::Byte, value));
}

void writeSetting(MCONTACT contact, std::string_view module, std::string_view key, uint16_t value) {
    write(contact, module, key, number(SettingKind::Word, value));
}

void writeSetting(MCONTACT contact, std::string_view module, std::string_view key, int32_t value) {
    write(contact, module, key, number(SettingKind::Dword, static_cast<uint32_t>(value)));
}

void writeSetting(MCONTACT contact, std::string_view module, std::string_view key, uint32_t value) {
    write(contact, module, key, number(SettingKind::Dword, value));
}

void writeSetting(MCONTACT contact, std::string_view module, std::string_view key,
                  std::string_view value) {
    // Utf8 and Wide both store UTF-8 and differ only in kind. Rewriting a value with the same text
    // through the other overload is therefore a change, not Unchanged.
    write(contact, module, key, SettingValue{SettingKind::Utf8, 0, std::string(value)});
}

void writeSetting(MCONTACT contact, std::string_view module, std::string_view key,
                  const char* value) {
    // A null value writes an empty string; it does not delete the setting.
    writeSetting(contact, module, key, std::string_view(value != nullptr ? value : ""));
}

void writeSetting(MCONTACT contact, std::string_view module, std::string_view key,
                  std::wstring_view value) {
    write(contact, module, key, SettingValue{SettingKind::Wide, 0, wideToUtf8(value)});
}

void writeSetting(MCONTACT contact, std::string_view module, std::string_view key,
                  const wchar_t* value) {
    writeSetting(contact, module, key, std::wstring_view(value != nullptr ? value : L""));
}

bool hasSetting(MCONTACT contact, std::string_view module, std::string_view key) {
    // True for a setting of any kind, whatever a later typed read would return.
    return withProfile("hasSetting", false,
                       [&](auto& profile) { return profile.settings.has(contact, module, key); });
}

bool deleteSetting(MCONTACT contact, std::string_view module, std::string_view key) {
    // The lambda must return bool, so the notice travels out through this captured variable.
    std::optional<ContactChange> change;
    const bool deleted = withProfile(
        "deleteSetting", false,
        [&](auto& profile) {
            if (!profile.settings.remove(contact, module, key))
                return false;
            change = noticeOf(profile, contact, module, key);
            return true;
        },
        WhenClosed::Log);
    // Notifies only when a row was deleted and the setting is the contact's own module key.
    if (deleted && change)
        runtime::store::notifyContactChange(contact, module, *change);
    return deleted;
}
