#pragma once

// Numbers given as text by a person (environment variables, options): the
// whole text must be the number, without blanks, so that "12abc", "" or
// "1e999" are told apart from a value.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// A decimal whole number with an optional sign, from `min` to `max`.
inline bool parse_whole_number(std::string_view text, int64_t min, int64_t max, int64_t& out)
{
    const std::string s(text);
    if (s.empty() || !(s[0] == '-' || s[0] == '+' || (s[0] >= '0' && s[0] <= '9')))
        return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(s.c_str(), &end, 10);
    if (errno == ERANGE || end == s.c_str() || *end != '\0' || value < min || value > max)
        return false;
    out = int64_t(value);
    return true;
}

// A hexadecimal whole number (an optional "0x"), at most 32 bits.
inline bool parse_hex_number(std::string_view text, uint32_t& out)
{
    const std::string s(text);
    const std::size_t digits = s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0 ? 2 : 0;
    if (s.size() == digits || s.find_first_not_of("0123456789abcdefABCDEF", digits) != std::string::npos)
        return false;
    errno = 0;
    const unsigned long long value = std::strtoull(s.c_str(), nullptr, 16);
    if (errno == ERANGE || value > 0xFFFFFFFFull)
        return false;
    out = uint32_t(value);
    return true;
}

// A finite decimal number (a fraction and an exponent allowed), from `min`
// to `max`.
inline bool parse_decimal_number(std::string_view text, double min, double max, double& out)
{
    const std::string s(text);
    if (s.empty() || !(s[0] == '-' || s[0] == '+' || s[0] == '.' || (s[0] >= '0' && s[0] <= '9')))
        return false;
    char* end = nullptr;
    const double value = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0' || !std::isfinite(value) || value < min || value > max)
        return false;
    out = value;
    return true;
}
