// The host's message boxes and browser requests, answered at the terminal:
// a yes/no box becomes a question to every face (questions.h; at the
// terminal the user answers it with the next line), any other box is shown
// as a line; an address the user agreed to open goes to
// the desktop's browser, or is printed when none can be started.
//
// Installed for the object's lifetime; the previous handlers come back after.
#pragma once

#include "app/core/core_events.h"
#include "app/core/questions.h"
#include "app/terminal/console.h"
#include "runtime/ui/browser.h"
#include "runtime/ui/message_box.h"

namespace app {

class UserPrompts {
  public:
    UserPrompts(Console& console, Questions& questions, CoreEvents& events);
    ~UserPrompts();
    UserPrompts(const UserPrompts&) = delete;
    UserPrompts& operator=(const UserPrompts&) = delete;

  private:
    runtime::MessageBoxResponder previousResponder_;
    runtime::BrowserOpener previousOpener_;
};

}  // namespace app
