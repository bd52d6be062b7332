// Tab completion of a command line: which words may come next, from the
// command table (the commands' names and the kind of each argument), the
// account names, the contact and room names and the files.
//
// Works on whole UTF-8 characters and on words as the command line splitter
// reads them (quotes, backslashes), so that a completed word always reads
// back as the name it stands for. Apart from file names (read from the file
// system) the results depend on the arguments only; they are tested without
// a terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/commands/command_line.h"
#include "app/terminal/tab_result.h"

namespace app {

struct CompletionSources {
    std::vector<std::string> accounts;  // settings module names
    std::vector<std::string> contacts;  // contact and room names, UTF-8
    std::vector<std::string> rooms;     // room names alone, UTF-8
    // The commands; it outlives the sources. Without it nothing completes.
    const CommandTable* commands = nullptr;
};

// What one press of Tab does to `before`, the line up to the cursor. The
// last word of it is completed by what may stand there: a command's name
// first, word by word, then each argument by its kind in the table
// (accounts, contacts and rooms, rooms alone, on/off, command names, files
// with "~" for the home folder; nothing for what is typed, not chosen).
// Names match without regard to letter case, file names with it.
TabResult pressTab(std::string_view before, const CompletionSources& sources);

}  // namespace app
