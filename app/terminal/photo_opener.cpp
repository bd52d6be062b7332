/*
 * Offers queued photo files one at a time to the image viewer on a worker thread. ask() appends a
 * path under the mutex and wakes the worker, which asks the question and prints the outcome. The
 * destructor closes the questions before joining, so the worker is not left blocked in a question.
 */
#include "app/terminal/photo_opener.h"

#include <string>

#include "app/core/display_text.h"
#include "runtime/ui/browser.h"

namespace app {

namespace fs = std::filesystem;

PhotoOpener::PhotoOpener(Console& console, Questions& questions)
    : console_(console), questions_(questions), thread_([this] { run(); }) {}

PhotoOpener::~PhotoOpener() {
    // A question still waiting is answered "no".
    questions_.close();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void PhotoOpener::ask(const fs::path& file) {
    {
        std::lock_guard lock(mutex_);
        toOpen_.push_back(file);
    }
    wake_.notify_all();
}

void PhotoOpener::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Stopping wins: paths still queued at destruction are dropped unopened.
        wake_.wait(lock, [this] { return stopping_ || !toOpen_.empty(); });
        if (stopping_)
            return;
        const fs::path file = toOpen_.front();
        toOpen_.pop_front();
        // Unlocked while asking and opening, so ask() can keep queuing.
        lock.unlock();
        const std::string shown = displayText(file.string());
        // Asked here, not on the command loop's thread, which reads the answer.
        if (!questions_.ask("open " + shown + " in the image viewer?", false)) {
            console_.print("not opened; the photo is at " + shown);
        } else if (runtime::openWithXdgOpen(file.string())) {
            console_.print("opening " + shown);
        } else {
            console_.print("no image viewer could be started; the photo is at " + shown);
        }
        lock.lock();
    }
}

}  // namespace app
