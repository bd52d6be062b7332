// Names in colour on a terminal. The codes are added here, to text that was
// already made safe (display_text.h); none is ever taken from the service.
#pragma once

#include <string>
#include <string_view>

namespace app {

// Whether names get colour: only when standard output is a terminal, and not
// when NO_COLOR is set (to anything but "") or TERM is "dumb". noColor and term are
// the variables' values, nullptr when unset.
bool colourWanted(bool outputIsTerminal, const char* noColor, const char* term);
// The same, from this process's standard output and environment.
bool colourWantedHere();

// The name in its colour when `colour`, else unchanged. A name always gets
// the same one of a few colours, so that speakers are told apart at a glance.
std::string colourName(std::string_view name, bool colour);
// The words a search matched: in reverse video when `colour`, else in
// brackets ("[cafe]"), so that a pipe shows them too.
std::string markMatch(std::string_view words, bool colour);

}  // namespace app
