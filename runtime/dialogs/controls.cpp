// Control objects: the base's registration with its dialog, and the edit
// control's text, change mark, input rules and loading/saving through links.
#include <charconv>
#include <string>

#include "host/dialogs.h"
#include "host/utils.h"

// The control adds itself to its dialog's list through attach. With a null dialog it joins no
// list, and the destructor then skips detach as well.
CCtrlBase::CCtrlBase(CDlgBase* dialog, int controlId) : dialog_(dialog), controlId_(controlId) {
    if (dialog_)
        dialog_->attach(this);
}

// Taking the control out of the dialog's list keeps CDlgBase from calling OnLoad or OnSave on a
// control that no longer exists.
CCtrlBase::~CCtrlBase() {
    if (dialog_)
        dialog_->detach(this);
}

namespace {

// Empty text passes, so an empty entry meets the digits-only rule. Only ASCII 0 to 9 count, so
// "-5" fails.
bool allDigits(std::wstring_view text) {
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return false;
    }
    return true;
}

// A decimal 32-bit number, optionally negative; nothing else.
std::optional<int32_t> parseNumber(std::wstring_view text) {
    std::string narrow = wideToUtf8(text);
    int32_t value = 0;
    const char* end = narrow.data() + narrow.size();
    // from_chars takes a leading minus but no plus sign or spaces. The pointer check rejects
    // trailing text ("12a"), and a value outside int32 ("2147483648") fails through ec.
    auto [ptr, ec] = std::from_chars(narrow.data(), end, value);
    if (narrow.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

}  // namespace

// The checks run in order: window, then digits, then number link. A rejected text leaves text_ and
// changed_ unchanged. An accepted one sets the mark that lets OnSave write it back.
EditInput CCtrlEdit::SetUserText(std::wstring_view text) {
    if (!HasWindow())
        return EditInput::NoWindow;
    if (IsDigitsOnly() && !allDigits(text))
        return EditInput::NotDigits;
    if (GetLink() && GetLink()->isNumber() && !parseNumber(text))
        return EditInput::NotANumber;
    text_ = text;
    changed_ = true;
    return EditInput::Accepted;
}

uint32_t CCtrlEdit::GetStyle() const {
    return GetEntry() ? GetEntry()->style : 0;
}

// The mark is cleared even when there is no link, so text loaded here is not written back unless
// it is edited again. A text link that reads nothing gives empty text.
void CCtrlEdit::OnLoad() {
    changed_ = false;
    CDataLink* link = GetLink();
    if (!link)
        return;
    if (link->isNumber()) {
        text_ = std::to_wstring(link->readAsNumber());
    } else {
        text_ = link->readAsText().value_or(std::wstring());
    }
}

void CCtrlEdit::OnSave() {
    CDataLink* link = GetLink();
    // An unchanged control writes nothing, so the stored value, and its default when none is
    // stored, is left as it is.
    if (!link || !changed_)
        return;
    if (link->isNumber()) {
        // SetUserText let only numbers in.
        if (auto value = parseNumber(text_))
            link->writeAsNumber(*value);
    } else {
        link->writeAsText(text_);
    }
}
