#include "core/v60/v60.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
std::string format_text(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return {};
    std::string text(size_t(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(size_t(n));
    return text;
}
}  // namespace

void v60_fatal(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = format_text(format, args);
    va_end(args);
    // Many of the CPU's messages carry their own line end; the fault's text
    // has none.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    throw v60_fault(text);
}

void v60_log(const char* format, ...)
{
    if (!std::getenv("V60_LOG"))
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void v60::failed_check(const char* condition)
{
    v60_fatal("v60: check failed: %s (PC=%06x)", condition, PC());
}
