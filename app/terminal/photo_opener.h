// Opens a saved photo in the desktop's image viewer (xdg-open) after asking
// the user (questions.h), on a thread of its own: the question is answered
// by a face, the terminal's on the command loop, which must not wait for it.
//
// Thread safety: ask() may be called from any thread. Destroying it closes
// the questions (a question still waiting is answered "no") and joins the
// thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/core/questions.h"
#include "app/terminal/console.h"

namespace app {

class PhotoOpener {
  public:
    PhotoOpener(Console& console, Questions& questions);
    ~PhotoOpener();
    PhotoOpener(const PhotoOpener&) = delete;
    PhotoOpener& operator=(const PhotoOpener&) = delete;

    // Asks whether to open `file`, and opens it on "yes"; in the order asked.
    void ask(const std::filesystem::path& file);

  private:
    void run();

    Console& console_;
    Questions& questions_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::filesystem::path> toOpen_;  // guarded by mutex_
    bool stopping_ = false;                     // guarded by mutex_
    std::thread thread_;                        // last: started once the rest is ready
};

}  // namespace app
