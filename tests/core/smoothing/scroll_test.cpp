#include "core/smoothing/scroll.h"

#include <gtest/gtest.h>

namespace {

using namespace smoothing;

TEST(scroll, game_scroll_words_in_both_formats)
{
    struct row {
        const char* name;
        scroll_words w;
        uint32_t format;
        bool which;
        scroll_reading expected;
    };
    const row rows[] = {
        {"format 1, shown buffer", {0x1234, 0xF456, 0, 0, 4}, 1, false, {0x0034, 0xE056, 52.0f, 86.0f}},
        {"format 1, y flag clear", {0x1234, 0x7456, 0, 0, 0}, 1, false, {0x0034, 0x6056, 52.0f, 86.0f}},
        {"format 1, other buffer", {0x8101, 0x2010, 0x0002, 0x0001, 0}, 1, true, {0x8081, 0x2008, 129.5f, 8.5f}},
        {"fixed point, shown buffer", {0x0A30, 0x0100, 0, 0x0080, 0}, 0, false, {81, 257, 81.5f, 257.0f}},
        {"fixed point, other buffer", {0x0A30, 0x0100, 0x0A10, 0x0080, 0}, 0, true, {81, 193, 81.0f, 193.0f}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const scroll_reading s = read_scroll_state(r.w, r.format, r.which);
        EXPECT_EQ(s.x_word, r.expected.x_word);
        EXPECT_EQ(s.y_word, r.expected.y_word);
        EXPECT_EQ(s.x, r.expected.x);
        EXPECT_EQ(s.y, r.expected.y);
    }
    const scroll_words w{0x1234, 0x0FFF, 0, 0, 0};
    EXPECT_EQ(read_scroll_integers(true, 1, w, 7, 9), (std::pair<int32_t, int32_t>{0x034, 0x3FF}));
    EXPECT_EQ(read_scroll_integers(true, 0, w, 7, 9), (std::pair<int32_t, int32_t>{0x091, (0x0FFF + 33) & 0x3FF}));
    EXPECT_EQ(read_scroll_integers(false, 1, w, 0x1207, 0x1409), (std::pair<int32_t, int32_t>{0x007, 0x009}));
}

line_scroll_record record(int32_t frame, uint16_t value, uint8_t scene = 7)
{
    line_scroll_record r;
    r.frame = frame;
    r.scene = scene;
    r.scroll_word = 0x8000;
    r.control = 0x4000;
    r.values.fill(value);
    return r;
}

TEST(scroll, line_histories_keep_new_logic_frames)
{
    std::vector<line_scroll_record> h;
    note_line_record(h, record(10, 5));
    note_line_record(h, record(11, 5));  // repeated one frame later
    EXPECT_EQ(h.size(), 1u);
    note_line_record(h, record(12, 5));  // repeated two frames later
    EXPECT_EQ(h.size(), 2u);
    for (int32_t f : {14, 15, 16})
        note_line_record(h, record(f, uint16_t(f)));
    ASSERT_EQ(h.size(), 4u);
    EXPECT_EQ(h.front().frame, 12);
    note_line_record(h, record(19, 1));  // frames missing
    EXPECT_EQ(h.size(), 1u);
    note_line_record(h, record(20, 1, 8));  // another scene
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].scene, 8);
    EXPECT_TRUE(line_scroll_on(0x8000, 0x4000, 0x0000));
    EXPECT_FALSE(line_scroll_on(0x8000, 0x6000, 0x0000));
    EXPECT_FALSE(line_scroll_on(0x8000, 0x4000, 0x8000));
    EXPECT_FALSE(line_scroll_on(0x0000, 0x4000, 0x0000));
}

TEST(scroll, line_values_blend_across_the_wrap)
{
    struct row {
        const char* name;
        uint16_t from, to;
        double t;
        float expected;
    };
    const row rows[] = {
        {"500 to 10 passes 511", 500, 10, 11.0, 511.0f},
        {"at the later frame", 500, 10, 12.0, 522.0f},
        {"before the first frame", 500, 10, 5.0, 500.0f},
        {"a move of 200 shows the newest", 100, 300, 11.0, 300.0f},
        {"bank bits changed", 0x0200 | 100, 0x0400 | 102, 11.0, 102.0f},
    };
    float out[scroll_rows];
    for (const row& r : rows) {
        const std::vector<line_scroll_record> h{record(10, r.from), record(12, r.to)};
        ASSERT_TRUE(blend_line_scroll(h, record(12, 0), r.t, out)) << r.name;
        EXPECT_EQ(out[0], r.expected) << r.name;
        EXPECT_EQ(out[383], r.expected) << r.name;
    }
    const std::vector<line_scroll_record> one{record(10, 1)};
    EXPECT_FALSE(blend_line_scroll(one, record(10, 0), 10.0, out));
    const std::vector<line_scroll_record> two{record(10, 1), record(12, 2)};
    line_scroll_record changed = record(12, 0);
    changed.control = 0x4001;
    EXPECT_FALSE(blend_line_scroll(two, changed, 11.0, out));
}

TEST(scroll, ring_values_at_the_render_time)
{
    line_scroll_ring ring;
    const uint64_t frames = 20;  // newest frame 19
    for (int64_t f = 10; f < 20; ++f) {
        line_scroll_frame& e = ring[std::size_t(f & 15)];
        e.frame = f;
        e.scene = 3;
        e.pair = 1;
        e.values.fill(uint16_t(0x200 | (f == 19 ? 110 : 100)));
    }
    struct row {
        double t;
        float expected;
    };
    for (const row r : {row{20.0, 110.0f}, row{19.0, 110.0f}, row{19.5, 115.0f}, row{18.5, 105.0f}, row{12.0, 100.0f}}) {
        float out = -1.0f;
        ASSERT_TRUE(ring_line_scroll(ring, frames, 200, 3, 1, r.t, out)) << r.t;
        EXPECT_EQ(out, r.expected) << r.t;
    }
    float out = 0.0f;
    EXPECT_FALSE(ring_line_scroll(ring, frames, 0, 3, 2, 19.5, out));    // another layer's table
    EXPECT_FALSE(ring_line_scroll(ring, frames, 0, 4, 1, 19.5, out));    // another scene
    EXPECT_FALSE(ring_line_scroll(ring, frames, 384, 3, 1, 19.5, out));  // past the last line
    EXPECT_FALSE(ring_line_scroll(ring, frames, 0, 3, 1, -1.0, out));
    EXPECT_FALSE(ring_line_scroll(ring, frames, 0, 3, 1, 9.5, out));  // frame 9 was never stored
}

scroll_ring sky(const std::vector<float>& xs, int64_t first)
{
    scroll_ring ring;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        scroll_state& s = ring[std::size_t((first + int64_t(i)) & 15)];
        s.frame = int32_t(first + int64_t(i));
        s.precise_x = xs[i];
    }
    return ring;
}

TEST(scroll, background_samples_between_and_past_frames)
{
    // Between two stored frames: the step is taken in proportion.
    scroll_ring ring = sky({100, 100, 104}, 8);
    EXPECT_DOUBLE_EQ(sample_sky_scroll(ring, 0, 9.5, 10), -2.0);
    EXPECT_DOUBLE_EQ(sample_sky_scroll(ring, 0, 10.0, 10), 0.0);
    // Past the newest frame: the last step continues, at most one frame.
    EXPECT_DOUBLE_EQ(sample_sky_scroll(ring, 0, 10.5, 10), 2.0);
    EXPECT_DOUBLE_EQ(sample_sky_scroll(ring, 0, 13.0, 10), 4.0);
    // Toward the game's other buffer when it is usable.
    struct row {
        float other;
        double t;
        double expected;
    };
    for (const row r : {row{110, 10.5, 5.0}, row{110, 12.0, 10.0}, row{130, 10.5, 0.0}}) {
        scroll_ring steady = sky({100, 100, 100}, 8);
        steady[10].other_x = r.other;
        steady[10].other_x_usable = 1;
        EXPECT_DOUBLE_EQ(sample_sky_scroll(steady, 0, r.t, 10), r.expected) << r.other << " " << r.t;
    }
    // A jump the size of a cut is not sampled through.
    EXPECT_DOUBLE_EQ(sample_sky_scroll(sky({100, 300}, 9), 0, 9.5, 10), -200.0);
}

TEST(scroll, background_offsets_give_way_to_large_jumps)
{
    float dx = 1.0f, dy = 1.0f;
    scroll_ring ring = sky({100, 104}, 9);
    ring[10].precise_y = 50.0f;
    sky_offset(ring, 10, 10.5, 106, 50, false, dx, dy);
    EXPECT_FLOAT_EQ(dx, 0.0f);  // the register is where the sample is
    EXPECT_FLOAT_EQ(dy, 0.0f);
    sky_offset(ring, 10, 10.0, 110, 52, false, dx, dy);
    EXPECT_FLOAT_EQ(dx, 6.0f);
    EXPECT_FLOAT_EQ(dy, 2.0f);
    sky_offset(ring, 10, 10.0, 300, 50, false, dx, dy);
    EXPECT_EQ(dx, 0.0f);
    EXPECT_EQ(dy, 0.0f);
    sky_offset(ring, 11, 10.0, 110, 52, false, dx, dy);  // newest frame not stored
    EXPECT_EQ(dx, 0.0f);
    ring[10].integer_x = 108;
    ring[10].integer_y = 50;
    sky_offset(ring, 10, 10.5, 110, 52, true, dx, dy);
    EXPECT_FLOAT_EQ(dx, 2.0f);
    EXPECT_FLOAT_EQ(dy, 2.0f);
}

}  // namespace
