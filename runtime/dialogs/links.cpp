// Data links: the base's neutral behaviour and links to settings by name.
#include <utility>

#include "host/dialogs.h"
#include "host/settings.h"
#include "host/utils.h"

CDataLink::~CDataLink() = default;

// The base class reads 0 or nullopt and writes nothing. A link type that overrides only some of
// these stays inert for the rest.
int32_t CDataLink::readAsNumber() {
    return 0;
}
void CDataLink::writeAsNumber(int32_t) {}
std::optional<std::wstring> CDataLink::readAsText() {
    return std::nullopt;
}
void CDataLink::writeAsText(std::wstring_view) {}

CSettingLink::CSettingLink(std::string_view module, std::string_view key, uint8_t dataType,
                           std::wstring defaultText, int32_t defaultNumber)
    : CDataLink(dataType),
      module_(module),
      key_(key),
      defaultText_(std::move(defaultText)),
      defaultNumber_(defaultNumber) {}

int32_t CSettingLink::readAsNumber() {
    if (!isNumber())
        return 0;
    // The setting is read with 0 as its first argument. defaultNumber_ is returned when nothing is
    // stored. A link that is not of number type reads 0 without a lookup.
    return readSetting(0, module_, key_, defaultNumber_);
}

void CSettingLink::writeAsNumber(int32_t value) {
    if (isNumber())
        writeSetting(0, module_, key_, value);
}

std::optional<std::wstring> CSettingLink::readAsText() {
    switch (dataType()) {
        case kLinkWideText:
            // Wide-text settings are read as stored, with defaultText_ as the fallback.
            return readSetting(0, module_, key_, std::wstring_view(defaultText_));
        case kLinkText:
            // Plain-text settings are kept as UTF-8, so the default is converted to UTF-8 for the
            // lookup and the result is converted back to wide text.
            return utf8ToWide(
                readSetting(0, module_, key_, std::string_view(wideToUtf8(defaultText_))));
        default:
            // Any other type reads nullopt, which CCtrlEdit::OnLoad turns into empty text.
            return std::nullopt;
    }
}

void CSettingLink::writeAsText(std::wstring_view value) {
    switch (dataType()) {
        case kLinkWideText:
            writeSetting(0, module_, key_, value);
            break;
        case kLinkText:
            writeSetting(0, module_, key_, std::string_view(wideToUtf8(value)));
            break;
        // A number-type link writes nothing through this method.
        default:
            break;
    }
}
