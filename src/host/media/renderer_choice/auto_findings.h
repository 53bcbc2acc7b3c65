#pragma once

// What Auto found: one entry per render scale and antialiasing value,
// "<scale>x<aa>:g" (the GPU) or ":c" (the CPU), joined by ",".

#include <optional>
#include <string>

namespace renderer_choice {

// Drops the entries for (scale, aa) and appends the new one last.
std::string record_auto_finding(const std::string& findings, int scale, int antialiasing, bool gpu);

// The finding for (scale, aa): true for the GPU; none when not recorded.
std::optional<bool> auto_finding(const std::string& findings, int scale, int antialiasing);

}  // namespace renderer_choice
