// The MPEG board: a Z80 program (programs/mpeg_player.asm) plays stretches
// of a data ROM holding a stream that ffmpeg makes at test time, and the
// board's samples must be the decoder's frames at the volume and channel
// mode set; the serial receiver's timing and the player's ports on their own;
// and the whole path from a main-board command through the 68000.

#include "core/sound_board/mpeg_board.h"
#include "mp2_reference.h"
#include "sound_fixture.h"
#include "temp_dir.h"
#include "z80_program.h"

#include <gtest/gtest.h>

namespace {

using namespace sound_test;

constexpr uint32_t stream_at = 0x1000;
constexpr int frame_pairs = 1152;
constexpr uint16_t params = 0x0100;  // the program's parameter block

// A quarter second of stereo at 32 kHz, 192 kbit/s: seven 864-byte frames.
const std::vector<uint8_t>& stream()
{
    // Encoded on the first call and kept for the rest of the run, so ffmpeg runs once for all the
    // tests. A failed encode is kept too, as an empty vector. The result is shared and const: a
    // test that wants to damage the stream works on a copy.
    static const std::vector<uint8_t> s = [] {
        test_support::temp_dir dir;
        std::string error;
        auto out = mp2_reference::encode_mp2(dir.path(), mp2_reference::synthetic_signal(32000, 2, 0.25), 32000, 2,
                                             32000, 2, "192k", {}, error);
        EXPECT_FALSE(out.empty()) << error;
        return out;
    }();
    return s;
}
// 1152 sample pairs at 32 kHz last 36 ms, and 192,000 bit/s over 36 ms is 6,912 bits, or 864
// bytes. Frame n therefore starts at stream_at + n * 864.
constexpr uint32_t frame_bytes = 864;

// Leaves 0x1000 zero bytes on both sides of the stream. The zeros after it hold no frame header,
// which the loop test needs for a loop start with nothing to play.
std::vector<uint8_t> data_with_stream(const std::vector<uint8_t>& s)
{
    std::vector<uint8_t> data(stream_at + s.size() + 0x1000, 0);
    std::copy(s.begin(), s.end(), data.begin() + stream_at);
    return data;
}

// Addresses are byte offsets into the data ROM, with `end` one past the last byte. Channel mode 0
// is stereo, 1 sends the left channel to both sides, 2 the right, and 3 mutes both.
struct stretch {
    uint32_t start = 0, end = 0, loop_start = 0, loop_end = 0;
    int volume = 127;
    int channels = 0;
};

// Patches the 14-byte parameter block into the assembled program: four 3-byte addresses, high byte
// first (0x1000 is stored as 00 10 00), then the volume and the channel mode.
std::vector<uint8_t> player_program(const stretch& s)
{
    std::vector<uint8_t> p = z80_program("mpeg_player");
    EXPECT_GE(p.size(), std::size_t(params + 14));
    const uint32_t addresses[4] = {s.start, s.end, s.loop_start, s.loop_end};
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 3; ++b)
            p[params + std::size_t(i * 3 + b)] = uint8_t(addresses[i] >> (16 - 8 * b));
    // Stored inverted, so 127 becomes 0x80. The volume port uses the same form: writing 0x9F there
    // sets 0x60.
    p[params + 12] = uint8_t(~s.volume);
    p[params + 13] = uint8_t(s.channels);
    return p;
}

// What the board should play: the decoder's frames from start to end (and,
// looping, from loop start to loop end after them), scaled and routed.
struct expected_play {
    std::vector<float> left, right;
    int frames = 0;
};

// One decoder serves both stretches, so any state it carries between frames crosses the loop join
// as well. Positions are in bits, hence the factors of 8, and decode_frame moves `pos` on until no
// frame is left before the limit.
expected_play decoded(const std::vector<uint8_t>& data, const stretch& s, bool then_loop)
{
    mpeg_audio dec(data.data(), data.size());
    expected_play e;
    std::array<int16_t, mpeg_audio::max_output_samples> pcm;
    // Full volume is 127/128, just under unity, and 64 is exactly half. find_start compares floats
    // for equality, so this arithmetic has to give the very values the board outputs.
    const double v = s.volume / 128.0;
    const auto play = [&](uint32_t from, uint32_t to) {
        uint64_t pos = uint64_t(from) * 8;
        int n, rate, ch;
        while (dec.decode_frame(pos, uint64_t(to) * 8, pcm, n, rate, ch)) {
            ++e.frames;
            for (int i = 0; i < n; ++i) {
                const double l = pcm[std::size_t(2 * i)], r = pcm[std::size_t(2 * i + 1)];
                // Mode 2 replaces the left pick with the right sample and mode 1 the right pick
                // with the left; in mode 0 neither condition holds and both pass straight through.
                const double pick_l = s.channels == 2 ? r : l, pick_r = s.channels == 1 ? l : r;
                e.left.push_back(s.channels == 3 ? 0.0f : float(pick_l * v));
                e.right.push_back(s.channels == 3 ? 0.0f : float(pick_r * v));
            }
        }
    };
    play(s.start, s.end);
    // Only one pass of the loop is added. The board goes on looping, but the search needs just
    // this much to match somewhere in its output.
    if (then_loop)
        play(s.loop_start, s.loop_end);
    return e;
}

struct played {
    std::vector<float> left, right;
};

played run_board(mpeg_board& board, uint8_t command, double microseconds)
{
    played p;
    board.run(1000.0, p.left, p.right);  // the program's start-up turns receiving on
    board.receive(command);
    // The result also holds the start-up millisecond's output, so offsets into it count from
    // before the command was sent.
    for (double t = 0; t < microseconds; t += slice_us)
        board.run(slice_us, p.left, p.right);
    return p;
}

// Where `e` starts in `p` (the board is silent until the Z80 starts it), or -1.
long find_start(const played& p, const expected_play& e, std::size_t length)
{
    // Without the first check the comparison would read past the end of the expected samples; the
    // second covers a run too short to contain them.
    if (e.left.size() < length || p.left.size() < length)
        return -1;
    // Both channels must match at the same offset, bit for bit in value, over the whole length. A
    // length of 0 would match at once, which is why the first test checks the frame count before
    // searching.
    for (std::size_t k = 0; k + length <= p.left.size(); ++k) {
        if (std::equal(e.left.begin(), e.left.begin() + long(length), p.left.begin() + long(k)) &&
            std::equal(e.right.begin(), e.right.begin() + long(length), p.right.begin() + long(k)))
            return long(k);
    }
    return -1;
}

bool silent_from(const played& p, std::size_t from)
{
    for (std::size_t i = from; i < p.left.size(); ++i)
        if (p.left[i] != 0.0f || p.right[i] != 0.0f)
            return false;
    return true;
}

TEST(mpeg_board, the_program_plays_a_stretch_once_as_the_decoder_decodes_it)
{
    const auto& s = stream();
    ASSERT_FALSE(s.empty());
    const uint32_t end = stream_at + uint32_t(s.size());
    const struct {
        int volume, channels;
    } rows[] = {{127, 0}, {64, 1}, {100, 2}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "volume " << r.volume << " channel mode " << r.channels);
        const stretch st{stream_at, end, 0, 0, r.volume, r.channels};
        const auto data = data_with_stream(s);
        mpeg_board board(player_program(st), data);
        const auto e = decoded(data, st, false);
        // Guards against an empty or nearly empty expectation, which would match almost any
        // output.
        ASSERT_GE(e.frames, 6);
        // Seven frames of 36 ms last 252 ms, so 400 ms leaves a tail in which to check for silence
        // and the stopped state.
        const played p = run_board(board, 0xD1, 400'000);
        const long at = find_start(p, e, e.left.size());
        ASSERT_GE(at, 0) << "the decoder's frames do not appear in the board's output";
        EXPECT_TRUE(silent_from(p, std::size_t(at) + e.left.size())) << "not silent after the stretch";
        EXPECT_EQ(board.play_mode(), mpeg_board::stopped);
        EXPECT_EQ(board.ram()[2], 1) << "bytes the program received";
    }
}

TEST(mpeg_board, channel_mode_3_is_silent)
{
    const auto& s = stream();
    const stretch st{stream_at, stream_at + uint32_t(s.size()), 0, 0, 127, 3};
    mpeg_board board(player_program(st), data_with_stream(s));
    const played p = run_board(board, 0xD1, 100'000);
    // 100 ms is well inside the 252 ms stretch. The board must still be playing, which shows that
    // the silence comes from the channel mode and not from a stretch that never started.
    EXPECT_EQ(board.play_mode(), mpeg_board::play_once);
    EXPECT_TRUE(silent_from(p, 0));
}

TEST(mpeg_board, a_damaged_frame_is_passed_over_and_the_stretch_plays_on)
{
    // The decoder looks for the next good frame itself, so a broken frame in
    // the middle does not end the stretch.
    auto s = stream();
    // Wipes the 4-byte header of the fourth frame, at stream bytes 2592 to 2595, and leaves the
    // rest of that frame in place.
    std::fill_n(s.begin() + 3 * frame_bytes, 4, 0x00);
    const stretch st{stream_at, stream_at + uint32_t(s.size()), 0, 0, 127, 0};
    const auto data = data_with_stream(s);
    mpeg_board board(player_program(st), data);
    const auto e = decoded(data, st, false);
    const auto whole = decoded(data_with_stream(stream()), st, false);
    // Exactly one frame may be lost. The board is then compared with the decoder's reading of the
    // same damaged data.
    EXPECT_EQ(e.frames, whole.frames - 1);
    const played p = run_board(board, 0xD1, 400'000);
    const long at = find_start(p, e, e.left.size());
    ASSERT_GE(at, 0);
    EXPECT_TRUE(silent_from(p, std::size_t(at) + e.left.size()));
}

TEST(mpeg_board, looping_goes_back_to_the_loop_start_and_stops_when_nothing_is_there)
{
    const auto& s = stream();
    const uint32_t end = stream_at + uint32_t(s.size());
    const auto data = data_with_stream(s);
    {
        SCOPED_TRACE("loop from the third frame");
        const stretch st{stream_at, end, stream_at + 2 * frame_bytes, end, 127, 0};
        mpeg_board board(player_program(st), data);
        const auto e = decoded(data, st, true);
        // The first pass takes 252 ms and the five frames from the third on another 180 ms. 600 ms
        // therefore covers the expected 432 ms and ends while the board is still looping.
        const played p = run_board(board, 0xD2, 600'000);
        EXPECT_GE(find_start(p, e, e.left.size()), 0);
        EXPECT_EQ(board.play_mode(), mpeg_board::loop);
        EXPECT_EQ(board.loop_start(), stream_at + 2 * frame_bytes);
    }
    {
        SCOPED_TRACE("loop start past the stream");
        // The loop starts where the stream ends, with only zero padding behind it, so the expected
        // output is a single pass followed by silence.
        const stretch st{stream_at, end, end, 0, 127, 0};
        mpeg_board board(player_program(st), data);
        const auto e = decoded(data, st, false);
        const played p = run_board(board, 0xD2, 400'000);
        const long at = find_start(p, e, e.left.size());
        ASSERT_GE(at, 0);
        EXPECT_TRUE(silent_from(p, std::size_t(at) + e.left.size()));
        EXPECT_EQ(board.play_mode(), mpeg_board::stopped);
    }
}

// A board whose Z80 only sits in HALT with interrupts off: the tests drive
// the ports themselves.
std::unique_ptr<mpeg_board> idle_board(const std::vector<uint8_t>& data = {})
{
    return std::make_unique<mpeg_board>(std::vector<uint8_t>{0xF3, 0x76}, data);  // DI, HALT
}

TEST(mpeg_board, received_bytes_arrive_1280_cycles_apart_and_overrun)
{
    auto b = idle_board();
    std::vector<float> l, r;
    b->port_out(0xF1, 0x00);  // mode byte
    b->port_out(0xF1, 0x04);  // receive on
    b->run(10.0, l, r);
    const uint64_t queued_at = b->cpu().cycles;
    b->receive(0x11);
    b->receive(0x22);
    EXPECT_EQ(b->port_in(0xF1), 0x85);

    std::vector<uint64_t> arrivals;
    int last = -1;
    // Two bytes need about 2,560 cycles; the limit of 4,000 ends the loop if one never arrives,
    // and the size check below then fails.
    while (arrivals.size() < 2 && b->cpu().cycles < queued_at + 4000) {
        b->run(1.0, l, r);  // about one HALT step at a time
        // An arrival shows only as a change of the pending byte, so the two bytes sent must
        // differ. -1 stands for none pending.
        if (b->pending_byte() != last) {
            last = b->pending_byte();
            arrivals.push_back(b->cpu().cycles);
        }
    }
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_GE(arrivals[0], queued_at + 1280);
    // The slack of 8 cycles is there because an arrival is noticed only after a run call returns.
    EXPECT_LE(arrivals[0], queued_at + 1280 + 8);
    EXPECT_GE(arrivals[1] - arrivals[0], 1280u);
    EXPECT_LE(arrivals[1] - arrivals[0], 1280u + 8);
    EXPECT_TRUE(b->cpu().irq_pending());

    // The second came before the first was read: overrun, and it replaced it.
    EXPECT_EQ(b->port_in(0xF1), 0x97);
    // Reading the data port clears the byte-ready bit, 0x02, taking the status from 0x97 to 0x95.
    // The overrun bit, 0x10, stays until a command clears it, and a further read gives 0.
    EXPECT_EQ(b->port_in(0xF0), 0x22);
    EXPECT_EQ(b->port_in(0xF1), 0x95);
    EXPECT_EQ(b->port_in(0xF0), 0x00);
    b->port_out(0xF1, 0x14);  // clear the overrun, receive stays on
    EXPECT_EQ(b->port_in(0xF1), 0x85);
    b->run(1.0, l, r);
    EXPECT_FALSE(b->cpu().irq_pending());
}

TEST(mpeg_board, bytes_are_dropped_while_receiving_is_off)
{
    auto b = idle_board();
    std::vector<float> l, r;
    b->port_out(0xF1, 0x00);  // mode byte; the serial command stays 0
    b->receive(0x33);
    // At about 4 cycles per microsecond this is well beyond the 1,280 cycles a byte takes, so a
    // byte that had been kept would have arrived.
    b->run(1000.0, l, r);
    EXPECT_EQ(b->queued_bytes(), 0u);
    EXPECT_EQ(b->pending_byte(), -1);
    EXPECT_EQ(b->port_in(0xF1), 0x85);
}

// Three consecutive ports take the address, high byte first: 0x1000 goes out as 0x00, 0x10, 0x00.
// The start address begins at port 0xE2 and the end address at 0xE5.
void set_address(mpeg_board& b, uint8_t first_port, uint32_t address)
{
    b.port_out(first_port, uint8_t(address >> 16));
    b.port_out(uint8_t(first_port + 1), uint8_t(address >> 8));
    b.port_out(uint8_t(first_port + 2), uint8_t(address));
}

TEST(mpeg_board, play_port_stops_at_once_restarts_from_the_start_and_start_port_sets_the_loop_while_playing)
{
    const auto& s = stream();
    auto b = idle_board(data_with_stream(s));
    std::vector<float> l, r;
    set_address(*b, 0xE2, stream_at);
    set_address(*b, 0xE5, stream_at + uint32_t(s.size()));
    EXPECT_EQ(b->start(), stream_at);
    b->port_out(0xE0, 1);
    EXPECT_EQ(b->position_bits(), uint64_t(stream_at) * 8);
    // 20 ms is shorter than one 36 ms frame, yet the position must already have moved past the
    // start.
    b->run(20'000.0, l, r);
    EXPECT_GT(b->position_bits(), uint64_t(stream_at) * 8);
    // The ports give the position as a byte address, so the bit count is shifted by 3 for the low
    // byte and by 11 for the middle one. At byte 0x1360 they would read 0x60 and 0x13.
    EXPECT_EQ(b->port_in(0xE4), uint8_t(b->position_bits() >> 3));
    EXPECT_EQ(b->port_in(0xE3), uint8_t(b->position_bits() >> 11));

    // While playing, the start port sets the loop start.
    set_address(*b, 0xE2, stream_at + frame_bytes);
    EXPECT_EQ(b->start(), stream_at);
    EXPECT_EQ(b->loop_start(), stream_at + frame_bytes);

    b->port_out(0xE0, 0);
    // Drops what was played before the stop, so only later samples are checked. The check that
    // some exist matters because all_of is true for an empty range.
    l.clear();
    r.clear();
    b->run(2'000.0, l, r);
    ASSERT_FALSE(l.empty());
    EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](float x) { return x == 0.0f; }));
    EXPECT_TRUE(std::all_of(r.begin(), r.end(), [](float x) { return x == 0.0f; }));

    b->port_out(0xE0, 1);
    // Playing again begins at the start address, neither at the new loop start nor where the stop
    // fell.
    EXPECT_EQ(b->position_bits(), uint64_t(stream_at) * 8);
    b->port_out(0xE8, 0x9F);
    EXPECT_EQ(b->volume(), 0x60);
    // The low two bits of 0xFE select mode 2.
    b->port_out(0xE9, 0xFE);
    EXPECT_EQ(b->channel_mode(), 2);
}

TEST(mpeg_board, main_board_commands_reach_it_through_the_68000_and_music_gain_scales_it)
{
    const auto& s = stream();
    const stretch st{stream_at, stream_at + uint32_t(s.size()), 0, 0, 127, 0};
    std::vector<uint8_t> mpeg_program = player_program(st);
    std::vector<uint8_t> data = data_with_stream(s);
    images im;
    int peak[2] = {0, 0};
    // Two fresh boards differ only in the music gain. The check of the received byte runs for
    // both, so silence in the second is not due to a command that got lost.
    for (int g = 0; g < 2; ++g) {
        auto b = std::make_unique<cvaudio>(im.program, im.samples1, im.samples2);
        b->attach_mpeg_board(mpeg_program, data);
        b->reset();
        b->music_gain = g == 0 ? 1.0f : 0.0f;
        EXPECT_EQ(command_and_reply(*b, mpeg_play), 0xD1);
        // 3,000 slices of 41 us are 123 ms, enough for about three frames of the stream.
        const auto out = run_slices(*b, 3000);
        EXPECT_EQ(b->mpeg()->ram()[1], 0xD1) << "the byte the Z80 received";
        for (int16_t x : out)
            peak[g] = std::max(peak[g], std::abs(int(x)));
    }
    EXPECT_GT(peak[0], 1000);
    EXPECT_EQ(peak[1], 0);
}

}  // namespace
