#pragma once

// The session's performance window: what a run of passes spent where, and
// the summary line written once 120 frames were finished in it.

#include <cstdint>
#include <string>
#include <vector>

struct session_measure;

struct perf_window {
    uint64_t start_ns = 0;
    uint64_t passes = 0;
    std::vector<uint64_t> intervals;  // between frame starts
    int slow_intervals = 0;           // above 1.5 frames (26,076,000 ns)
    uint64_t render_ns = 0;
    std::vector<uint64_t> render_samples;  // per prepared view
    std::vector<uint64_t> present_samples;
    uint64_t present_ns = 0;
    uint64_t idle_ns = 0;

    void add_interval(uint64_t ns);
};

inline constexpr uint64_t perf_slow_interval_ns = 26'076'000;
inline constexpr uint64_t perf_summary_frames = 120;

// The sample at fraction `p` of the sorted samples (index
// min(n - 1, ceil(p x n) - 1)), in milliseconds; 0 for none.
double frame_time_percentile(std::vector<uint64_t> samples, double p);

// "two cabinets perf: ..." for `frames` finished frames over `seconds`.
std::string perf_summary_line(const perf_window& w, const session_measure& m, int players, uint64_t frames,
                              double seconds);
// The window title while measuring: "<title> | <fps> FPS | CPU .. | Draw .. | Present ..".
std::string perf_title(const perf_window& w, const session_measure& m, const std::string& title, uint64_t frames,
                       double seconds);
