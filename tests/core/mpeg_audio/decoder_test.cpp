// The decoder's framing: where frames are found and where the position ends,
// what it passes over, what happens when the data runs out or is damaged.
// Frames here are assembled by hand so that every bit is known.

#include "decode_all.h"
#include "hand_frames.h"
#include "mp2_reference.h"

#include "core/mpeg_audio/synthesis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

using namespace mpeg_test;

// Three different frames. `loud` holds 16-bit codes in subband 0 (704 bits
// up to its last code), `grouped` holds grouped 3-step codes (188 bits).
mono_frame_layout loud_layout()
{
    mono_frame_layout s;
    s.code = [](int gr, int k) { return uint32_t(32768 + int(20000 * std::sin(gr * 3 + k))); };
    return s;
}

mono_frame_layout grouped_layout()
{
    mono_frame_layout s;
    s.allocation = 1;
    s.code_bits = 5;
    s.grouped = true;
    s.scale_factor = 3;
    s.code = [](int gr, int) { return uint32_t(gr * 7 % 27); };
    return s;
}

mono_frame_layout falling_layout()
{
    mono_frame_layout s;
    s.scale_factor = 6;
    s.code = [](int gr, int k) { return uint32_t(60000 - 4000 * gr - 1000 * k); };
    return s;
}

constexpr uint64_t loud_payload = 32 + 88 + 2 + 6 + 12 * 3 * 16;
constexpr uint64_t grouped_payload = 32 + 88 + 2 + 6 + 12 * 5;
constexpr uint64_t frame_bits = mono_frame_bytes * 8;

std::vector<uint8_t> three_frames()
{
    return concat({mono_frame(loud_layout()), mono_frame(grouped_layout()), mono_frame(falling_layout())});
}

TEST(framing, hand_made_frames_have_the_payload_the_tests_assume)
{
    uint64_t loud = 0, grouped = 0;
    mono_frame(loud_layout(), &loud);
    mono_frame(grouped_layout(), &grouped);
    EXPECT_EQ(loud, loud_payload);
    EXPECT_EQ(grouped, grouped_payload);
}

TEST(framing, decodes_a_hand_made_stream_like_libmpg123)
{
    const auto stream = three_frames();
    const auto ours = decode_all(stream);
    ASSERT_EQ(ours.frames, 3);
    EXPECT_EQ(ours.rate, 32000);
    EXPECT_EQ(ours.channels, 1);
    const auto ref = mp2_reference::decode_with_mpg123(stream, false);
    ASSERT_TRUE(ref.error.empty()) << ref.error;
    ASSERT_EQ(ref.s16.size(), ours.s16.size());
    for (std::size_t i = 0; i < ref.s16.size(); ++i)
        ASSERT_LE(std::abs(ref.s16[i] - ours.s16[i]), 2) << "sample " << i;
}

// The position after a frame is just past its last sample code, moved up to
// the alignment; the next search starts there.
struct alignment_case {
    const char* name;
    unsigned alignment;
    uint64_t first_end, second_end;
};

const alignment_case alignment_cases[] = {
    {"none", 0, grouped_payload, frame_bits + loud_payload},
    {"bytes", 8, 192, frame_bits + loud_payload},
    {"words_of_32", 32, 192, frame_bits + loud_payload},
    {"odd_size_7", 7, 189, 3010},
    {"odd_size_12", 12, 192, 3012},
};

void PrintTo(const alignment_case& c, std::ostream* os) { *os << c.name; }

class alignment : public ::testing::TestWithParam<alignment_case> {};

TEST_P(alignment, position_ends_after_the_last_sample_code)
{
    const auto& c = GetParam();
    const auto stream = concat({mono_frame(grouped_layout()), mono_frame(loud_layout())});
    mpeg_audio dec(stream.data(), stream.size(), mpeg_audio::mpeg1_layer2, mpeg_audio::bit_order::msb_first, c.alignment);
    const auto d = decode_all(dec, 0, stream.size() * 8);
    ASSERT_EQ(d.frames, 2);
    EXPECT_EQ(d.ends[0], c.first_end);
    EXPECT_EQ(d.ends[1], c.second_end);
}

INSTANTIATE_TEST_SUITE_P(framing, alignment, ::testing::ValuesIn(alignment_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Full-scale samples: a frame whose subband 0 swings to twice full scale
// clamps to 32,767 and -32,768, as libmpg123 does.
TEST(framing, full_scale_clamps)
{
    mono_frame_layout s;
    s.code = [](int gr, int) { return gr < 6 ? 65535u : 0u; };
    const auto frame = mono_frame(s);
    const auto stream = concat({frame, frame, frame});
    const auto ours = decode_all(stream);
    ASSERT_EQ(ours.frames, 3);
    int high = 0, low = 0;
    for (std::size_t i = 0; i < ours.s16.size(); ++i) {
        if (ours.pcm[i] >= 1.0) {
            EXPECT_EQ(ours.s16[i], 32767) << "sample " << i << " = " << ours.pcm[i];
            ++high;
        }
        if (ours.pcm[i] <= -1.0) {
            EXPECT_EQ(ours.s16[i], -32768) << "sample " << i << " = " << ours.pcm[i];
            ++low;
        }
    }
    EXPECT_GT(high, 0);
    EXPECT_GT(low, 0);
    const auto ref = mp2_reference::decode_with_mpg123(stream, false);
    ASSERT_EQ(ref.s16.size(), ours.s16.size());
    for (std::size_t i = 0; i < ref.s16.size(); ++i)
        ASSERT_LE(std::abs(ref.s16[i] - ours.s16[i]), 2) << "sample " << i;
}

// Headers the decoder cannot or must not decode are taken as ones that
// happened to be in other data: the search goes on from the next bit and
// finds the real frame behind them.
struct passed_over_case {
    const char* name;
    header_fields header;
};

header_fields with(uint32_t header_fields::*field, uint32_t value)
{
    header_fields h;
    h.*field = value;
    return h;
}

const passed_over_case passed_over_cases[] = {
    {"layer_1", with(&header_fields::id_layer, 0b111)},
    {"layer_3", with(&header_fields::id_layer, 0b101)},
    {"reserved_layer", with(&header_fields::id_layer, 0b100)},
    {"mpeg2_layer2_not_accepted", with(&header_fields::id_layer, 0b010)},
    {"mpeg2_layer3", with(&header_fields::id_layer, 0b001)},
    {"forbidden_bitrate", with(&header_fields::bitrate_index, 15)},
    {"reserved_sampling_rate", with(&header_fields::sampling_index, 3)},
    {"mono_at_384k_has_no_table", with(&header_fields::bitrate_index, 14)},
    {"mono_at_224k_has_no_table", with(&header_fields::bitrate_index, 11)},
    {"stereo_at_32k_has_no_table", [] { header_fields h; h.mode = 0; h.bitrate_index = 1; return h; }()},
    {"stereo_at_80k_has_no_table", [] { header_fields h; h.mode = 1; h.bitrate_index = 5; return h; }()},
};

void PrintTo(const passed_over_case& c, std::ostream* os) { *os << c.name; }

class passed_over : public ::testing::TestWithParam<passed_over_case> {};

TEST_P(passed_over, search_goes_on_to_the_real_frame)
{
    bit_writer fake;
    put_header(fake, GetParam().header);
    fake.pad_to(40);  // the rest of the false frame: zeros, no sync
    const auto real = mono_frame(loud_layout());
    const auto stream = concat({fake.bytes(), real});

    const auto clean = decode_all(real);
    const auto d = decode_all(stream);
    ASSERT_EQ(d.frames, 1);
    EXPECT_EQ(d.ends[0], 40 * 8 + loud_payload);
    EXPECT_EQ(d.s16, clean.s16);

    // With nothing behind it, the false header gives no frame at all.
    const auto alone = decode_all(fake.bytes());
    EXPECT_EQ(alone.frames, 0);
}

INSTANTIATE_TEST_SUITE_P(framing, passed_over, ::testing::ValuesIn(passed_over_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Twelve ones inside other data can look like a header. When the data that
// header announces needs more bits than the frame length it gives, it is not
// a frame: the search goes on and finds the real frame that starts inside it,
// even when the false frame's data would have run past the end of the stream.
TEST(framing, header_whose_data_overruns_its_length_is_passed_over)
{
    bit_writer fake;
    header_fields h;
    h.sampling_index = 1;  // 48 kHz: 192-byte frames at 64 kbit/s, 27 subbands
    put_header(fake, h);
    // Largest allocations everywhere, all 65,535 steps (16-bit codes): 4-bit
    // fields for subbands 0-10, 3-bit for 11-22, 2-bit for 23-26.
    for (int sb = 0; sb < 27; ++sb)
        fake.put(sb < 11 ? 15 : sb < 23 ? 7 : 3, sb < 11 ? 4 : sb < 23 ? 3 : 2);
    for (int sb = 0; sb < 27; ++sb)
        fake.put(2, 2);
    for (int sb = 0; sb < 27; ++sb)
        fake.put(10, 6);
    // 12 granules × 27 × 3 × 16 = 15,552 bits of samples would follow: far
    // past the 192 bytes the header claims and past the end of the stream.
    // The real frame starts 120 bytes in.
    fake.pad_to(120);
    const auto real = mono_frame(loud_layout());
    const auto stream = concat({fake.bytes(), real});
    const auto d = decode_all(stream);
    ASSERT_EQ(d.frames, 1);
    EXPECT_EQ(d.ends[0], 120 * 8 + loud_payload);
    EXPECT_EQ(d.s16, decode_all(real).s16);
}

TEST(framing, garbage_before_the_stream_is_skipped)
{
    // Bytes below 0x80 never hold twelve ones in a row; an MP3 header and a
    // run of 0xFF (Layer I bits after the sync) are passed over as well.
    std::mt19937 rng(7);
    std::vector<uint8_t> garbage(301);
    for (auto& b : garbage)
        b = uint8_t(rng() & 0x7F);
    const std::vector<uint8_t> mp3_header = {0xFF, 0xFB, 0x90, 0x64, 0x00, 0x00};
    const std::vector<uint8_t> ones(17, 0xFF);
    const auto clean_stream = three_frames();
    const auto clean = decode_all(clean_stream);

    const auto stream = concat({garbage, mp3_header, garbage, ones, clean_stream});
    const auto d = decode_all(stream);
    ASSERT_EQ(d.frames, 3);
    EXPECT_EQ(d.s16, clean.s16);
    const uint64_t offset = (garbage.size() * 2 + mp3_header.size() + ones.size()) * 8;
    EXPECT_EQ(d.ends[0], offset + loud_payload);
}

// A frame cut by the limit is not decoded: the call reports no frame, keeps
// the position at the search's start, gives silence, and leaves the synthesis
// as it was, so that the same frame decodes normally once more data is there.
struct cut_case {
    const char* name;
    uint64_t cut;  // limit in bits
    int frames_before;
};

const cut_case cut_cases[] = {
    {"before_a_sync_word_fits", 15, 0},
    {"inside_the_first_header", 20, 0},
    {"after_the_first_header", 32, 0},
    {"inside_the_allocation", 100, 0},
    {"inside_the_scale_factor", 125, 0},
    {"inside_the_samples", 400, 0},
    {"one_bit_short_of_the_end", loud_payload - 1, 0},
    {"exactly_at_the_payload_end", loud_payload, 1},
    {"inside_the_second_frame", frame_bits + 150, 1},
    {"at_the_second_frame_end", frame_bits + grouped_payload, 2},
    {"inside_the_third_header", 2 * frame_bits + 31, 2},
};

void PrintTo(const cut_case& c, std::ostream* os) { *os << c.name; }

class cut_short : public ::testing::TestWithParam<cut_case> {};

TEST_P(cut_short, frame_is_not_decoded_and_nothing_is_lost)
{
    const auto& c = GetParam();
    const auto stream = three_frames();
    const auto whole = decode_all(stream);
    ASSERT_EQ(whole.frames, 3);

    mpeg_audio dec(stream.data(), stream.size());
    auto first = decode_all(dec, 0, c.cut);
    ASSERT_EQ(first.frames, c.frames_before);

    uint64_t pos = first.frames ? first.ends.back() : 0;
    const uint64_t before = pos;
    std::array<int16_t, mpeg_audio::max_output_samples> buf;
    buf.fill(1234);
    int samples = -1, rate = -1, channels = -1;
    EXPECT_EQ(dec.decode_frame(pos, c.cut, buf, samples, rate, channels), 0);
    EXPECT_EQ(pos, before);
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(rate, 0);
    EXPECT_EQ(channels, 0);
    for (int16_t s : buf)
        ASSERT_EQ(s, 0);

    // Resume with all the data: the result is the uninterrupted decode.
    const auto rest = decode_all(dec, pos, stream.size() * 8);
    std::vector<int16_t> joined = first.s16;
    joined.insert(joined.end(), rest.s16.begin(), rest.s16.end());
    EXPECT_EQ(joined, whole.s16);
}

INSTANTIATE_TEST_SUITE_P(framing, cut_short, ::testing::ValuesIn(cut_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(framing, limit_never_reaches_past_the_data)
{
    const auto stream = three_frames();
    const auto whole = decode_all(stream);
    // The last frame's padding is cut off: the limit the caller gives is far
    // past the end, but reads stop at the array's end.
    const std::vector<uint8_t> shorter(stream.begin(), stream.begin() + 2 * mono_frame_bytes + 20);
    mpeg_audio dec(shorter.data(), shorter.size());
    const auto d = decode_all(dec, 0, std::numeric_limits<uint64_t>::max());
    ASSERT_EQ(d.frames, 2);
    EXPECT_EQ(d.s16, std::vector<int16_t>(whole.s16.begin(), whole.s16.begin() + 2 * 1152));

    // A start position past the end finds nothing.
    uint64_t pos = shorter.size() * 8 + 5;
    std::array<int16_t, mpeg_audio::max_output_samples> buf;
    int samples, rate, channels;
    EXPECT_EQ(dec.decode_frame(pos, std::numeric_limits<uint64_t>::max(), buf, samples, rate, channels), 0);
    EXPECT_EQ(pos, shorter.size() * 8 + 5);
}

TEST(framing, no_data_decodes_nothing)
{
    mpeg_audio dec(nullptr, 1000);
    uint64_t pos = 0;
    std::array<int16_t, mpeg_audio::max_output_samples> buf;
    int samples, rate, channels;
    EXPECT_EQ(dec.decode_frame(pos, 8000, buf, samples, rate, channels), 0);
    const std::vector<uint8_t> one = {0xFF};
    mpeg_audio tiny(one.data(), one.size());
    EXPECT_EQ(tiny.decode_frame(pos, 8, buf, samples, rate, channels), 0);
}

// A memory wired with its data lines reversed: the same stream with every
// byte's bits reversed reads the same through the least-significant-first
// reader.
TEST(framing, least_significant_bit_first_reads_reversed_bytes)
{
    const auto stream = three_frames();
    std::vector<uint8_t> reversed(stream.size());
    for (std::size_t i = 0; i < stream.size(); ++i) {
        uint8_t b = stream[i], r = 0;
        for (int k = 0; k < 8; ++k)
            r = uint8_t(r | (((b >> k) & 1) << (7 - k)));
        reversed[i] = r;
    }
    const auto normal = decode_all(stream);
    const auto lsb = decode_all(reversed, mpeg_audio::mpeg1_layer2, mpeg_audio::bit_order::lsb_first);
    ASSERT_EQ(lsb.frames, 3);
    EXPECT_EQ(lsb.s16, normal.s16);
    EXPECT_EQ(lsb.ends, normal.ends);
    // Read the usual way round, the reversed bytes hold no frame.
    EXPECT_EQ(decode_all(reversed).frames, 0);
}

// The synthesis carries 15 slots of history from frame to frame; resetting it
// makes a frame decode as if it were the first.
TEST(framing, synthesis_reset_forgets_the_history)
{
    const auto stream = three_frames();
    const auto whole = decode_all(stream);
    const std::vector<uint8_t> second_alone(stream.begin() + mono_frame_bytes, stream.end());
    const auto fresh = decode_all(second_alone);

    mpeg_audio dec(stream.data(), stream.size());
    auto d = decode_all(dec, 0, frame_bits + grouped_payload);
    ASSERT_EQ(d.frames, 2);
    dec.reset_synthesis();
    const auto again = decode_all(dec, frame_bits, frame_bits + grouped_payload);
    ASSERT_EQ(again.frames, 1);
    const std::vector<int16_t> second_in_stream(whole.s16.begin() + 1152, whole.s16.begin() + 2304);
    const std::vector<int16_t> second_fresh(fresh.s16.begin(), fresh.s16.begin() + 1152);
    EXPECT_EQ(again.s16, second_fresh);
    EXPECT_NE(again.s16, second_in_stream);
}

// Codes a correct encoder never writes: a grouped code past the last valid
// one (26 for three steps) and scale factor 63. They decode to bounded values.
TEST(framing, damaged_codes_stay_bounded)
{
    auto s = grouped_layout();
    s.code = [](int gr, int) { return gr % 2 ? 31u : 27u; };
    auto t = loud_layout();
    t.scale_factor = 63;
    const auto stream = concat({mono_frame(s), mono_frame(t)});
    const auto d = decode_all(stream);
    ASSERT_EQ(d.frames, 2);
    for (double x : d.pcm) {
        ASSERT_TRUE(std::isfinite(x));
        ASSERT_LT(std::fabs(x), 8.0);
    }
}

// Damaged streams: random bytes sprinkled with sync words and headers, and a
// real stream with bits flipped. Nothing may read outside the data (run the
// suite under the address sanitizer), every decoded frame moves the position
// on, and the position stays within the limit.
TEST(framing, damaged_streams_never_run_away)
{
    std::mt19937 rng(20240611);
    const auto good = three_frames();
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> data;
        if (round % 2 == 0) {
            data.resize(64 + rng() % 2000);
            for (auto& b : data)
                b = uint8_t(rng());
            for (std::size_t at = rng() % 64; at + 4 < data.size(); at += 16 + rng() % 300) {
                data[at] = 0xFF;
                data[at + 1] = uint8_t(0xFC | (rng() & 1));  // MPEG-1 Layer II, CRC or not
            }
        } else {
            data = good;
            const int flips = 1 + int(rng() % 40);
            for (int f = 0; f < flips; ++f)
                data[rng() % data.size()] ^= uint8_t(1u << (rng() % 8));
        }
        const uint64_t limit = rng() % 4 == 0 ? uint64_t(rng() % (data.size() * 8)) : data.size() * 8;
        mpeg_audio dec(data.data(), data.size(), mpeg_audio::mpeg1_layer2 | mpeg_audio::mpeg2_layer2);
        uint64_t pos = 0;
        std::array<int16_t, mpeg_audio::max_output_samples> buf;
        int samples, rate, channels;
        int frames = 0;
        while (dec.decode_frame(pos, limit, buf, samples, rate, channels)) {
            ASSERT_LE(pos, limit);
            ASSERT_EQ(samples, 1152);
            ASSERT_TRUE(channels == 1 || channels == 2);
            ASSERT_LT(++frames, 10000) << "round " << round;
        }
    }
}

// The window's sums on AVX and on SSE2 give the same bits, so a stream sounds
// the same on every machine.
TEST(synthesis, every_vector_width_gives_the_same_bits)
{
    mpeg_layer2::synthesis best;
    mpeg_layer2::synthesis narrow(mpeg_layer2::synthesis::vectors::sse2);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> dist(-1.5, 1.5);
    for (int slot = 0; slot < 200; ++slot) {
        double in[32], a[32], b[32];
        for (double& x : in)
            x = dist(rng);
        best.run(in, a);
        narrow.run(in, b);
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "slot " << slot;
    }
}

}  // namespace
