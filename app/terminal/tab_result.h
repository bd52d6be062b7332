// What one press of Tab does to the line being typed: the line editor
// applies it, whoever computed it.
#pragma once

#include <string>
#include <vector>

namespace app {

struct TabResult {
    // `before` with its last word completed: the one candidate, quoted as
    // needed and followed by a blank (a folder by nothing, so that its files
    // come next), or the longest start that all candidates share. Unchanged
    // when nothing longer fits; never shorter than what was typed.
    std::string line;
    // The candidates to show when the line could not be completed further
    // and more than one fits.
    std::vector<std::string> choices;
};

}  // namespace app
