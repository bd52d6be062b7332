#include "app/terminal/user_prompts.h"

#include "app/core/display_text.h"
#include "host/ui.h"
#include "runtime/store/profile.h"

namespace app {
namespace {

// An account's box has its name as caption: its line starts with the
// account's tag like every other line about it. Another caption leads the
// line as it is.
std::string boxTitle(const std::wstring& caption) {
    if (caption.empty())
        return {};
    for (const runtime::AccountConfig& account : runtime::listAccounts()) {
        if (account.displayName == caption)
            return "[" + account.module + "] ";
    }
    return displayText(caption) + ": ";
}

}  // namespace

UserPrompts::UserPrompts(Console& console, Questions& questions) {
    previousResponder_ = runtime::setMessageBoxResponder(
        [&console, &questions](const runtime::MessageBoxRequest& box) {
            // A box's text names what the service sent (a verification
            // address, say): it may hold several lines, nothing else.
            std::string text = displayMessage(box.text);
            std::string shown = boxTitle(box.caption) + text;
            if ((box.style & 0xf) == mb::kYesNo) {
                // Without a face to answer, the host's cautious answer.
                const bool cautious = runtime::defaultMessageBoxAnswer(box.style) == mb::kAnswerYes;
                return questions.ask(shown, cautious) ? mb::kAnswerYes : mb::kAnswerNo;
            }
            console.print(shown);
            return mb::kAnswerOk;
        });
    previousOpener_ = runtime::setBrowserOpener([&console](const std::string& address) {
        const std::string shown = displayText(address);
        console.print("opening " + shown + " in the browser");
        if (runtime::openWithXdgOpen(address))
            return true;
        console.print("no browser could be started; open this address yourself: " + shown);
        return false;
    });
}

UserPrompts::~UserPrompts() {
    runtime::setMessageBoxResponder(std::move(previousResponder_));
    runtime::setBrowserOpener(std::move(previousOpener_));
}

}  // namespace app
