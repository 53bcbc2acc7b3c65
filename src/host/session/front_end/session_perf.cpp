/*
 * Turns the times gathered in a perf_window and a session_measure into text: a long summary line
 * and a short window title. add_interval fills the window as frames start; the two formatters only
 * read it, reducing the raw nanosecond samples to averages and percentiles in milliseconds. Empty
 * samples and zero counts or seconds print as 0, so either text can be asked for before anything
 * was measured.
 */
#include "host/session/front_end/session_perf.h"

#include "host/session/cabinets/cabinet_session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// The comparison is strict, so an interval of exactly 26,076,000 ns is kept in the list but not
// counted as slow.
void perf_window::add_interval(uint64_t ns)
{
    intervals.push_back(ns);
    if (ns > perf_slow_interval_ns)
        ++slow_intervals;
}

// Takes the samples by value because it sorts them: the caller's list keeps its order of arrival,
// at the cost of a copy per call. With 10 samples, p = 0.5 gives index 4 and p = 0.95 gives
// ceil(9.5) - 1 = 9, the largest.
double frame_time_percentile(std::vector<uint64_t> samples, double p)
{
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    const double at = std::ceil(p * double(n)) - 1.0;
    // p = 0 makes `at` -1, and converting a negative double to size_t is undefined, so it is
    // raised to 0 first.
    const std::size_t i = std::min(n - 1, std::size_t(std::max(at, 0.0)));
    return double(samples[i]) / 1e6;
}

namespace {

double mean_ms(uint64_t total_ns, uint64_t count) { return count ? double(total_ns) / double(count) / 1e6 : 0.0; }

}  // namespace

std::string perf_summary_line(const perf_window& w, const session_measure& m, int players, uint64_t frames,
                              double seconds)
{
    const double fps = seconds > 0 ? double(frames) / seconds : 0.0;
    const std::size_t presents = w.present_samples.size();
    char line[1024];
    // Emulation is averaged over its own samples but the mix over finished frames. snprintf cuts a
    // line that outgrows the buffer, and the closing newline would go first.
    std::snprintf(
        line, sizeof line,
        "two cabinets perf: %d cabinet(s), %d frames in %.2fs (%.1f fps), frame interval p50/p95/max %.2f/%.2f/%.2f "
        "ms (%d >26ms), emulation avg/p95/max %.2f/%.2f/%.2f ms (%d >%.2fms), mix %.2f ms/frame, render avg/p95 "
        "%.2f/%.2f ms/view (%llu views), compose/present avg/p95 %.2f/%.2f ms (%zu presents, %.1f presents/s), idle "
        "%.2f ms/loop, %.2f loops/frame\n",
        players, int(frames), seconds, fps, frame_time_percentile(w.intervals, 0.5),
        frame_time_percentile(w.intervals, 0.95), frame_time_percentile(w.intervals, 1.0), w.slow_intervals,
        mean_ms(m.emulation_ns, m.emulation_samples.size()), frame_time_percentile(m.emulation_samples, 0.95),
        frame_time_percentile(m.emulation_samples, 1.0), m.late_frames, double(session_frame_ns) / 1e6,
        mean_ms(m.mix_ns, frames), mean_ms(w.render_ns, w.render_samples.size()),
        frame_time_percentile(w.render_samples, 0.95), static_cast<unsigned long long>(w.render_samples.size()),
        mean_ms(w.present_ns, presents), frame_time_percentile(w.present_samples, 0.95), presents,
        seconds > 0 ? double(presents) / seconds : 0.0, mean_ms(w.idle_ns, w.passes),
        frames ? double(w.passes) / double(frames) : 0.0);
    return line;
}

std::string perf_title(const perf_window& w, const session_measure& m, const std::string& title, uint64_t frames,
                       double seconds)
{
    char text[512];
    std::snprintf(text, sizeof text, "%s | %.1f FPS | CPU %.2f ms | Draw %.2f ms | Present %.2f ms", title.c_str(),
                  seconds > 0 ? double(frames) / seconds : 0.0, mean_ms(m.emulation_ns, m.emulation_samples.size()),
                  mean_ms(w.render_ns, w.render_samples.size()), mean_ms(w.present_ns, w.present_samples.size()));
    return text;
}
