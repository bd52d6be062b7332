// "export <contact|room> [FILE] [--json]": a whole conversation into a file,
// as the history shows it or as JSON lines. A file already there is replaced
// only when the user says so; when input ends before an answer, it is not.
#pragma once

#include <string>
#include <vector>

#include "app/terminal/console.h"

namespace app {

// words: the command's words, "export" first. modules: the accounts whose
// contacts and rooms may be named. Run on the thread that reads commands
// (it may ask a question).
void exportHistory(Console& console, const std::vector<std::string>& modules,
                   const std::vector<std::string>& words);

}  // namespace app
