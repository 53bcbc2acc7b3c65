/*
 * Keeps one result per scale and antialiasing pair in a single string, which is split again at
 * each call and searched by the pair's prefix.
 */
#include "host/media/renderer_choice/auto_findings.h"

#include <sstream>
#include <vector>

namespace renderer_choice {

namespace {

std::vector<std::string> entries(const std::string& findings)
{
    std::vector<std::string> out;
    std::stringstream in(findings);
    std::string entry;
    while (std::getline(in, entry, ','))
        if (!entry.empty())
            out.push_back(entry);
    return out;
}

// The closing colon keeps one key from being the start of another, such as 1x2 and 1x20.
std::string key(int scale, int antialiasing) { return std::to_string(scale) + "x" + std::to_string(antialiasing) + ":"; }

}  // namespace

std::string record_auto_finding(const std::string& findings, int scale, int antialiasing, bool gpu)
{
    const std::string prefix = key(scale, antialiasing);
    std::string out;
    // With "2x0:c,3x2:g", recording the GPU for 2x0 gives "3x2:g,2x0:g".
    for (const std::string& entry : entries(findings))
        if (entry.rfind(prefix, 0) != 0)
            out += entry + ",";
    return out + prefix + (gpu ? "g" : "c");
}

std::optional<bool> auto_finding(const std::string& findings, int scale, int antialiasing)
{
    const std::string prefix = key(scale, antialiasing);
    std::optional<bool> found;
    // The last matching entry wins, and anything but "g" after the colon counts as the CPU.
    for (const std::string& entry : entries(findings))
        if (entry.rfind(prefix, 0) == 0)
            found = entry.substr(prefix.size()) == "g";
    return found;
}

}  // namespace renderer_choice
