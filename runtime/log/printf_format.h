// printf-style formatting for the log, narrow and wide.
//
// Wide formats follow the convention of the platform the plug-ins were first
// written for: in a wide format "%s" and "%c" take wide arguments and "%S" and
// "%C" narrow ones ("%hs"/"%ls" say so explicitly). glibc reads them the other
// way round, so wide formats are translated before glibc sees them.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace runtime::log {

// The narrow text of a printf format and its arguments; any length.
std::string formatNarrow(const char* format, va_list args);

// A wide format in the convention above, with its arguments, as UTF-8. Narrow
// arguments are read as UTF-8. When glibc cannot convert an argument the
// result says so and keeps the format text, so the line is not lost.
std::string formatWide(const wchar_t* format, va_list args);

// The glibc form of a wide format: "%s" -> "%ls", "%S" -> "%s", "%c" -> "%lc",
// "%C" -> "%c", "%hs" -> "%s"; flags, width, precision and every other
// conversion are kept.
std::wstring toGlibcWideFormat(std::wstring_view format);

}  // namespace runtime::log
