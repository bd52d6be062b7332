#include "app/terminal/page_form.h"

#include <cctype>
#include <optional>
#include <string>

#include "app/core/display_text.h"
#include "app/core/page_form_model.h"
#include "host/utils.h"

namespace app {
namespace {

constexpr std::string_view kClearWord = ".clear";

// "n" or "no" in any letter case, blanks around it ignored (as isYes does).
bool isNo(std::string_view answer) {
    const auto first = answer.find_first_not_of(" \t\r");
    const auto last = answer.find_last_not_of(" \t\r");
    std::string lower;
    if (first != std::string_view::npos) {
        for (char c : answer.substr(first, last - first + 1))
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower == "n" || lower == "no";
}

std::string currentValue(const FormControl& box) {
    if (box.kind == FormControlKind::PasswordEdit)
        return box.valueSet ? "(set, hidden)" : "(empty)";
    return "\"" + displayText(box.value) + "\"";
}

// Asks for one field until it takes the answer; false when input ended.
bool askField(PageFormModel& form, const FormControl& box, const std::string& label,
              Console& console) {
    console.print("  " + label + " " + currentValue(box));
    for (;;) {
        std::string prompt = "  new value (empty line keeps it, .clear empties it): ";
        std::optional<std::string> answer;
        if (box.kind == FormControlKind::PasswordEdit) {
            if (!console.interactive())
                console.print(prompt);
            answer = console.readSecret(prompt);
        } else {
            console.print(prompt);
            answer = console.readLine();
        }
        if (!answer)
            return false;
        if (answer->empty())
            return true;
        std::wstring text = *answer == kClearWord ? std::wstring() : utf8ToWide(*answer);
        FieldInput result = form.setValue(box.id, text);
        if (result == FieldInput::Accepted)
            return true;
        console.error(refusalReason(result));
    }
}

}  // namespace

FormOutcome runPageForm(CDlgBase& page, Console& console, std::string_view title) {
    std::optional<PageFormModel> form = PageFormModel::open(page);
    if (!form)
        return FormOutcome::NoWindow;
    console.print("--- " + displayText(title) + " ---");

    // A label is the static text right before an edit field; other static
    // texts are shown as they are. The pending label points into the model.
    const std::string* label = nullptr;
    auto flushLabel = [&] {
        if (label)
            console.print("  " + *label);
        label = nullptr;
    };
    for (const FormControl& control : form->controls()) {
        switch (control.kind) {
            case FormControlKind::GroupBox:
                flushLabel();
                console.print("[" + control.text + "]");
                break;
            case FormControlKind::Label:
                flushLabel();
                label = &control.text;
                break;
            case FormControlKind::Edit:
            case FormControlKind::PasswordEdit: {
                std::string name = label ? *label : "Field " + std::to_string(control.id) + ":";
                label = nullptr;
                if (control.readOnly) {
                    console.print("  " + name + " (not editable)");
                    break;
                }
                if (!askField(*form, control, name, console))
                    return console.cancelled() ? FormOutcome::Cancelled : FormOutcome::InputEnded;
                break;
            }
        }
    }
    flushLabel();

    std::optional<bool> confirm = askYesNo(console, "Apply these settings? [y/n]");
    if (!confirm)
        return console.cancelled() ? FormOutcome::Cancelled : FormOutcome::InputEnded;
    if (!*confirm) {
        form->cancel();
        return FormOutcome::Discarded;
    }
    return form->apply() == FormApply::Applied ? FormOutcome::Applied : FormOutcome::Refused;
}

std::optional<bool> askYesNo(Console& console, std::string_view question) {
    console.print(question);
    // A stray line (a command typed too early, a typo) must not throw the
    // answers given so far away, nor count as either answer.
    while (std::optional<std::string> answer = console.readLine()) {
        if (isYes(*answer))
            return true;
        if (isNo(*answer))
            return false;
        console.print("please answer y or n: " + std::string(question));
    }
    return std::nullopt;
}

}  // namespace app
