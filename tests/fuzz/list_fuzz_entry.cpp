// libFuzzer's entry points for the display-list fuzz target. With
// FUZZ_SEEDS=folder the starting corpus is written there first.

#include "fuzz_seeds.h"
#include "list_fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_seeds::write_when_asked(list_fuzz::seeds());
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
