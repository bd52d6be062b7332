// PROTO_INTERFACE::writeLog: account log lines, tagged with the module.
#include <cstdarg>

#include "host/proto.h"
#include "runtime/log/log.h"
#include "runtime/log/printf_format.h"

void PROTO_INTERFACE::writeLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The arguments are consumed here, before va_end, which must follow va_start in this same
    // function.
    const std::string text = runtime::log::formatNarrow(format, args);
    va_end(args);
    // The module's name becomes the tag; the text is escaped inside write.
    runtime::log::write(moduleName, text);
}

void PROTO_INTERFACE::writeLog(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = runtime::log::formatWide(format, args);
    va_end(args);
    runtime::log::write(moduleName, text);
}
