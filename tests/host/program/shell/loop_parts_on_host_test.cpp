/*
 * Runs two of the loop's ports on real data: the recorder port's sound file is read back byte by
 * byte, and the camera port is asked for times around a script key.
 */
#include "host/program/shell/loop_parts_on_host.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

// Lowest byte first, as WAV stores its sizes. Nothing checks the bounds: at + 3 must lie inside
// the buffer.
uint32_t le32(const std::vector<uint8_t>& b, std::size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(recorder_port, samples_appended_by_the_frame_step_and_silence_both_reach_the_wav_header)
{
    test_support::temp_dir dir;
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_symlink("/bin/true", dir / "bin/ffmpeg");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    const std::string old_path = std::getenv("PATH");
    setenv("PATH", (dir / "bin").c_str(), 1);

    env::record_request request;
    request.requested = true;
    request.folder = (dir / "rec").string();
    recorder_port port(request, nullptr);
    EXPECT_EQ(nullptr, port.wav());
    ASSERT_EQ("", port.start(64, 48));
    ASSERT_NE(nullptr, port.wav());
    const std::vector<int16_t> samples(100, -2);
    EXPECT_EQ("", loop::append_wav_samples(*port.wav(), samples.data(), samples.size()));
    EXPECT_EQ("", port.add_silence(10));
    EXPECT_EQ("", loop::append_wav_samples(*port.wav(), samples.data(), samples.size()));
    EXPECT_EQ("", port.finish());
    setenv("PATH", old_path.c_str(), 1);

    const auto wav = test_support::read_file(dir / "rec/sound.wav");
    // A 44-byte header, 100 two-byte samples, 40 bytes for the silence of 10, and 100 samples
    // again: 484 bytes, so the size at 40 is 440 and the one at 4 is 476.
    ASSERT_EQ(44u + 200 + 40 + 200, wav.size());
    EXPECT_EQ(wav.size() - 44, le32(wav, 40));
    EXPECT_EQ(wav.size() - 8, le32(wav, 4));
    EXPECT_EQ(0xFE, wav[44]);
    EXPECT_EQ(0, wav[44 + 200]) << "the silence follows the first samples";
    EXPECT_EQ(0xFE, wav[44 + 240]);
}

TEST(camera_port, samples_the_script_and_gives_nothing_before_its_first_key)
{
    camera_script script;
    std::istringstream in("key 2 pos 1 2 3 look 0 0\n");
    ASSERT_TRUE(script.parse(in));
    camera_port port(script);
    // The only key is at 2: 1.0 comes before it, while 5.0 lies past it and still gets its values.
    EXPECT_FALSE(port.sample(1.0).has_value());
    ASSERT_TRUE(port.sample(5.0).has_value());
    EXPECT_EQ((std::array<float, 5>{1, 2, 3, 0, 0}), *port.sample(5.0));
}

}  // namespace
