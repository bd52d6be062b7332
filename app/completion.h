// Tab completion of a command line: which words may come next, from the
// commands, the account names and the contact and room names.
//
// Pure functions of their arguments, so they are tested without a terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

struct CompletionSources {
    std::vector<std::string> accounts;  // settings module names
    std::vector<std::string> contacts;  // contact and room names, UTF-8
};

// The whole words that may stand where the last word of `before` (the line
// up to the cursor) is being typed: commands first, then each command's
// arguments by kind. A name with blanks or quotes comes quoted, as the
// command line splitter reads it back. Sorted, without repeats.
std::vector<std::string> completeWord(std::string_view before, const CompletionSources& sources);

// A line editor replaces only its own idea of the current word (it breaks
// words at blanks, also inside quotes). For `word`, the end of `before` as
// the editor sees it, gives what replaces it for each candidate whose start
// agrees with what was typed before `word`; letter case is ignored there.
std::vector<std::string> editorReplacements(std::string_view before, std::string_view word,
                                            const std::vector<std::string>& candidates);

}  // namespace app
