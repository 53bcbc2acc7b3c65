#pragma once

// The suite runs every benchmark briefly (a minimum time of a hundredth of a
// second) only to show that it still runs and its checks still hold. A
// benchmark whose run is a fixed count of frames or seconds of sound takes
// far longer than that; in such a short run it may use a smaller count.
// A run by hand, for the figures, keeps the full count.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench_support {

// True when the command line asks for a minimum time under a tenth of a
// second per benchmark.
inline bool smoke_run()
{
    static const bool smoke = [] {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        const std::string flag = "--benchmark_min_time=";
        for (std::string arg; std::getline(in, arg, '\0');)
            if (arg.rfind(flag, 0) == 0)
                return std::strtod(arg.c_str() + flag.size(), nullptr) < 0.1;
        return false;
    }();
    return smoke;
}

// `full` for a run by hand, `smoke` for the suite's short run.
inline int run_length(int full, int smoke) { return smoke_run() ? smoke : full; }

// For BENCHMARK(...)->Apply(bench_support::once_in_smoke_run): one
// iteration in the short run, so that a benchmark's set-up (a board, a
// device) is made once rather than again for each iteration count the
// library tries on its way to the minimum time.
inline void once_in_smoke_run(benchmark::internal::Benchmark* b)
{
    if (smoke_run())
        b->Iterations(1);
}

}  // namespace bench_support
