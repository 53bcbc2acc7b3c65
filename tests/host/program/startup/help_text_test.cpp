// The --help text against the parser: the text names every option the
// parser compares an argument against (short ones such as -h too), and the
// parser takes every option the text names.

#include "host/program/startup/command_line.h"
#include "host/system/environment/environment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

namespace {

// Every match of the pattern's first group.
std::set<std::string> matches(const std::string& text, const std::regex& pattern)
{
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        found.insert((*it)[1].str());
    return found;
}

TEST(help_text, names_the_options_the_parser_takes_and_no_other)
{
    const std::string help = usage_text();
    // An option starts a word: "side-by-side" holds no "-by".
    const std::set<std::string> named =
        matches(help, std::regex(R"((?:^|[\s,(])(--?[a-z]+(?:-[a-z]+)*))"));

    // The parser's options are the string literals it compares arguments
    // with: a whole option, or one followed by "=" (a value in the same
    // argument). Its messages and the help lines never start a literal so.
    std::ifstream in(CV_COMMAND_LINE_SOURCE);
    ASSERT_TRUE(in) << CV_COMMAND_LINE_SOURCE;
    const std::string source(std::istreambuf_iterator<char>(in), {});
    const std::set<std::string> parsed = matches(source, std::regex(R"re("(--?[a-z]+(?:-[a-z]+)*)=?")re"));
    ASSERT_GE(parsed.size(), 20u) << "the parser's literals were not found";
    EXPECT_EQ(named, parsed);

    const fixed_environment env;
    for (const std::string& option : named) {
        const command_line_result r = read_command_line({"corvin", option, "1", "2"}, {"kv", true, &env, nullptr, nullptr});
        EXPECT_EQ(r.messages.find("unknown option"), std::string::npos) << option << ": " << r.messages;
    }
}

}  // namespace
