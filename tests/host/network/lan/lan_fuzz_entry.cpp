// libFuzzer's entry points for the LAN datagram fuzz target. Built by
// scripts/fuzz_lan.sh with clang; with LAN_FUZZ_SEEDS=folder the starting
// corpus is written there before the run.

#include "lan_fuzz_harness.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("LAN_FUZZ_SEEDS")) {
        int n = 0;
        for (const auto& seed : lan_test::lan_fuzz_seeds()) {
            std::string path = std::string(folder) + "/seed-" + std::to_string(n++);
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
    std::string broke = lan_test::lan_fuzz_one(data, size);
    if (!broke.empty()) {
        std::fprintf(stderr, "LAN fuzz: %s\n", broke.c_str());
        std::abort();
    }
    return 0;
}
