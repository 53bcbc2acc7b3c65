// libFuzzer's entry points for one reader's fuzz target, chosen when built
// by READER_FUZZ_TARGET (a name of reader_fuzz::target). With
// FUZZ_SEEDS=folder the starting corpus is written there first.

#include "reader_fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr reader_fuzz::target fuzzed = reader_fuzz::target::READER_FUZZ_TARGET;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("FUZZ_SEEDS")) {
        int n = 0;
        for (const auto& seed : reader_fuzz::seeds(fuzzed)) {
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
    const std::string broke = reader_fuzz::fuzz_one(fuzzed, data, size);
    if (!broke.empty()) {
        std::fprintf(stdout, "%s fuzz: %s\n", reader_fuzz::name(fuzzed), broke.c_str());
        std::abort();
    }
    return 0;
}
