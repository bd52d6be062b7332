#include "app/terminal/user_prompts.h"

#include "app/core/display_text.h"
#include "host/ui.h"
#include "runtime/store/profile.h"

namespace app {
namespace {

// The account whose box it is: its box has the account's name as caption.
std::string accountOfCaption(const std::wstring& caption) {
    if (caption.empty())
        return {};
    for (const runtime::AccountConfig& account : runtime::listAccounts()) {
        if (account.displayName == caption)
            return account.module;
    }
    return {};
}

// A question's line starts with the account's tag like every other line
// about it; another caption leads the line as it is.
std::string boxTitle(const std::string& module, const std::wstring& caption) {
    if (!module.empty())
        return "[" + module + "] ";
    return caption.empty() ? std::string() : displayText(caption) + ": ";
}

}  // namespace

UserPrompts::UserPrompts(Console& console, Questions& questions, CoreEvents& events) {
    previousResponder_ = runtime::setMessageBoxResponder(
        [&questions, &events](const runtime::MessageBoxRequest& box) {
            // A box's text names what the service sent (a verification
            // address, say): it may hold several lines, nothing else.
            std::string text = displayMessage(box.text);
            const std::string module = accountOfCaption(box.caption);
            if ((box.style & 0xf) == mb::kYesNo) {
                // Without a face to answer, the host's cautious answer.
                const bool cautious = runtime::defaultMessageBoxAnswer(box.style) == mb::kAnswerYes;
                return questions.ask(boxTitle(module, box.caption) + text, cautious)
                           ? mb::kAnswerYes
                           : mb::kAnswerNo;
            }
            events.publish(UserNotice{module, module.empty() ? displayText(box.caption) : "",
                                      std::move(text)});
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
