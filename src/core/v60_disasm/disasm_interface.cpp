/*
 * Formats printf-style text in a stack buffer and passes the stream just the characters that fit;
 * a formatting error leaves the stream untouched.
 */
#include "core/v60_disasm/disasm_interface.h"

#include <cstdarg>
#include <cstdio>

namespace util {

void format_to_stream(std::ostream& stream, const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        return;
    size_t length = size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1;
    stream.write(buffer, std::streamsize(length));
}

}  // namespace util
