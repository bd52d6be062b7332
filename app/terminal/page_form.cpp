#include "app/terminal/page_form.h"

#include <cctype>
#include <optional>
#include <string>

#include "app/core/display_text.h"
#include "host/plugin.h"
#include "host/ui.h"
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

// A page's texts come from the plug-in and its translations, its values from
// the profile: all are printed clean.
std::string shown(const CDlgBase& page, const std::wstring& text) {
    if (!page.GetPlugin())
        return displayText(text);
    return displayText(translateText(*page.GetPlugin(), text));
}

std::string currentValue(const CCtrlEdit& edit) {
    if (edit.IsPassword())
        return edit.GetText().empty() ? "(empty)" : "(set, hidden)";
    return "\"" + displayText(edit.GetText()) + "\"";
}

std::string refusal(EditInput result) {
    switch (result) {
        case EditInput::NotDigits:
            return "this field takes digits only";
        case EditInput::NotANumber:
            return "this field takes a whole number (up to 2147483647)";
        case EditInput::NoWindow:
            return "this field is not on the page";
        case EditInput::Accepted:
            break;
    }
    return {};
}

// Asks for one field until it takes the answer; false when input ended.
bool askField(CCtrlEdit& edit, const std::string& label, Console& console) {
    console.print("  " + label + " " + currentValue(edit));
    for (;;) {
        std::string prompt = "  new value (empty line keeps it, .clear empties it): ";
        std::optional<std::string> answer;
        if (edit.IsPassword()) {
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
        EditInput result = edit.SetUserText(text);
        if (result == EditInput::Accepted)
            return true;
        console.error(refusal(result));
    }
}

}  // namespace

FormOutcome runPageForm(CDlgBase& page, Console& console, std::string_view title) {
    const DialogTemplate* layout = page.GetTemplate();
    if (!layout)
        return FormOutcome::NoWindow;
    console.print("--- " + displayText(title) + " ---");

    // A label is the static text right before an edit field; other static
    // texts are shown as they are.
    std::optional<std::string> label;
    auto flushLabel = [&] {
        if (label)
            console.print("  " + *label);
        label.reset();
    };
    for (const DialogControl& control : layout->controls) {
        switch (control.kind) {
            case DialogControlKind::GroupBox:
                flushLabel();
                console.print("[" + shown(page, control.text) + "]");
                break;
            case DialogControlKind::Static:
                flushLabel();
                label = shown(page, control.text);
                break;
            case DialogControlKind::Edit: {
                auto* edit = dynamic_cast<CCtrlEdit*>(page.FindControl(control.id));
                std::string name = label.value_or("Field " + std::to_string(control.id) + ":");
                label.reset();
                if (!edit) {
                    console.print("  " + name + " (not editable)");
                    break;
                }
                if (!askField(*edit, name, console))
                    return console.cancelled() ? FormOutcome::Cancelled : FormOutcome::InputEnded;
                break;
            }
        }
    }
    flushLabel();

    std::optional<bool> confirm = askYesNo(console, "Apply these settings? [y/n]");
    if (!confirm)
        return console.cancelled() ? FormOutcome::Cancelled : FormOutcome::InputEnded;
    if (!*confirm)
        return FormOutcome::Discarded;
    return page.Apply() ? FormOutcome::Applied : FormOutcome::Refused;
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
