#include "app/user_prompts.h"

#include "app/display_text.h"
#include "host/ui.h"

namespace app {

UserPrompts::UserPrompts(Console& console) {
    previousResponder_ =
        runtime::setMessageBoxResponder([&console](const runtime::MessageBoxRequest& box) {
            // A box's text names what the service sent (a verification
            // address, say): it may hold several lines, nothing else.
            std::string text = displayMessage(box.text);
            std::string caption = displayText(box.caption);
            std::string shown = caption.empty() ? text : caption + ": " + text;
            if ((box.style & 0xf) == mb::kYesNo) {
                return console.ask(shown) ? mb::kAnswerYes : mb::kAnswerNo;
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
