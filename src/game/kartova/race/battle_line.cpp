/*
 * Puts one line of text into a tile strip that the game also uses, and works out the battle line
 * for the player's car. update_battle picks a rival, turns its time gap into text and then draws
 * or restores; set_text takes ready text straight to draw. Two cell lists tie the drawing
 * together: written_cells holds what was put in the strip, game_cells what has to come back. The
 * busy countdown moves by one step per draw call, so the calls have to come once a frame.
 */
#include "game/kartova/race/battle_line.h"

#include "core/board/corvin.h"
#include "game/kartova/memory/game_memory.h"
#include "game/kartova/race/race_texts.h"
#include "game/kartova/race/tile_text.h"

#include <algorithm>
#include <cmath>

namespace game::kv {

namespace {

constexpr int32_t busy_frames = 64;     // blank frames the strip needs before the line draws
constexpr int32_t partner_hold = 128;   // frames a partner stays without a fresh choice
constexpr float close_ahead = 1.5f;     // seconds to a car in front that make a battle
constexpr float close_behind = -1.0f;   // seconds to a car behind
constexpr float trend_threshold = 0.0005f;
constexpr uint32_t slowest_speed = 20;  // below this the time gap means nothing
// Speed word to distance units a frame, and frames to seconds.
constexpr float speed_scale = 0.004340278f;
constexpr float seconds_per_frame = 0.015625f;

// The 8-pixel row y of a character: eight 4-bit pixels, leftmost on top.
uint32_t character_row(const corvin& board, uint32_t character, int y)
{
    const std::vector<uint16_t>& chars = board.tiles.char_ram;
    // A character takes 16 words, two to a row, the first with the left four pixels. The index
    // stays even after the wrap, so at + 1 is in range as long as the RAM holds an even, non-zero
    // number of words.
    const std::size_t at = (16 * std::size_t(character) + 2 * std::size_t(y)) % chars.size();
    return uint32_t(chars[at]) << 16 | chars[at + 1];
}

}  // namespace

bool hud_text_line::cell_is_blank(corvin& board, uint16_t word)
{
    if (word == blank_cell)
        return true;
    if (const auto found = blank_cache.find(word); found != blank_cache.end())
        return found->second;
    board.tiles.update_tiles(board.palette_rgb.data());
    const std::vector<uint32_t>& palette = board.palette_rgb;
    // Bits 7 to 14 choose the palette bank and the mask drops bit 15: 0x8041 gives 0x100 * 16 =
    // 0x1000 and so bank 0, while 0x0080 gives bank 16.
    const uint32_t bank = ((uint32_t(word) >> 7) * 16) & 0xFFF;
    constexpr uint32_t space = ' ';
    bool blank = true;
    for (int y = 0; y < 8 && blank; ++y) {
        const uint32_t cell_row = character_row(board, word & 0x3FFF, y);
        const uint32_t space_row = character_row(board, space, y);
        for (int x = 0; x < 8; ++x) {
            const uint32_t v = cell_row >> (28 - 4 * x) & 0xF;
            const uint32_t sv = space_row >> (28 - 4 * x) & 0xF;
            // Colours are compared, not pixel values, so a character drawn in the colours of the
            // space counts as blank.
            if (palette[(bank | v) % palette.size()] != palette[sv]) {
                blank = false;
                break;
            }
        }
    }
    blank_cache.emplace(word, blank);
    return blank;
}

void hud_text_line::draw(corvin& board)
{
    const bool nothing_written = written_cells.empty();
    if (nothing_written) {
        game_cells.assign(battle_strip_cells, blank_cell);
        written_cells.assign(battle_strip_cells, blank_cell);
    }
    bool strip_blank = true;
    for (int i = 0; i < battle_strip_cells; ++i) {
        const uint16_t now = read_tile_cell(board, battle_strip_first + uint32_t(i));
        // A cell that differs from what was written has been changed by the game since, so its new
        // content is what restore must bring back.
        if (nothing_written || now != written_cells[std::size_t(i)])
            game_cells[std::size_t(i)] = now;
    }
    for (int i = 0; i < battle_strip_cells && strip_blank; ++i)
        strip_blank = cell_is_blank(board, game_cells[std::size_t(i)]);

    // The game is using the strip: wait until it has been blank a while.
    if (!strip_blank) {
        busy = busy_frames;
        restore(board);
        return;
    }
    // busy is 64 after the last frame in use; 63 blank frames bring it down to 1 and the 64th
    // draws.
    if (busy > 1) {
        --busy;
        restore(board);
        return;
    }
    busy = 0;
    if (text.empty()) {
        restore(board);
        return;
    }
    const int length = int(text.size());
    // Ten characters give start -6, so the text fills cells 6 to 15. A text of 26 gives start 2
    // and loses two characters at either end.
    const int start = -((battle_strip_cells - length) / 2);
    for (int i = 0; i < battle_strip_cells; ++i) {
        const int at = start + i;
        char c = at >= 0 && at < length ? text[std::size_t(at)] : ' ';
        // The font's arrows sit at codes 30 and 31.
        if (c == '^')
            c = 30;
        else if (c == 'v')
            c = 31;
        const uint16_t value = uint16_t(uint8_t(c) | attribute);
        const uint32_t index = battle_strip_first + uint32_t(i);
        if (read_tile_cell(board, index) != value)
            write_tile_cell(board, index, value);
        written_cells[std::size_t(i)] = value;
    }
}

void hud_text_line::restore(corvin& board)
{
    for (std::size_t i = 0; i < written_cells.size() && i < game_cells.size(); ++i) {
        const uint32_t index = battle_strip_first + uint32_t(i);
        if (read_tile_cell(board, index) == written_cells[i] && written_cells[i] != game_cells[i])
            write_tile_cell(board, index, game_cells[i]);
    }
    game_cells.clear();
    written_cells.clear();
}

void hud_text_line::restore_if_drawn(corvin& board)
{
    if (!written_cells.empty())
        restore(board);
}

// Forgets the saved cells without writing them back, so a drawn line has to be restored first.
// busy and attribute keep their values.
void hud_text_line::reset()
{
    game_cells.clear();
    written_cells.clear();
    partner = -1;
    hold = 0;
    last_gap = 0.0f;
    trend = ' ';
    history_count = 0;
    blank_cache.clear();
    text.clear();
}

void hud_text_line::set_text(corvin& board, const std::string& new_text, bool highlighted)
{
    text = new_text;
    attribute = highlighted ? attribute_highlighted : attribute_plain;
    draw(board);
}

void hud_text_line::update_battle(corvin& board, int32_t a, const std::array<int32_t, 40>& places, bool draw_line)
{
    if (a < 0 || a >= int32_t(places.size())) {
        restore_if_drawn(board);
        reset();
        return;
    }
    const int32_t p = places[std::size_t(a)];
    const uint32_t record = car_record(a);
    // The car the player's record names in front (or behind), when it really
    // holds the place next to the player's.
    const auto neighbour = [&](uint32_t field, int32_t place) {
        const uint32_t other = read_u32(board, record + field);
        if (!is_car_record(other))
            return -1;
        const int slot = slot_of_record(other);
        return places[std::size_t(slot)] == place ? slot : -1;
    };
    const int front = neighbour(car::in_front, p - 1);
    const int back = neighbour(car::behind, p + 1);
    float gap_front = 0.0f, gap_back = 0.0f;
    const bool front_close = front >= 0 && time_gap(board, a, front, true, gap_front) && gap_front < close_ahead;
    const bool back_close = back >= 0 && time_gap(board, a, back, false, gap_back) && gap_back > close_behind;

    int choice = -1;
    float g = 0.0f;
    // With rivals close on both sides the present partner is kept, so the line does not flip
    // between them. If neither is the partner the smaller gap wins: 1.2 ahead against -0.8 behind
    // picks the car behind.
    if (front_close && back_close) {
        if (partner == back || (partner != front && gap_front > -gap_back))
            choice = back, g = gap_back;
        else
            choice = front, g = gap_front;
    } else if (front_close) {
        choice = front, g = gap_front;
    } else if (back_close) {
        choice = back, g = gap_back;
    }

    if (choice >= 0) {
        if (choice != partner) {
            partner = choice;
            trend = ' ';
            history_count = 0;
        }
        hold = partner_hold;
        last_gap = g;
    } else if (partner >= 0 && hold > 0) {
        // With no rival close enough the partner stays for up to 128 more frames, 2 seconds at
        // 1/64 second each. The sign of its gap follows the present places, so it turns when the
        // two cars swap.
        --hold;
        float fresh = 0.0f;
        const bool ahead = places[std::size_t(partner)] < p;
        g = time_gap(board, a, partner, ahead, fresh) ? fresh : last_gap;
    } else {
        partner = -1;
        text.clear();
    }

    if (partner >= 0) {
        const int32_t n = history_count;
        if (n >= 1) {
            // Slot n % 64 still holds the gap from 64 frames ago and must be read before it is
            // overwritten below: n = 70 reads slot 6. Until the ring is full the first gap serves
            // instead.
            const float then = history[std::size_t(n >= gap_history ? n % gap_history : 0)];
            // A falling gap is a gain on either side: 1.2 to 1.1 closes on a car in front, -0.5 to
            // -0.7 leaves one behind. Within the threshold the last arrow stays.
            if (g < then - trend_threshold)
                trend = '^';
            else if (g > then + trend_threshold)
                trend = 'v';
        }
        history[std::size_t(n % gap_history)] = g;
        ++history_count;
        text = format_battle(std::min(p, places[std::size_t(partner)]), trend, g);
    }

    if (draw_line)
        draw(board);
    else
        restore_if_drawn(board);
}

bool time_gap(corvin& board, int32_t slot_a, int32_t slot_b, bool a_is_behind, float& out)
{
    const uint32_t ra = car_record(slot_a);
    const uint32_t rb = car_record(slot_b);
    const uint32_t speed = read_u16(board, (a_is_behind ? ra : rb) + car::speed_word);
    if (speed < slowest_speed)
        return false;
    const float dx = read_float(board, ra + car::x) - read_float(board, rb + car::x);
    const float dz = read_float(board, ra + car::z) - read_float(board, rb + car::z);
    // Straight-line distance in x and z. A speed word of 3600 is about 15.625 units a frame, so
    // 1000 units take 64 frames, or 1 second.
    const float gap = std::sqrt(dx * dx + dz * dz) / (float(speed) * speed_scale) * seconds_per_frame;
    if (!std::isfinite(gap))
        return false;
    out = a_is_behind ? gap : -gap;
    return true;
}

}  // namespace game::kv
