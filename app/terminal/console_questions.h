// The core's questions (questions.h) asked at the console: each is printed
// with "[y/n]" when it is asked, and the next line the user types answers
// it. One another face answered first is taken back from the console, with
// a line that says so.
//
// Threads: questions arrive on the threads that ask (accounts' threads, the
// photo opener's); the console's answers come on the command loop's thread.
// Destroying it takes back the questions it put and leaves the faces. A
// console closed when this is made is no face at all.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/core/core_events.h"
#include "app/core/questions.h"
#include "app/terminal/console.h"

namespace app {

class ConsoleQuestions {
  public:
    ConsoleQuestions(Console& console, CoreEvents& events, Questions& questions);
    ~ConsoleQuestions();
    ConsoleQuestions(const ConsoleQuestions&) = delete;
    ConsoleQuestions& operator=(const ConsoleQuestions&) = delete;

  private:
    struct Shown {
        uint64_t number = 0;  // the console's, for withdraw()
        std::string text;
    };
    // What the console's answers reach; cut when this object goes, so that
    // an answer that comes late finds nobody.
    struct AnswerLink {
        std::mutex mutex;
        Questions* questions = nullptr;  // guarded by mutex
    };
    void show(const QuestionAsked& asked);
    void show(const QuestionWithdrawn& withdrawn);

    Console& console_;
    std::shared_ptr<AnswerLink> link_;
    std::mutex mutex_;
    std::map<int, Shown> shown_;  // guarded by mutex_: by question id
    Questions::Face face_;
    CoreEvents::Subscription subscription_;  // last: ended first
};

}  // namespace app
