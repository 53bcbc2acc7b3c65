// libFuzzer's entry points for one reader's fuzz target, chosen when built
// by READER_FUZZ_TARGET (a name of reader_fuzz::target). With
// FUZZ_SEEDS=folder the starting corpus is written there first.

#include "fuzz_seeds.h"
#include "reader_fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr reader_fuzz::target fuzzed = reader_fuzz::target::READER_FUZZ_TARGET;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_seeds::write_when_asked(reader_fuzz::seeds(fuzzed));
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
