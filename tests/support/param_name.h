// Names for the cases of a parameterised test, made from the cases' own
// labels so that a case keeps its name from one build to the next.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace test_support {

// A label such as "a key's last line wins" as a test name that gtest takes:
// a_keys_last_line_wins. Apostrophes go; each run of any other character
// that is no letter or digit becomes one underscore, with none at either end.
inline std::string param_name(std::string_view label)
{
    std::string name;
    bool gap = false;
    for (const char c : label) {
        if (c == '\'')
            continue;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!keep) {
            gap = true;
            continue;
        }
        if (gap && !name.empty())
            name += '_';
        gap = false;
        name += c;
    }
    return name;
}

// The name generator for cases that carry their label in a `name` field.
struct named_case {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return param_name(info.param.name);
    }
};

}  // namespace test_support
