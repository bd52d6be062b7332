#include "app/user_prompts.h"

#include "host/ui.h"
#include "host/utils.h"

namespace app {

UserPrompts::UserPrompts(Console& console) {
    previousResponder_ =
        runtime::setMessageBoxResponder([&console](const runtime::MessageBoxRequest& box) {
            std::string text = wideToUtf8(box.text);
            std::string caption = wideToUtf8(box.caption);
            std::string shown = caption.empty() ? text : caption + ": " + text;
            if ((box.style & 0xf) == mb::kYesNo) {
                return console.ask(shown) ? mb::kAnswerYes : mb::kAnswerNo;
            }
            console.print(shown);
            return mb::kAnswerOk;
        });
    previousOpener_ = runtime::setBrowserOpener([&console](const std::string& address) {
        console.print("opening " + address + " in the browser");
        if (runtime::openWithXdgOpen(address))
            return true;
        console.print("no browser could be started; open this address yourself: " + address);
        return false;
    });
}

UserPrompts::~UserPrompts() {
    runtime::setMessageBoxResponder(std::move(previousResponder_));
    runtime::setBrowserOpener(std::move(previousOpener_));
}

}  // namespace app
