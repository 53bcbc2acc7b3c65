// The fuzz programs' starting corpus: with FUZZ_SEEDS=folder in the
// environment, each seed is written there as seed-0, seed-1, ... before
// libFuzzer reads the folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz_seeds {

inline void write_when_asked(const std::vector<std::vector<uint8_t>>& seeds)
{
    const char* folder = std::getenv("FUZZ_SEEDS");
    if (!folder) return;
    int n = 0;
    for (const auto& seed : seeds) {
        const std::string path = std::string(folder) + "/seed-" + std::to_string(n++);
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(seed.data(), 1, seed.size(), f);
            std::fclose(f);
        }
    }
}

}  // namespace fuzz_seeds
