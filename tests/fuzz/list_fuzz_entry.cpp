// libFuzzer's entry points for the display-list fuzz target. With
// FUZZ_SEEDS=folder the starting corpus is written there first.

#include "list_fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("FUZZ_SEEDS")) {
        int n = 0;
        for (const auto& seed : list_fuzz::seeds()) {
            const std::string path = std::string(folder) + "/seed-" + std::to_string(n++);
            if (FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(seed.data(), 1, seed.size(), f);
                std::fclose(f);
            }
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string broke = list_fuzz::fuzz_one(data, size);
    if (!broke.empty()) {
        std::fprintf(stdout, "display_list fuzz: %s\n", broke.c_str());
        std::abort();
    }
    return 0;
}
