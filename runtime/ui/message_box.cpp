/*
 * Answers messageBox calls. An installed MessageBoxResponder gets each request; without one,
 * defaultMessageBoxAnswer picks the answer from the style's button bits and the box is logged with
 * its answer, caption and text. The responder is copied out of its mutex-guarded slot and called
 * after the lock is released, so it may install another responder.
 */
#include "runtime/ui/message_box.h"

#include <mutex>
#include <utility>

#include "host/ui.h"
#include "host/utils.h"
#include "runtime/base/process_registries.h"
#include "runtime/log/log.h"

namespace runtime {
namespace {

constexpr unsigned kButtonsMask = 0xF;
constexpr unsigned kOkCancel = 0x1;
constexpr unsigned kAbortRetryIgnore = 0x2;
constexpr unsigned kYesNoCancel = 0x3;
constexpr unsigned kRetryCancel = 0x5;
constexpr int kAnswerCancel = 2;
constexpr int kAnswerAbort = 3;

struct ResponderSlot {
    std::mutex mutex;
    MessageBoxResponder responder;
};

ResponderSlot& slot() {
    static ResponderSlot& instance = processRegistry<ResponderSlot>(RegistryId::MessageBox);
    return instance;
}

}  // namespace

MessageBoxResponder setMessageBoxResponder(MessageBoxResponder responder) {
    std::lock_guard<std::mutex> lock(slot().mutex);
    return std::exchange(slot().responder, std::move(responder));
}

int defaultMessageBoxAnswer(unsigned style) {
    // The low four bits select the button set; for example, style 0x23 masks to 0x3, the
    // yes/no/cancel set, and answers Cancel.
    switch (style & kButtonsMask) {
        case mb::kYesNo:
            return mb::kAnswerNo;
        case kOkCancel:
        case kYesNoCancel:
        case kRetryCancel:
            return kAnswerCancel;
        case kAbortRetryIgnore:
            return kAnswerAbort;
        // Any button value not listed above, OK alone included, answers OK.
        default:
            return mb::kAnswerOk;
    }
}

}  // namespace runtime

int messageBox(HostWindow owner, std::wstring_view text, std::wstring_view caption,
               unsigned style) {
    runtime::MessageBoxResponder responder;
    {
        std::lock_guard<std::mutex> lock(runtime::slot().mutex);
        responder = runtime::slot().responder;
    }
    // Text and caption are copied, so the request owns its strings.
    runtime::MessageBoxRequest request{owner, std::wstring(text), std::wstring(caption), style};
    if (responder)
        return responder(request);
    const int answer = runtime::defaultMessageBoxAnswer(style);
    runtime::log::write("ui", "message box without a responder, answered " +
                                  std::to_string(answer) + ": " + wideToUtf8(caption) + ": " +
                                  wideToUtf8(text));
    return answer;
}
