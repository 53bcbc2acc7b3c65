// The sound stream on SDL's dummy driver (what is queued, and that the
// volume touches only the queued copy) and on its disk driver, which writes
// what the device plays to a file, so the scaled samples can be read back.

#include "host/system/platform/audio_output.h"
#include "host/system/platform/clock.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using platform::audio_output;

// A ramp over most of the 16-bit range, odd values included so that
// halving has to round.
std::vector<int16_t> ramp(std::size_t count)
{
    std::vector<int16_t> v(count);
    for (std::size_t i = 0; i < count; ++i)
        v[i] = int16_t(int(i) * 37 - 17001);
    return v;
}

class audio_on : public ::testing::Test {
protected:
    void start(const char* driver)
    {
        setenv("SDL_AUDIODRIVER", driver, 1);
        std::string error;
        ASSERT_TRUE(platform::start_audio(error)) << error;
        started = true;
        stream = platform::open_audio_output({}, error);
        ASSERT_TRUE(stream) << error;
    }
    void TearDown() override
    {
        stream.reset();
        if (started)
            platform::stop_audio();
    }

    bool started = false;
    std::unique_ptr<audio_output> stream;
};

TEST_F(audio_on, dummy_driver_counts_queued_bytes_and_scales_only_the_copy)
{
    start("dummy");
    // A new stream is paused, so nothing drains while we count.
    EXPECT_TRUE(stream->paused());
    const std::vector<int16_t> frame = ramp(1668);  // one board frame: 834 stereo sample frames
    std::vector<int16_t> samples = frame;
    stream->set_gain(0.5f);
    ASSERT_TRUE(stream->queue(samples.data(), samples.size())) << stream->error();
    EXPECT_EQ(samples, frame) << "the caller's samples (a recording's) must stay raw";
    EXPECT_EQ(stream->queued_bytes(), 3336u);
    ASSERT_TRUE(stream->queue(samples.data(), samples.size()));
    EXPECT_EQ(stream->queued_bytes(), 6672u);

    EXPECT_FALSE(stream->queue(samples.data(), 3)) << "half a sample frame";
    EXPECT_EQ(stream->queued_bytes(), 6672u);

    stream->clear();
    EXPECT_EQ(stream->queued_bytes(), 0u);
}

TEST_F(audio_on, disk_driver_plays_the_samples_scaled_by_the_gain)
{
    test_support::temp_dir dir;
    const std::string out = (dir / "played.raw").string();
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    start("disk");

    const std::vector<int16_t> samples = ramp(960);
    stream->set_gain(0.5f);
    ASSERT_TRUE(stream->queue(samples.data(), samples.size()));
    // Silence after it carries the ramp through the device's own buffer.
    const std::vector<int16_t> silence(8192, 0);
    ASSERT_TRUE(stream->queue(silence.data(), silence.size()));
    stream->set_paused(false);
    const uint64_t deadline = platform::now_ns() + 5'000'000'000ull;
    while (stream->queued_bytes() > 0 && platform::now_ns() < deadline)
        platform::sleep_ns(5'000'000);
    ASSERT_EQ(stream->queued_bytes(), 0u) << "the disk driver did not play the queue";
    stream.reset();  // joins the device's thread: the file is complete

    const std::vector<uint8_t> bytes = test_support::read_file(out);
    std::vector<int16_t> played(bytes.size() / 2);
    std::copy(bytes.begin(), bytes.begin() + std::ptrdiff_t(played.size() * 2),
              reinterpret_cast<uint8_t*>(played.data()));

    // Halved with rounding to nearest, ties to even, by hand.
    std::vector<int16_t> want(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const int s = samples[i];
        int h = s / 2;  // toward zero
        if (s % 2 != 0 && (h % 2 != 0))
            h += s > 0 ? 1 : -1;  // a tie goes to the even neighbour
        want[i] = int16_t(h);
    }
    const auto at = std::search(played.begin(), played.end(), want.begin(), want.end());
    EXPECT_NE(at, played.end()) << "the halved ramp is not in what the device played (" << played.size()
                                << " samples)";
}

TEST(scale_samples, rounds_saturates_and_copies_at_unity)
{
    struct row {
        const char* name;
        int16_t in;
        float gain;
        int16_t out;
    };
    const row rows[] = {
        {"unity copies exactly", -32768, 1.0f, -32768},
        {"half of an odd value ties to even", 3, 0.5f, 2},
        {"half of a negative odd value ties to even", -5, 0.5f, -2},
        {"a third rounds to nearest", 100, 1.0f / 3.0f, 33},
        {"amplifying saturates high", 20000, 2.0f, 32767},
        {"amplifying saturates low", -20000, 2.0f, -32768},
        {"a negative gain is silence", 1234, -1.0f, 0},
        {"zero gain is silence", -1234, 0.0f, 0},
    };
    for (const row& r : rows) {
        int16_t out = 7;
        platform::scale_samples(&r.in, 1, r.gain, &out);
        EXPECT_EQ(out, r.out) << r.name;
    }
}

}  // namespace
