/*
 * Runs the recorder against a shell script that stands in for ffmpeg, so the tests can see the
 * exact arguments and bytes it was sent and can make it fail, quit early or hang. The fixture puts
 * the script first in PATH and steers it through environment variables. A recording goes through
 * start(), then frames and silence, then finish(), which leaves a video from the encoder and a
 * wave file written by the recorder itself. The last test uses the real encoder where there is
 * one.
 */
#include "host/media/recording/video_recorder.h"

#include "host/system/platform/process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// FAKE_FFMPEG_MODE: "" reads all input into "stdin" and exits with
// FAKE_FFMPEG_EXIT; "refuse" exits at once without reading; "hang" never
// reads and never ends on its own.
constexpr const char* fake_ffmpeg = R"(#!/bin/sh
printf '%s\n' "$0" "$@" > "$FAKE_FFMPEG_DIR/args"
case "$FAKE_FFMPEG_MODE" in
  refuse) exit 0 ;;
  hang) exec sleep 30 ;;
esac
cat > "$FAKE_FFMPEG_DIR/stdin"
exit "${FAKE_FFMPEG_EXIT:-0}"
)";

// Wave headers are little-endian; building the value byte by byte gives the same result on any
// host and at any alignment.
uint32_t le32(const std::vector<uint8_t>& b, std::size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// `tools` holds the script and what it captured, apart from `dir`, where the recordings go. The
// environment belongs to the whole process, so SetUp() sets the script's variables afresh for each
// test.
class recorder : public test_support::temp_dir_test {
protected:
    void SetUp() override
    {
        const fs::path script = tools.write("bin/ffmpeg", std::string(fake_ffmpeg));
        ::chmod(script.c_str(), 0755);
        old_path = std::getenv("PATH");
        // Put in front of the old value, not in its place, because the script itself needs `cat`
        // and `sleep`.
        setenv("PATH", (tools.path().string() + "/bin:" + old_path).c_str(), 1);
        setenv("FAKE_FFMPEG_DIR", tools.path().c_str(), 1);
        mode("");
        setenv("FAKE_FFMPEG_EXIT", "0", 1);
        // Limits a busy machine keeps within; only the test of a hanging
        // encoder, which waits them out, makes them short.
        rec.stall_limit = 5s;
        rec.exit_limit = 5s;
    }
    void TearDown() override
    {
        // Shortened first, so that an encoder still hanging when a test ends doesn't hold up the
        // teardown for the full 5 seconds.
        rec.exit_limit = 300ms;
        rec.finish();
        setenv("PATH", old_path.c_str(), 1);
    }
    static void mode(const char* m) { setenv("FAKE_FFMPEG_MODE", m, 1); }
    // The script prints one argument per line with its own path first, so an argument holding a
    // line break would come back as two.
    std::vector<std::string> logged_arguments() const
    {
        std::ifstream in(tools / "args");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The script writes this file before it looks at its mode, so the file shows a start even when
    // the encoder refuses or hangs.
    bool encoder_ran() const { return fs::exists(tools / "args"); }

    test_support::temp_dir tools;
    std::string old_path;
    video_recorder rec;
};

TEST_F(recorder, odd_output_records_even_frames_and_a_wav_whose_sizes_match_the_file)
{
    const int w = 1281, h = 721;
    std::vector<uint32_t> picture(std::size_t(w) * h, 0x11223344);
    picture[0] = 0x80A0B0C0;           // A=80 R=A0 G=B0 B=C0
    picture[1279] = 0x01020304;        // the last column kept
    picture[1280] = 0xFFFFFFFF;        // the odd column left out
    // The folder doesn't exist yet, is two levels deep and has a space in its name; all of that
    // has to work.
    const std::string folder = (dir / "out/run 1").string();

    ASSERT_TRUE(rec.start(folder, w, h, 30)) << rec.error;
    EXPECT_TRUE(rec.active());
    EXPECT_EQ(1280, rec.width);
    EXPECT_EQ(720, rec.height);
    ASSERT_TRUE(rec.add_video_frame(picture.data(), w, h, w)) << rec.error;
    ASSERT_TRUE(rec.add_video_frame(picture.data(), w, h, w)) << rec.error;
    // The count is in sample frames: 1000 of them at 4 bytes make the 4000 bytes checked below.
    ASSERT_TRUE(rec.add_silence(1000)) << rec.error;
    ASSERT_TRUE(rec.finish()) << rec.error;
    EXPECT_FALSE(rec.active());
    EXPECT_TRUE(rec.finish()) << "finishing again does nothing";

    const std::vector<std::string> expected_arguments = {
        "ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pixel_format", "rgba", "-video_size", "1280x720",
        "-framerate", "30", "-i", "-", "-c:v", "libx264", "-preset", "slow", "-crf", "12", "-pix_fmt", "yuv420p",
        "-movflags", "+faststart", "file:" + folder + "/video.mp4"};
    auto args = logged_arguments();
    ASSERT_FALSE(args.empty());
    args[0] = "ffmpeg";  // the shell gives the script its own path there; the rest is verbatim
    EXPECT_EQ(expected_arguments, args);

    const auto video = test_support::read_file(tools / "stdin");
    // Both frames at the even size, with no row padding and nothing in between.
    ASSERT_EQ(2u * 1280 * 720 * 4, video.size());
    // The pixel is a 0xAARRGGBB word, while the encoder is told `rgba`, so the bytes go out as
    // red, green, blue, alpha.
    EXPECT_EQ((std::vector<uint8_t>{0xA0, 0xB0, 0xC0, 0x80}), std::vector<uint8_t>(video.begin(), video.begin() + 4));
    EXPECT_EQ((std::vector<uint8_t>{0x02, 0x03, 0x04, 0x01}),
              std::vector<uint8_t>(video.begin() + 1279 * 4, video.begin() + 1280 * 4));
    EXPECT_EQ((std::vector<uint8_t>{0x22, 0x33, 0x44, 0x11}),
              std::vector<uint8_t>(video.begin() + 1280 * 4, video.begin() + 1281 * 4))
        << "row 1 starts right after 1280 pixels of row 0";

    const auto wav = test_support::read_file(folder + "/sound.wav");
    ASSERT_EQ(44u + 4000u, wav.size());
    EXPECT_EQ(0, std::memcmp(wav.data(), "RIFF", 4));
    // The RIFF size leaves out its own 8-byte start: 4044 - 8 = 4036. The data size further down
    // leaves out the whole 44-byte header.
    EXPECT_EQ(wav.size() - 8, le32(wav, 4));
    EXPECT_EQ(0, std::memcmp(wav.data() + 8, "WAVEfmt ", 8));
    EXPECT_EQ(16u, le32(wav, 16));
    EXPECT_EQ(0x00020001u, le32(wav, 20));  // PCM, two channels
    EXPECT_EQ(48000u, le32(wav, 24));
    // Bytes per second: 48000 x 4.
    EXPECT_EQ(192000u, le32(wav, 28));
    EXPECT_EQ(0x00100004u, le32(wav, 32));  // 4 bytes a frame, 16 bits
    EXPECT_EQ(0, std::memcmp(wav.data() + 36, "data", 4));
    EXPECT_EQ(wav.size() - 44, le32(wav, 40));
}

// Refusals that come before any process starts.
TEST_F(recorder, bad_sizes_and_paths_are_refused_before_ffmpeg_starts)
{
    struct row {
        const char* why;
        std::string folder;
        int width, height;
        const char* error;
    };
    const row rows[] = {
        {"one pixel", (dir / "a").string(), 1, 1, "renderer output is too small"},
        {"a quote", (dir / "it's").string(), 64, 64, "recording path contains unsupported shell characters"},
        {"an ampersand", (dir / "a&b").string(), 64, 64, "recording path contains unsupported shell characters"},
        {"a non-ASCII letter", (dir / "caf\xC3\xA9").string(), 64, 64,
         "recording path contains unsupported shell characters"},
    };
    for (const row& r : rows) {
        // A new recorder for each row, so an error left by the row before can't satisfy the check.
        video_recorder fresh;
        EXPECT_FALSE(fresh.start(r.folder, r.width, r.height, 60)) << r.why;
        EXPECT_EQ(r.error, fresh.error) << r.why;
        EXPECT_FALSE(fresh.active()) << r.why;
    }
    EXPECT_FALSE(encoder_ran());
}

TEST_F(recorder, a_missing_ffmpeg_is_reported)
{
    // The whole PATH is replaced by a folder that was never made, which hides the fake script and
    // any installed encoder. TearDown() puts the old value back.
    setenv("PATH", (dir / "empty").c_str(), 1);
    EXPECT_FALSE(rec.start((dir / "out").string(), 64, 64, 60));
    EXPECT_EQ("couldn't start ffmpeg", rec.error);
    // The encoder is started before the wave file is created, so a failed start leaves no sound
    // file behind.
    EXPECT_FALSE(fs::exists(dir / "out/sound.wav"));
}

TEST_F(recorder, a_failing_ffmpeg_exit_status_fails_the_finish)
{
    setenv("FAKE_FFMPEG_EXIT", "3", 1);
    ASSERT_TRUE(rec.start((dir / "out").string(), 64, 64, 60));
    EXPECT_FALSE(rec.finish());
    EXPECT_EQ("ffmpeg did not finish successfully", rec.error);
    EXPECT_FALSE(rec.finish()) << "again: still the error";
    // With no samples added, the file is just its 44-byte header.
    EXPECT_EQ(44u, test_support::read_file(dir / "out/sound.wav").size()) << "the wave file is still complete";
}

TEST_F(recorder, an_ffmpeg_that_stops_reading_ends_the_recording_without_killing_the_program)
{
    mode("refuse");
    // A frame is 1 MiB, far more than a pipe normally buffers, so the write can't complete unless
    // somebody reads.
    std::vector<uint32_t> picture(512 * 512);
    ASSERT_TRUE(rec.start((dir / "out").string(), 512, 512, 60));
    bool ok = true;
    // Stops at the first failure: one more call on the ended recording would report that it is not
    // active, not the reason checked below. Writing to a pipe without a reader raises SIGPIPE,
    // which by default would end the test program.
    for (int i = 0; i < 4 && ok; ++i)
        ok = rec.add_video_frame(picture.data(), 512, 512, 512);
    EXPECT_FALSE(ok);
    EXPECT_EQ("ffmpeg stopped accepting video frames", rec.error);
    EXPECT_FALSE(rec.active());
}

TEST_F(recorder, an_ffmpeg_that_hangs_is_given_up_on_within_the_limits)
{
    // The script replaces itself with `sleep`, so the sleeping process is the very one the
    // recorder started.
    mode("hang");
    rec.stall_limit = 300ms;
    rec.exit_limit = 300ms;
    std::vector<uint32_t> picture(512 * 512);
    ASSERT_TRUE(rec.start((dir / "out").string(), 512, 512, 60));
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(rec.add_video_frame(picture.data(), 512, 512, 512));
    EXPECT_EQ("ffmpeg stopped accepting video frames", rec.error);
    EXPECT_FALSE(rec.finish());
    // Well under the script's 30 seconds, so passing shows that the recorder gave up and didn't
    // just wait for the sleep to end.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 20s);
}

TEST_F(recorder, frame_and_state_errors)
{
    std::vector<uint32_t> picture(64 * 64);
    EXPECT_FALSE(rec.add_video_frame(picture.data(), 64, 64, 64));
    EXPECT_EQ("recording is not active", rec.error);
    // Cleared between the steps so that each check sees a message set by its own call.
    rec.error.clear();
    EXPECT_FALSE(rec.add_silence(1));
    EXPECT_EQ("WAV output is not open", rec.error);
    rec.error.clear();

    ASSERT_TRUE(rec.start((dir / "out").string(), 64, 64, 60));
    // A second start is refused but leaves the running recording alone: the calls after it fail
    // for their own reasons, not for being inactive.
    EXPECT_FALSE(rec.start((dir / "out").string(), 64, 64, 60));
    EXPECT_EQ("recording already started", rec.error);
    rec.error.clear();
    EXPECT_FALSE(rec.add_video_frame(picture.data(), 64, 62, 64));
    EXPECT_EQ("renderer output changed size during recording", rec.error);
    rec.error.clear();
    // 2^62 sample frames of 4 bytes are 2^64 bytes, which would wrap to 0 in 64 bits and look like
    // an empty request.
    EXPECT_FALSE(rec.add_silence(uint64_t(1) << 62));
    EXPECT_EQ("silent WAV audio size overflow", rec.error);
    EXPECT_EQ(0u, rec.wav_data_bytes);
}

TEST_F(recorder, samples_beyond_the_riff_limit_end_the_recording)
{
    // The RIFF size field is 32 bits wide and holds the data size plus 36, so the data may reach
    // 4294967295 - 36 = 4294967259 bytes. The counter is set directly, since writing 4 GiB would
    // take too long.
    ASSERT_TRUE(rec.start((dir / "out").string(), 64, 64, 60));
    // As if the frame step had appended all but the last sample frame.
    rec.wav_data_bytes = uint32_t(4294967259ull - 4);
    EXPECT_TRUE(rec.add_silence(0));
    EXPECT_TRUE(rec.add_silence(1)) << rec.error;
    EXPECT_EQ(4294967259u, rec.wav_data_bytes);
    // One sample frame too many is refused as a whole, and the counter stays where it was.
    EXPECT_FALSE(rec.add_silence(1));
    EXPECT_EQ("WAV recording exceeds the 4 GiB RIFF limit", rec.error);
    EXPECT_EQ(4294967259u, rec.wav_data_bytes);
}

TEST_F(recorder, a_wave_file_that_cannot_be_created_closes_the_encoder)
{
    fs::create_directories(dir / "out/sound.wav");  // a folder in the file's place
    EXPECT_FALSE(rec.start((dir / "out").string(), 64, 64, 60));
    EXPECT_EQ("couldn't create " + (dir / "out").string() + "/sound.wav", rec.error);
    // The encoder was already running when the wave file failed, so start() has to close its pipe
    // again before it returns false.
    EXPECT_EQ(nullptr, rec.video_pipe);
    EXPECT_TRUE(encoder_ran());
}

TEST_F(recorder, a_folder_that_cannot_be_created_is_reported_with_the_reason)
{
    // A plain file in the place of a parent folder makes the creation fail whatever rights the
    // user has, even for root.
    tools.write("file", std::string("x"));
    const std::string folder = (tools / "file").string() + "/sub";
    EXPECT_FALSE(rec.start(folder, 64, 64, 60));
    // Just the beginning is compared, as the reason after it is the system's own wording.
    EXPECT_EQ(0u, rec.error.rfind("couldn't create " + folder + ": ", 0)) << rec.error;
    EXPECT_FALSE(encoder_ran());
}

// The real encoder, where one is installed, must accept the command line
// and the raw frames: the file it makes has the recorded size and frames.
TEST(recorder_with_ffmpeg, the_installed_encoder_makes_a_video_of_the_frames_sent)
{
    // A plain TEST, so PATH is untouched and the lookup finds a real encoder. Both programs are
    // needed, the second to inspect the result.
    if (platform::find_program("ffmpeg").empty() || platform::find_program("ffprobe").empty())
        GTEST_SKIP() << "no ffmpeg here";
    test_support::temp_dir dir;
    video_recorder rec;
    std::vector<uint32_t> picture(66 * 49);
    // The multiplication scatters the colours over the picture. The OR with 0xFF000000 makes all
    // pixels opaque, whatever bits the shifted product leaves in the top byte.
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    ASSERT_TRUE(rec.start(dir.path().string(), 66, 49, 25)) << rec.error;
    for (int f = 0; f < 4; ++f)
        ASSERT_TRUE(rec.add_video_frame(picture.data(), 66, 49, 66)) << rec.error;
    ASSERT_TRUE(rec.finish()) << rec.error;
    const platform::process_output probe = platform::run_process(
        {platform::find_program("ffprobe"), "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
         "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", (dir / "video.mp4").string()});
    ASSERT_TRUE(probe.started);
    // The odd height of 49 was cut to 48, and all four frames sent were decoded again.
    EXPECT_EQ("h264,66,48,4\n", probe.output);
}

}  // namespace
