/*
 * Recovers sub-pixel scroll positions by comparing the game's own scroll words in work RAM with
 * the tile registers, and keeps them, with copies of a line table, in rings indexed by frame
 * number. note_scroll_write leaves its result in scroll_writes, which store_scroll_rings folds
 * into the current frame's slot, so the notes have to come first. capture_scroll_rows fills
 * separate per-layer histories that blend_line_scroll works from. draw_with_line_scroll turns to
 * the ring when the histories give no blend, and changes tile RAM only around one screen update.
 */
#include "core/board/corvin.h"
#include "core/smoothing/scroll.h"

#include <cmath>

// The board's side of line-scroll and background-scroll smoothing: the
// scroll notes taken while the game writes the background registers, the
// per-frame records and rings, the blended line values the layer drawing
// fetches, the background offsets, and the drawing with ring values
// written into a layer's line table for one picture.

namespace {

constexpr uint32_t work_ram_base = 0x500000;
constexpr uint32_t scroll_x_register = 0x5002;
constexpr uint32_t scroll_y_register = 0x5006;
constexpr uint32_t scroll_x_address = 0x70A004;
constexpr uint32_t layer_scroll_words = 0x5000;
constexpr uint32_t layer_second_words = 0x5004;
constexpr uint32_t line_tables = 0x4000;
constexpr uint32_t line_table_words = 0x200;
constexpr float visible_fraction = 0.001f;

}  // namespace

namespace {

uint8_t work_byte(const std::vector<uint8_t>& ram, uint32_t address)
{
    // The subtraction wraps for an address below the base, so the base is tested as well as the
    // offset; an address outside work RAM reads as 0.
    const uint32_t offset = address - work_ram_base;
    return address >= work_ram_base && offset < ram.size() ? ram[offset] : 0;
}

uint16_t work_word(const std::vector<uint8_t>& ram, uint32_t address)
{
    // Low byte first; each byte is bounds-checked by itself, so a word at the very end of RAM
    // keeps its low byte and gets 0 above it.
    return uint16_t(work_byte(ram, address) | work_byte(ram, address + 1) << 8);
}

// The layer whose line table the ring keeps in this scene: the first
// line-scroll layer of the scene marked for the ring; -1 without one.
int ring_layer(const game::video_profile* v, uint8_t scene)
{
    if (v)
        for (const game::scroll_capture_row& e : v->scroll_capture_rows)
            if (e.scene == scene && e.divisor > 0 && e.layer < uint32_t(smoothing::line_scroll_layers))
                return int(e.layer);
    return -1;
}

}  // namespace

smoothing::scroll_words corvin::game_scroll_words() const
{
    smoothing::scroll_words w;
    if (!video_profile)
        return w;
    const auto& a = video_profile->scroll_state.addresses;
    w.a = work_word(work_ram, a[0]);
    w.b = work_word(work_ram, a[1]);
    w.x2 = work_word(work_ram, a[2]);
    w.y2 = work_word(work_ram, a[3]);
    w.y_flag = work_byte(work_ram, a[4]);
    return w;
}

smoothing::line_scroll_record corvin::line_record(int layer) const
{
    // Two neighbouring layers share one set of registers and one table. Layer 5 gives p = 2:
    // scroll word at 0x5002, second word at 0x5006, table at 0x4400.
    const uint32_t p = uint32_t(layer) / 2;
    const std::vector<uint16_t>& t = tiles.tile_ram;
    smoothing::line_scroll_record r;
    r.frame = int32_t(uint32_t(frame_count));
    r.scroll_word = t[layer_scroll_words + p];
    r.scroll_word_2 = t[layer_second_words + p];
    // The control word is shared more widely: p & 2 picks 0x5004 for pairs 0 and 1, and 0x5006 for
    // pairs 2 and 3.
    r.control = t[layer_second_words + (p & 2)];
    r.scene = scene_byte();
    for (int k = 0; k < smoothing::scroll_rows; ++k)
        r.values[std::size_t(k)] = t[line_tables + line_table_words * p + uint32_t(k)];
    return r;
}

void corvin::note_scroll_write(uint32_t address)
{
    const game::video_profile* v = video_profile;
    if (!v || !v->scroll_state.on)
        return;
    const uint32_t format = v->scroll_state.mode;
    // Bit 0 of this byte tells which of the game's two scroll buffers to read; format 1 uses the
    // opposite sense, hence the flip below.
    uint8_t flag = work_byte(work_ram, v->scroll_state.address) & 1;
    if (format == 1)
        flag ^= 1;
    scroll_writes.buffer_flag = flag;
    const smoothing::scroll_reading s = smoothing::read_scroll_state(game_scroll_words(), format, flag != 0);
    if (address == scroll_x_address) {
        // The precise reading counts only if its word equals what the register holds at this
        // moment; otherwise the offset is 0 and the register value stands alone. With a low part
        // of 5 and a reading of 5.25 the offset is 0.25.
        scroll_writes.matched_x = s.x_word == tiles.tile_ram[scroll_x_register];
        scroll_writes.offset_x = scroll_writes.matched_x ? s.x - float(s.x_word & 0x1FF) : 0.0f;
    } else {
        scroll_writes.matched_y = s.y_word == tiles.tile_ram[scroll_y_register];
        scroll_writes.offset_y = scroll_writes.matched_y ? s.y - float(s.y_word & 0x3FF) : 0.0f;
    }
    // store_scroll_rings compares this stamp with its own frame before it trusts the match flags.
    scroll_writes.frame = int64_t(frame_count);
}

void corvin::capture_scroll_rows()
{
    if (!video_profile)
        return;
    const uint8_t scene = scene_byte();
    for (const game::scroll_capture_row& e : video_profile->scroll_capture_rows) {
        if (e.scene != scene || e.layer >= uint32_t(smoothing::line_scroll_layers))
            continue;
        const smoothing::line_scroll_record r = line_record(int(e.layer));
        std::vector<smoothing::line_scroll_record>& history = line_history[e.layer];
        // Once line scroll is off the history is dropped, so records from before the pause are not
        // blended with those after it.
        if (smoothing::line_scroll_on(r.scroll_word, r.control, r.scroll_word_2))
            smoothing::note_line_record(history, r);
        else
            history.clear();
    }
}

void corvin::store_scroll_rings()
{
    const int64_t f = int64_t(frame_count);
    // The mask works as a modulo only while scroll_ring_size is a power of two.
    const std::size_t slot = std::size_t(f & (smoothing::scroll_ring_size - 1));
    const uint16_t rx = tiles.tile_ram[scroll_x_register], ry = tiles.tile_ram[scroll_y_register];
    const game::video_profile* v = video_profile;
    const uint32_t format = v ? v->scroll_state.mode : 0;
    const smoothing::scroll_words words = game_scroll_words();

    smoothing::scroll_state& s = sky_ring[slot];
    s = smoothing::scroll_state{};
    s.frame = int32_t(f);
    s.raw = uint32_t(ry) << 16 | rx;
    // The offset is the one from the latest note, also in a frame without a scroll write.
    s.precise_x = float(rx & 0x1FF) + scroll_writes.offset_x;
    s.precise_y = float(ry & 0x3FF) + scroll_writes.offset_y;
    const auto [ix, iy] = smoothing::read_scroll_integers(v && v->scroll_state.on, format, words, rx, ry);
    s.integer_x = ix;
    s.integer_y = iy;
    // The other buffer is read only when both axes matched in this very frame; the reset above
    // otherwise leaves the slot's other position at its defaults. Format 1 never offers its other
    // y.
    if (scroll_writes.frame == f && scroll_writes.matched_x && scroll_writes.matched_y) {
        // The game's other buffer already holds its next position.
        const smoothing::scroll_reading o = smoothing::read_scroll_state(words, format, scroll_writes.buffer_flag == 0);
        s.other_x = o.x;
        s.other_y = o.y;
        s.other_x_usable = 1;
        s.other_y_usable = format != 1;
    }

    smoothing::line_scroll_frame& l = line_ring[slot];
    l.frame = f;
    l.scene = scene_byte();
    const int layer = ring_layer(v, l.scene);
    // A pair of -1 marks a slot without a ring layer; table 0 is still copied then, so readers
    // have to go by the pair and not by the values.
    l.pair = layer < 0 ? -1 : layer / 2;
    const uint32_t table = line_tables + line_table_words * uint32_t(layer < 0 ? 0 : layer / 2);
    for (int k = 0; k < smoothing::scroll_rows; ++k)
        l.values[std::size_t(k)] = tiles.tile_ram[table + uint32_t(k)];
}

bool corvin::blend_line_scroll(int layer, float* rows)
{
    if (layer < 0 || layer >= smoothing::line_scroll_layers)
        return false;
    return smoothing::blend_line_scroll(line_history[std::size_t(layer)], line_record(layer), render_time, rows);
}

bool corvin::smoothed_line_scroll(int layer, float* rows)
{
    // The cheap state tests come first, so the rows are computed only when a blend is wanted; on
    // false the caller can't count on rows being filled.
    return smooth_state.on && blend_active && wide_frame && blend_line_scroll(layer, rows);
}

void corvin::sky_scroll_offset(float& x, float& y)
{
    x = y = 0.0f;
    if (!blend_active)
        return;
    smoothing::sky_offset(sky_ring, int64_t(frame_count) - 1, render_time + 2.0, tiles.tile_ram[scroll_x_register],
                          tiles.tile_ram[scroll_y_register], integer_scroll, x, y);
}

void corvin::draw_with_line_scroll(double t)
{
    const rectangle whole{0, screen.width - 1, 0, screen.height - 1};
    const game::video_profile* v = video_profile;
    const uint8_t scene = scene_byte();
    const int layer = smooth_state.on && v && v->blend_layers ? ring_layer(v, scene) : -1;
    // For layer -1 this is a huge index, harmless only because the condition below tests layer < 0
    // before it reads tile RAM.
    const uint32_t p = uint32_t(layer) / 2;
    // Only the success of the blend matters here, the values are dropped: when it succeeds, the
    // normal update runs with the table untouched.
    std::array<float, smoothing::scroll_rows> blended{};
    // A whole picture drawn again for the host (update_screen) shows the
    // layers as the game left them.
    if (layer < 0 || drawing_whole_screen || !(tiles.tile_ram[layer_scroll_words + p] & 0x8000) ||
        (blend_active && wide_frame && blend_line_scroll(layer, blended.data()))) {
        screen_update(screen, whole);
        return;
    }
    // The ring's values at time t go into the table of the layer they were
    // read from, for this one picture.
    const uint32_t table = line_tables + line_table_words * p;
    std::array<uint16_t, smoothing::scroll_rows> saved{};
    line_fraction.values.fill(0.0f);
    bool differs = false;
    for (int k = 0; k < smoothing::scroll_rows; ++k) {
        const uint32_t word = table + uint32_t(k);
        const uint16_t old = tiles.tile_ram[word];
        saved[std::size_t(k)] = old;
        float r = 0.0f;
        if (!smoothing::ring_line_scroll(line_ring, frame_count, k, scene, int32_t(p), t, r))
            continue;
        // The whole part goes into the table and the rest into line_fraction. For r = -3.25 and an
        // old word of 0x8203, n is -3, the low nine bits become 0x1FD, the upper bits stay 0x8200,
        // so 0x83FD is written with a fraction of -0.25.
        const float n = std::round(r);
        line_fraction.values[std::size_t(k)] = r - n;
        const uint16_t value = uint16_t((int32_t(n) & 0x1FF) | (old & 0xFE00));
        if (value != old)
            differs |= tiles.write_tile_ram(word, value, 0xFFFF);
        // A row whose whole value is unchanged still calls for the special drawing if its fraction
        // is large enough to see.
        differs |= std::fabs(r - n) > visible_fraction;
    }
    // This exit skips the restoring loop, so it relies on write_tile_ram returning true for each
    // word it changed.
    if (!differs) {
        screen_update(screen, whole);
        return;
    }
    // The written-back rows are this picture's alone: the layer parts the
    // host composes would show them in its cached layers too, so the
    // picture is drawn directly and the collector told its parts dropped.
    gpu_parts* const collector = composer;
    if (collector) {
        collector->reset();
        collector->fallback = true;
        composer = nullptr;
    }
    // The fractions apply only while this names a layer, so it is set just around the update and
    // goes back to -1 afterwards.
    line_fraction.layer = layer;
    // Layers cached from the old table would hide the new rows; the second clearing, after the
    // table is restored, keeps this picture's rows out of later ones.
    clear_layer_caches();
    screen_update(screen, whole);
    composer = collector;
    line_fraction.layer = -1;
    for (int k = 0; k < smoothing::scroll_rows; ++k)
        tiles.write_tile_ram(table + uint32_t(k), saved[std::size_t(k)], 0xFFFF);
    clear_layer_caches();
}
