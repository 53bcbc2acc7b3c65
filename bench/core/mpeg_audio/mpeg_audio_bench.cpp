// A minute of 32 kHz stereo Layer II at 192 kbit/s (the MPEG board's kind of
// stream), made by ffmpeg from the tests' synthetic signal, decoded by our
// decoder and by libmpg123. BM_speed_vs_libmpg123 reports the ratio of the
// two times measured side by side (above 1 = faster than libmpg123); the
// target is at least 0.5.

#include "core/mpeg_audio/mpeg_audio.h"
#include "mp2_reference.h"

#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int rate = 32000;
constexpr double seconds = 60.0;

struct stream_holder {
    std::vector<uint8_t> bytes;
    std::string error;
};

const stream_holder& minute_stream()
{
    static const stream_holder s = [] {
        stream_holder h;
        char pattern[] = "/tmp/corvin-mp2-bench-XXXXXX";
        const char* tmp = std::getenv("TMPDIR");
        std::string folder_pattern = tmp ? std::string(tmp) + "/corvin-mp2-bench-XXXXXX" : pattern;
        if (!mkdtemp(folder_pattern.data())) {
            h.error = "cannot create a temporary folder";
            return h;
        }
        const std::filesystem::path folder = folder_pattern;
        const auto pcm = mp2_reference::synthetic_signal(rate, 2, seconds);
        h.bytes = mp2_reference::encode_mp2(folder, pcm, rate, 2, rate, 2, "192k", {}, h.error);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        return h;
    }();
    return s;
}

// Decodes the whole stream; returns a checksum so nothing is optimised away.
long decode_ours(const std::vector<uint8_t>& stream)
{
    mpeg_audio dec(stream.data(), stream.size());
    std::array<int16_t, mpeg_audio::max_output_samples> buf;
    uint64_t pos = 0;
    int samples = 0, sample_rate = 0, channels = 0;
    long sum = 0;
    while (dec.decode_frame(pos, uint64_t(stream.size()) * 8, buf, samples, sample_rate, channels))
        sum += buf[100];
    return sum;
}

long decode_mpg123(const std::vector<uint8_t>& stream)
{
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET, 0.0);
    mpg123_open_feed(mh);
    mpg123_feed(mh, stream.data(), stream.size());
    long sum = 0;
    for (;;) {
        off_t frame = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int r = mpg123_decode_frame(mh, &frame, &audio, &bytes);
        if (r == MPG123_NEW_FORMAT)
            continue;
        if (r != MPG123_OK)
            break;
        sum += audio[200];
    }
    mpg123_delete(mh);
    return sum;
}

bool have_stream(benchmark::State& state)
{
    const auto& s = minute_stream();
    if (s.bytes.empty()) {
        state.SkipWithError(("no stream to decode: " + s.error).c_str());
        return false;
    }
    return true;
}

void report_realtime(benchmark::State& state)
{
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_decode_minute_corvin(benchmark::State& state)
{
    if (!have_stream(state))
        return;
    const auto& s = minute_stream().bytes;
    for (auto _ : state)
        benchmark::DoNotOptimize(decode_ours(s));
    report_realtime(state);
}
BENCHMARK(BM_decode_minute_corvin)->Unit(benchmark::kMillisecond);

void BM_decode_minute_libmpg123(benchmark::State& state)
{
    if (!have_stream(state))
        return;
    const auto& s = minute_stream().bytes;
    for (auto _ : state)
        benchmark::DoNotOptimize(decode_mpg123(s));
    report_realtime(state);
}
BENCHMARK(BM_decode_minute_libmpg123)->Unit(benchmark::kMillisecond);

// Both decoders in turn within each iteration, so that they share the
// machine's state at the time; the ratio uses each one's fastest pass.
void BM_speed_vs_libmpg123(benchmark::State& state)
{
    if (!have_stream(state))
        return;
    const auto& s = minute_stream().bytes;
    using clock = std::chrono::steady_clock;
    double best_ours = 1e30, best_ref = 1e30;
    for (auto _ : state) {
        const auto t0 = clock::now();
        benchmark::DoNotOptimize(decode_ours(s));
        const auto t1 = clock::now();
        benchmark::DoNotOptimize(decode_mpg123(s));
        const auto t2 = clock::now();
        best_ours = std::min(best_ours, std::chrono::duration<double>(t1 - t0).count());
        best_ref = std::min(best_ref, std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["corvin_ms"] = best_ours * 1e3;
    state.counters["libmpg123_ms"] = best_ref * 1e3;
    state.counters["speed_vs_libmpg123"] = best_ref / best_ours;
}
BENCHMARK(BM_speed_vs_libmpg123)->Unit(benchmark::kMillisecond);

}  // namespace
