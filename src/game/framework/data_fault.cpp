/*
 * Turns a failed data check into an exception and prints each kind once; a kind is the format
 * string's address, so note compares pointers, not text.
 */
#include "game/framework/data_fault.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace game {

void fail(const char* format, ...)
{
    // A longer message is cut to 255 characters, not overrun.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string s(text);
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    throw data_fault(format, s);
}

bool fault_log::note(const data_fault& fault, const char* consequence)
{
    if (std::find(m_seen.begin(), m_seen.end(), fault.kind()) != m_seen.end())
        return false;
    m_seen.push_back(fault.kind());
    std::fprintf(stderr, "%s; %s\n", fault.what(), consequence);
    return true;
}

}  // namespace game
