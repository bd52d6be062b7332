#include "app/core/held_message_boxes.h"

#include <mutex>
#include <thread>

#include "host/ui.h"
#include "runtime/ui/message_box.h"

namespace app {

struct HeldMessageBoxes::State {
    std::mutex mutex;
    std::thread::id thread;
    runtime::MessageBoxResponder previous;  // guarded by mutex
    std::vector<std::wstring> texts;        // guarded by mutex

    int answer(const runtime::MessageBoxRequest& box) {
        runtime::MessageBoxResponder shown;
        {
            std::lock_guard lock(mutex);
            if (std::this_thread::get_id() == thread && (box.style & 0xf) == mb::kOk) {
                texts.push_back(box.text);
                return mb::kAnswerOk;
            }
            shown = previous;
        }
        return shown ? shown(box) : runtime::defaultMessageBoxAnswer(box.style);
    }
};

HeldMessageBoxes::HeldMessageBoxes() : state_(std::make_shared<State>()) {
    state_->thread = std::this_thread::get_id();
    // Swapped under our lock: a box of another thread may arrive before the
    // swap returns, and must find the previous responder. A copy of our
    // responder may outlive this object on another thread: it keeps the state.
    std::lock_guard lock(state_->mutex);
    state_->previous = runtime::setMessageBoxResponder(
        [state = state_](const runtime::MessageBoxRequest& box) { return state->answer(box); });
}

HeldMessageBoxes::~HeldMessageBoxes() {
    std::lock_guard lock(state_->mutex);
    runtime::setMessageBoxResponder(state_->previous);
}

std::vector<std::wstring> HeldMessageBoxes::texts() const {
    std::lock_guard lock(state_->mutex);
    return state_->texts;
}

}  // namespace app
