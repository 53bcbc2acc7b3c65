// The CVINPUT format: files the reader refuses and why, what it accepts,
// the exact text written and its version, random round trips, writes that
// fail without costing the old file, and the RAM hash against FNV-1a
// computed outside this program.

#include "host/input/input_replay/recording.h"

#include "board_fixture.h"
#include "fault_injection.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <random>
#include <climits>
#include <sstream>
#include <utility>

#include <sys/stat.h>

namespace {

using input_replay::recording;
// Takes recordings through text and files in both directions and compares the error strings
// exactly, an empty string meaning success. Bad texts go through read_error, good ones through
// read, and what write produces is read back and compared with same. Tests that need a known
// recording call small_recording, which builds a fresh one each time. A rule runs through the
// failure tests: a refused read leaves the caller's recording as it was, and a failed write leaves
// the old file as it was.
constexpr std::string_view game = board_test::game8;

// The 256 hex digits of a 128-byte image whose byte i is 37i mod 256: byte 1 is 25 and byte 7 is
// 03, since 259 - 256 = 3. The factor is odd, so no two of the 128 bytes are equal and a shifted
// or swapped byte shows. This must stay above bad_files, which uses it while globals are
// initialised in the order they are written.
const std::string eeprom_digits = [] {
    std::string s;
    for (int i = 0; i < 128; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", (i * 37) & 0xFF);
        s += two;
    }
    return s;
}();
// Three port bytes with nothing pressed, then eight analog channels at -1, which means not driven.
// That is a whole frame in versions 1 and 2; version 3 wants a twelfth value, the cheats.
const std::string idle_frame = "0 0 0 -1 -1 -1 -1 -1 -1 -1 -1\n";

std::string read_error(const std::string& text)
{
    std::istringstream in(text);
    recording out;
    // A mark that differs from the 1f the bad files carry, so a reader that stores the hash before
    // it has checked the rest is caught.
    out.ram_hash = 0x77;
    const std::string error = input_replay::read(in, game, out);
    if (!error.empty()) {
        EXPECT_EQ(out.ram_hash, 0x77u) << "a failed read leaves the recording alone";
    }
    return error;
}

struct bad_file {
    const char* name;
    std::string text;
    const char* error;
};

// One message covers every fault up to and including the hash; only what follows the hash has
// messages of its own.
const char* const header_error = "invalid input replay header, game or frame count";

// Frames are counted from 1 in the messages. A count of 1000000 passes the header and fails only
// at frame 2, where the data ends, while 1000001 fails in the header. Running out of data is
// reported as a bad value of the frame being read: as buttons if the frame has not begun, as
// analog input if it breaks off after the ports. The extra 0 after a version 1 frame would be the
// cheats word in version 3, but here it is left over and refused.
const bad_file bad_files[] = {
    {"no frames", "CVINPUT 1 cvtest 0 1f\n", header_error},
    {"more frames than a recording may hold", "CVINPUT 1 cvtest 1000001 1f\n" + idle_frame, header_error},
    {"as many frames as a recording may hold, but one there", "CVINPUT 1 cvtest 1000000 1f\n" + idle_frame,
     "invalid replay buttons at frame 2"},
    {"another magic", "CVINPUX 1 cvtest 1 1f\n" + idle_frame, header_error},
    {"version 4", "CVINPUT 4 cvtest 1 1f\n" + idle_frame, header_error},
    {"another game", "CVINPUT 1 cvtest45 1 1f\n" + idle_frame, header_error},
    {"a game name cut short", "CVINPUT 1 cvtes 1 1f\n" + idle_frame, header_error},
    {"no hash", "CVINPUT 1 cvtest 1", header_error},
    {"an empty file", "", header_error},
    {"version 2 without its EEPROM", "CVINPUT 2 cvtest 1 1f", "missing input replay EEPROM"},
    {"no image is only for version 3", "CVINPUT 2 cvtest 1 1f -\n" + idle_frame, "invalid input replay EEPROM"},
    {"capital hex digits", "CVINPUT 2 cvtest 1 1f " + std::string(256, 'A') + "\n" + idle_frame,
     "invalid input replay EEPROM"},
    {"an image short of a byte", "CVINPUT 2 cvtest 1 1f " + eeprom_digits.substr(2) + "\n" + idle_frame,
     "invalid input replay EEPROM"},
    {"a pressed value of -1", "CVINPUT 1 cvtest 1 1f\n-1 0 0 -1 -1 -1 -1 -1 -1 -1 -1\n",
     "invalid replay buttons at frame 1"},
    {"a button byte of 256", "CVINPUT 1 cvtest 1 1f\n0 256 0 -1 -1 -1 -1 -1 -1 -1 -1\n",
     "invalid replay buttons at frame 1"},
    {"an analog value of -2 in frame 2", "CVINPUT 1 cvtest 2 1f\n" + idle_frame + "0 0 0 -1 -2 -1 -1 -1 -1 -1 -1\n",
     "invalid replay analog input at frame 2"},
    {"an analog value of 256", "CVINPUT 1 cvtest 1 1f\n0 0 0 256 -1 -1 -1 -1 -1 -1 -1\n",
     "invalid replay analog input at frame 1"},
    {"fewer frames than announced", "CVINPUT 1 cvtest 3 1f\n" + idle_frame + idle_frame,
     "invalid replay buttons at frame 3"},
    {"a frame cut short", "CVINPUT 1 cvtest 1 1f\n0 0 0 -1 -1\n", "invalid replay analog input at frame 1"},
    {"a token after the last frame", "CVINPUT 1 cvtest 1 1f\n0 0 0 -1 -1 -1 -1 -1 -1 -1 -1 0\n",
     "unexpected data after input replay"},
    {"cheats past 32 bits", "CVINPUT 3 cvtest 1 1f -\n0 0 0 -1 -1 -1 -1 -1 -1 -1 -1 4294967296\n",
     "invalid replay cheats at frame 1"},
    {"negative cheats", "CVINPUT 3 cvtest 1 1f -\n0 0 0 -1 -1 -1 -1 -1 -1 -1 -1 -1\n",
     "invalid replay cheats at frame 1"},
    {"version 3 without cheats", "CVINPUT 3 cvtest 1 1f -\n" + idle_frame, "invalid replay cheats at frame 1"},
};

TEST(read_recording, refuses_bad_files_with_their_reason)
{
    for (const bad_file& c : bad_files)
        EXPECT_EQ(read_error(c.text), c.error) << c.name;
}

TEST(read_recording, takes_any_whitespace_and_trailing_blank_lines)
{
    // Line ends carry no meaning to this reader: the header is spread over three lines. The dash
    // stands for no image. The first frame's twelve values split into ports 1 to 3, channels 4 to
    // 11 and the largest cheats word, 4294967295; the second holds the upper limit of 255 for a
    // port and for a channel.
    std::istringstream in("CVINPUT\t3 cvtest 2\n\nABCDEF0123456789 -\n1 2 3 4 5 6 7 8 9 10 11 4294967295\n"
                          "255 0 0 -1 255 -1 -1 -1 -1 -1 0 0\n\n\n");
    recording rec;
    ASSERT_EQ(input_replay::read(in, game, rec), "");
    EXPECT_EQ(rec.ram_hash, 0xABCDEF0123456789u) << "the hash is hexadecimal, any case";
    EXPECT_TRUE(rec.eeprom.empty());
    ASSERT_EQ(rec.frames.size(), 2u);
    EXPECT_EQ(rec.frames[0].buttons, (std::array<uint8_t, 4>{1, 2, 3, 0})) << "three port bytes, the fourth 0";
    EXPECT_EQ(rec.frames[0].analog, (std::array<int32_t, 8>{4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(rec.frames[0].cheats, 0xFFFFFFFFu);
    EXPECT_EQ(rec.frames[1].analog[1], 255);
}

TEST(read_recording, version_2_carries_the_image)
{
    std::istringstream in("CVINPUT 2 cvtest 1 0 " + eeprom_digits + "\n" + idle_frame);
    recording rec;
    ASSERT_EQ(input_replay::read(in, game, rec), "");
    ASSERT_EQ(rec.eeprom.size(), 128u);
    EXPECT_EQ(rec.eeprom[1], 37);
    // The last byte is 4699 mod 256 = 91, so the image is checked at its far end as well as near
    // its start.
    EXPECT_EQ(rec.eeprom[127], (127 * 37) & 0xFF);
}

// One frame with input and one idle frame. The buttons name three bytes, so the fourth is zero,
// and the channels that are not set keep their default of -1.
recording small_recording()
{
    recording rec;
    rec.ram_hash = 0x0123456789ABCDEFull;
    game::input_frame f;
    f.buttons = {1, 0, 0x80};
    f.analog[0] = 128;
    rec.frames = {f, game::input_frame{}};
    return rec;
}

TEST(write_recording, the_version_follows_from_cheats_and_image)
{
    // Cheats in any frame make it version 3, otherwise an image makes it version 2, and with
    // neither it is version 1. The hash is written without leading zeros, so 0x0123456789ABCDEF
    // loses its first digit. In the first frame the first 128 is port byte 0x80 in decimal and the
    // second is channel 0.
    recording rec = small_recording();
    EXPECT_EQ(input_replay::to_text(game, rec),
              "CVINPUT 1 cvtest 2 123456789abcdef\n"
              "1 0 128 128 -1 -1 -1 -1 -1 -1 -1 \n"
              "0 0 0 -1 -1 -1 -1 -1 -1 -1 -1 \n");
    // Cheats in one frame give every frame line the extra column, with 0 where there are none,
    // because the version holds for the whole file.
    rec.frames[1].cheats = 2;
    EXPECT_EQ(input_replay::to_text(game, rec),
              "CVINPUT 3 cvtest 2 123456789abcdef -\n"
              "1 0 128 128 -1 -1 -1 -1 -1 -1 -1 0 \n"
              "0 0 0 -1 -1 -1 -1 -1 -1 -1 -1 2 \n");
    rec.frames[1].cheats = 0;
    rec.eeprom.assign(128, 0x0A);
    rec.ram_hash = 0;
    EXPECT_EQ(input_replay::to_text(game, rec).substr(0, 25), "CVINPUT 2 cvtest 2 0 0a0a");
}

// Compares the recordings field by field. The sizes are compared first, so the loop cannot read
// past the end of the second one.
bool same(const recording& a, const recording& b)
{
    if (a.ram_hash != b.ram_hash || a.eeprom != b.eeprom || a.frames.size() != b.frames.size())
        return false;
    for (std::size_t i = 0; i < a.frames.size(); ++i)
        if (a.frames[i].buttons != b.frames[i].buttons || a.frames[i].analog != b.frames[i].analog ||
            a.frames[i].cheats != b.frames[i].cheats)
            return false;
    return true;
}

TEST(write_recording, random_recordings_read_back_the_same)
{
    test_support::temp_dir dir;
    const std::string path = (dir / "run.cvinput").string();
    // The fixed seed gives the same recordings in each run, so a failing round can be repeated.
    std::mt19937_64 random(2024);
    for (int round = 0; round < 40; ++round) {
        recording rec;
        rec.ram_hash = random();
        if (random() % 2)
            rec.eeprom.resize(128);
        for (uint8_t& b : rec.eeprom)
            b = uint8_t(random());
        // At least one frame, because the reader refuses a recording without any.
        rec.frames.resize(1 + random() % 300);
        const bool cheats = random() % 3 == 0;
        for (game::input_frame& f : rec.frames) {
            // Only the port bytes are filled. The fourth byte is not in the file and reads back as
            // 0, so a random value there would make the comparison fail.
            for (std::size_t i = 0; i < game::input_port_count; ++i)
                f.buttons[i] = uint8_t(random());
            // The remainder is 0 to 256, so the value runs from -1 to 255, just what the reader
            // accepts.
            for (int32_t& a : f.analog)
                a = int32_t(random() % 257) - 1;
            f.cheats = cheats && random() % 4 == 0 ? uint32_t(random()) : 0;
        }
        ASSERT_EQ(input_replay::write(path, game, rec), "");
        std::ifstream in(path);
        recording back;
        ASSERT_EQ(input_replay::read(in, game, back), "") << "round " << round;
        EXPECT_TRUE(same(rec, back)) << "round " << round;
    }
}

// Starts each test with a good file at the path and keeps its bytes, so a test can show that a
// failed write left it as it was.
class write_failures : public test_support::temp_dir_test {
protected:
    void SetUp() override
    {
        path = (dir / "run.cvinput").string();
        ASSERT_EQ(input_replay::write(path, game, small_recording()), "");
        before = test_support::read_file(path);
    }
    std::string path;
    std::vector<uint8_t> before;
};

TEST_F(write_failures, a_bad_image_size_writes_nothing)
{
    recording rec = small_recording();
    rec.eeprom.assign(127, 0);
    EXPECT_EQ(input_replay::write(path, game, rec), "invalid input recording EEPROM");
    EXPECT_EQ(test_support::read_file(path), before);
}

TEST_F(write_failures, a_failed_write_keeps_the_old_file)
{
    recording rec = small_recording();
    // Fifty frames instead of two, so the new content differs from the old file and a partial
    // overwrite would show.
    rec.frames.resize(50);
    {
        // The inner block ends the fault before the file is read back and before the next write,
        // which has to fail for its own reason.
        fault_injection::scoped_fault full(fault_injection::fault::write_fails);
        EXPECT_EQ(input_replay::write(path, game, rec), "cannot write input replay: " + path);
    }
    EXPECT_EQ(test_support::read_file(path), before);
    // A file that cannot be made at all is told apart.
    EXPECT_EQ(input_replay::write((dir / "missing" / "run.cvinput").string(), game, rec),
              "cannot create input replay: " + (dir / "missing" / "run.cvinput").string());
}

TEST_F(write_failures, a_file_is_read_whole_and_only_a_regular_one)
{
    recording back;
    ASSERT_EQ(input_replay::read_file(path, game, back), "");
    EXPECT_EQ(back.ram_hash, small_recording().ram_hash);
    EXPECT_EQ(back.frames.size(), 2u);

    // A pipe or a folder named by mistake is refused at once; a missing
    // file cannot be opened.
    const std::string fifo = (dir / "pipe").string();
    // Opening a pipe for reading normally waits for a writer, and this one has none, so a reader
    // that did not refuse it could hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& p : {fifo, dir.path().string()})
        EXPECT_EQ(input_replay::read_file(p, game, back), p + " is no readable file");
    EXPECT_EQ(input_replay::read_file((dir / "none").string(), game, back),
              "cannot open input replay: " + (dir / "none").string());

    const std::string wide = (dir / "wide").string();
    // Spaces are legal between values, so the line's length is the only reason to refuse this
    // file. The unnamed stream closes at the end of the statement, which puts the text on disk
    // before the read.
    std::ofstream(wide) << "CVINPUT 1 cvtest 1 1f\n" << std::string(5000, ' ') << idle_frame;
    EXPECT_EQ(input_replay::read_file(wide, game, back), wide + " line 2 is longer than 4096 characters");
    EXPECT_EQ(back.frames.size(), 2u) << "a refused file leaves the recording alone";
}

TEST(ram_hash, is_fnv_1a_with_the_recordings_basis)
{
    // Reference values from Python: h = 1469598103934665603, then for each
    // byte h = ((h ^ byte) * 0x100000001B3) mod 2**64.
    EXPECT_EQ(input_replay::ram_hash({}, {}), 1469598103934665603ull);
    const uint8_t magic[] = {'C', 'V', 'I', 'N', 'P', 'U', 'T'};
    EXPECT_EQ(input_replay::ram_hash(magic, {}), 0x08a192f0efa3e086ull);

    // RAM byte i = (7i + 3) mod 256, work-RAM byte i = (13i >> 3) mod 256.
    auto board = board_test::make_board(game);
    // The two memories get different patterns, so that mixing them up changes the hash. Here byte
    // 1 is 10 and byte 37 wraps from 262 to 6; in work RAM byte 2 is 26 >> 3 = 3.
    for (std::size_t i = 0; i < board->ram_a.size(); ++i)
        board->ram_a[i] = uint8_t(i * 7 + 3);
    for (std::size_t i = 0; i < board->work_ram.size(); ++i)
        board->work_ram[i] = uint8_t((i * 13) >> 3);
    EXPECT_EQ(input_replay::ram_hash(*board), 0x92deea1888490383ull);
}

}  // namespace

namespace {

TEST(read_recording_file, reads_a_written_file_and_refuses_what_is_no_recording_file)
{
    test_support::temp_dir dir;
    const std::string path = (dir / "run.cvinput").string();
    ASSERT_EQ(input_replay::write(path, game, small_recording()), "");
    recording back;
    ASSERT_EQ(input_replay::read_file(path, game, back), "");
    EXPECT_TRUE(same(small_recording(), back));

    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The second line is one character over the limit of 4096. It holds no frame either, but the
    // length is what gets reported.
    const std::string long_line =
        dir.write("long.cvinput", "CVINPUT 1 " + std::string(game) + " 1 0\n" + std::string(4097, ' ') + "\n")
            .string();
    // /dev/zero never ends, so it has to be refused for what it is and not after reading it.
    const std::pair<std::string, std::string> cases[] = {
        {(dir / "none.cvinput").string(), "cannot open input replay: " + (dir / "none.cvinput").string()},
        {"/dev/zero", "/dev/zero is no readable file"},
        {fifo, fifo + " is no readable file"},
        {long_line, long_line + " line 2 is longer than 4096 characters"},
    };
    for (const auto& [file, error] : cases) {
        recording untouched = small_recording();
        EXPECT_EQ(input_replay::read_file(file, game, untouched), error);
        EXPECT_TRUE(same(untouched, small_recording()));
    }
}

// The limits hold the longest recording the writer can make: a million
// frames of the widest values, with the EEPROM and cheats words.
TEST(read_recording_file, the_limits_hold_the_largest_recording_the_writer_makes)
{
    recording rec;
    rec.eeprom.assign(128, 0xAB);
    rec.ram_hash = ~uint64_t(0);
    // One frame is enough: its line is measured and multiplied, which spares building a million of
    // them.
    rec.frames.resize(1);
    rec.frames[0].buttons.fill(255);
    // The reader would refuse this value, but the writer prints it, and its 11 characters are the
    // most an int32_t can take. With three ports of 255, the largest cheats word, a space after
    // each value and the line end, a frame line is 12 + 96 + 11 + 1 = 120 characters.
    rec.frames[0].analog.fill(INT32_MIN);
    rec.frames[0].cheats = UINT32_MAX;
    const std::string one = input_replay::to_text(game, rec);
    const std::size_t header = one.find('\n') + 1;
    const std::size_t frame_line = one.size() - header;
    EXPECT_LE(header, input_replay::file_limits.max_line);
    EXPECT_LE(frame_line, input_replay::file_limits.max_line);
    // The header was written with a count of 1, and 1000000 needs six more digits, which the 7
    // covers. The frames alone come to 120 million bytes.
    EXPECT_LE(header + 7 + frame_line * input_replay::max_frames, input_replay::file_limits.max_bytes);
}

}  // namespace
