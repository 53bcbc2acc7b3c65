/*
 * Builds the lists of polygons to turn or tint for both players and merges them into the two
 * published maps. A pass of lean_by_move empties the maps, fills one list per player through
 * title_list, made_list or plain_list, and then merges. Each list leads from a fighter record
 * through its head pointer to polygon addresses. The smoothing state is kept in the gameplay state
 * between passes, so made_list has to see the record of the last pass before lean_by_move stores
 * the new one.
 */
#include "game/brawlka/video/object_adjustments.h"

#include "core/board/corvin.h"
#include "game/brawlka/memory/game_memory.h"
#include "game/brawlka/state/gameplay_state.h"
#include "game/brawlka/video/builder_calls.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

namespace game::bk {

namespace {

constexpr std::size_t smallest_ram = 7936;
constexpr uint32_t player_record_address = 0x4006B0;
constexpr uint32_t move_id_address = 0x4006C8;
constexpr uint32_t character_table = 0xFD2E8F;
constexpr std::array<uint32_t, 2> select_rows{0xFD2F1B, 0xFD2F24};
constexpr uint32_t torso_slot = 0x12, head_slot = 0x16, head_pointer = 114;
constexpr int head_parts = 121;
// The countdown is lowered in the same pass that sets it, so an old list is merged in the pass of
// the change and the three after it.
constexpr int old_list_passes = 4;
constexpr float head_follow = 0.35f;  // share of the remaining turn taken per pass
constexpr float degrees = 0.017453292f;

constexpr std::array<head_tint, 6> made_head_tints{{
    {0.0f, 0.0f, 1.0f},
    {0.13f, 0.55f, 1.0f},
    {0.08f, 0.6f, 0.85f},
    {0.04f, 0.65f, 0.9f},
    {0.6f, 0.35f, 1.0f},
    {0.6f, 0.08f, 0.6f},
}};

// The page is the address without its low 16 bits: 0xFD1234 lies in page 0xFD.
bool in_page(uint32_t value, uint32_t page) { return (value >> 16) == page; }

// A failed read gives 0, which callers cannot tell from a stored zero.
uint32_t rom_word(const corvin& board, uint64_t address) { return rom_u32(board, address).value_or(0); }

// Takes the head pointer, low byte first, from the stored copy of a record, so a head swapped in
// on the board does not show here. Bytes 00 10 FD 00 give 0xFD1000.
uint32_t pristine_head(const record_bytes& copy)
{
    return uint32_t(copy[head_pointer]) | uint32_t(copy[head_pointer + 1]) << 8 | uint32_t(copy[head_pointer + 2]) << 16 |
           uint32_t(copy[head_pointer + 3]) << 24;
}

// The polygon address of each head part from head + 64, up to the first
// entry that is no part or has no polygons.
std::vector<uint32_t> head_polygons(gameplay_state& s, uint32_t head)
{
    std::vector<uint32_t> out;
    for (int i = 0; i < head_parts; ++i) {
        const std::optional<uint32_t> part = rom_u32(s.board, uint64_t(head) + 64 + 4 * uint64_t(i));
        if (!part || !in_page(*part, 0x2D))
            break;
        const uint32_t polygons = polygons_of_part(s, *part);
        if (polygons == 0)
            break;
        out.push_back(polygons);
    }
    return out;
}

void add(std::vector<object_adjustment>& list, uint32_t polygon, float cos, float sin, float tone, float tint2,
         float tint3, int32_t owner, uint8_t extra)
{
    list.push_back({polygon, cos, sin, tone, tint2, tint3, owner, extra});
}

// A stored fraction may still be negative, so made_list tests the sign as well as the presence.
std::optional<float> look_of(const gameplay_state& s, uint32_t record)
{
    const auto it = s.look_fraction.find(record);
    return it == s.look_fraction.end() ? std::nullopt : std::optional<float>(it->second);
}

// Follows the select cursor to a character, its record and its head. A failed cursor or character
// read becomes 0xFF, which the range checks reject, leaving the list empty. Nothing is turned
// here: every entry has cosine 1 and sine 0.
void title_list(gameplay_state& s, int p, std::vector<object_adjustment>& list)
{
    corvin& board = s.board;
    const uint8_t cursor = ram_u8(board, player_cursor_byte(p)).value_or(0xFF);
    // The two select rows lie nine bytes apart, so a cursor above 8 on the first row would read
    // the second player's row.
    if (cursor > 8)
        return;
    const uint8_t character = rom_u8(board, uint64_t(select_rows[std::size_t(p)]) + cursor).value_or(0xFF);
    if (character > 25)
        return;
    const uint32_t h = rom_word(board, character_table + 4 * uint64_t(character));
    const uint32_t g = rom_word(board, uint64_t(h) + head_pointer);
    const auto look = s.look_fraction.find(h);
    const bool has_look = s.made_names.count(h) && look != s.look_fraction.end();
    const float f = has_look ? look->second : -1.0f;
    if (in_page(g, 0xFD))
        for (uint32_t polygon : head_polygons(s, g))
            add(list, polygon, 1.0f, 0.0f, f, -1.0f, 1.0f, -1, 0);
    if (has_look)
        if (const auto attach = s.attach_polygons.find(h); attach != s.attach_polygons.end())
            for (uint32_t polygon : attach->second)
                add(list, polygon, 1.0f, 0.0f, f, -1.0f, 1.0f, -1, 1);
}

// The caller has checked that the cast tables hold a copy of r, which copies.at(r) relies on. The
// torso polygon is set before any early return, so it is known even when the list stays empty.
void made_list(gameplay_state& s, int p, uint32_t r, const cast_table_set& cast, bool by_move,
               std::vector<object_adjustment>& list)
{
    corvin& board = s.board;
    const std::size_t k = std::size_t(p);
    s.torso_polygon[k] = polygons_of_part(s, rom_word(board, uint64_t(r) + torso_slot));
    // The base head and body lean come from one of two records: renko_second stands for itself and
    // every other record uses renko_first. If the tables have no copy of that record, the copy of
    // r supplies the base head.
    const uint32_t d = r == renko_second ? renko_second : renko_first;
    const auto side = cast.copies.find(d);
    const uint32_t base_head = pristine_head(side != cast.copies.end() ? side->second : cast.copies.at(r));
    const uint32_t h = rom_word(board, uint64_t(r) + head_pointer);
    const std::optional<float> f = look_of(s, r);

    if (!in_page(h, 0xFD)) {
        // The tint below is reached in two cases: the pointer is zero where the base head is not,
        // or it lies in page 0xF8 and a base head exists.
        if ((h == 0 && base_head == 0) || (h != 0 && (base_head == 0 || !in_page(h, 0xF8))))
            return;
        // A made or removed head: the one head part takes a tint.
        const head_tint tint = f ? made_head_tint(*f) : head_tint{0.0f, 0.0f, 1.0f};
        add(list, polygons_of_part(s, rom_word(board, uint64_t(r) + head_slot)), 1.0f, 0.0f, tint.hue,
            tint.saturation, tint.brightness, p, 0);
        return;
    }

    float head_lean = 0.0f;
    // The lean of a head is that of the first record found whose untouched copy points to it; with
    // no match it stays 0.
    for (const auto& [record, copy] : cast.copies)
        if (pristine_head(copy) == h) {
            head_lean = lean_of_record(s, record);
            break;
        }
    const float body_lean = lean_of_record(s, d);
    const uint16_t move = ram_u16(board, move_id_address + player_record_stride * uint32_t(p)).value_or(0);
    // A NaN in the table selects the body lean. A move without an entry keeps the lean of the move
    // before it, unless the record has just changed.
    if (const auto it = cast.move_leans.find(move); it != cast.move_leans.end())
        s.move_lean[k] = std::isnan(it->second) ? body_lean : it->second;
    else if (r != s.adjusted_record[k])
        s.move_lean[k] = body_lean;

    float a;
    if (by_move && s.mix_moves) {
        a = std::isnan(s.move_lean[k]) ? 0.0f : head_lean - s.move_lean[k];
    } else {
        // A head that is the base head gets no turn here while moves are not mixed.
        a = head_lean - body_lean;
        if (h == base_head && !s.mix_moves)
            a = 0.0f;
    }
    // A new record takes its angle at once; the same record approaches it. From 0 toward 10
    // degrees the passes give 3.5, then 5.775.
    if (r == s.adjusted_record[k])
        a = s.head_lean[k] + (a - s.head_lean[k]) * head_follow;
    // Stored before the returns below, so the smoothing goes on while the turn is too small to
    // list.
    s.head_lean[k] = a;

    const float t = a * degrees;
    float sin = std::sin(t), cos = std::cos(t);
    // Turns under 0.0001 radians, about 0.006 degrees, become an exact identity.
    if (std::fabs(t) < 1e-4f) {
        sin = 0.0f;
        cos = 1.0f;
    }
    const bool no_turn = std::fabs(t) < 1e-4f || sin == 0.0f;
    if (!f && no_turn)
        return;
    if (f && no_turn && *f < 0.0f)
        return;
    for (uint32_t polygon : head_polygons(s, h))
        add(list, polygon, cos, sin, f.value_or(-1.0f), -1.0f, 1.0f, p, 0);
    // Strands take the tone but not the turn. They follow the head polygons, so a polygon in both
    // keeps its head entry when the list is merged.
    if (f && *f >= 0.0f) {
        std::vector<uint32_t> strands;
        strands_of_player(s, p, strands);
        for (uint32_t polygon : strands)
            add(list, polygon, 1.0f, 0.0f, *f, -1.0f, 1.0f, p, 1);
    }
}

// Lists the polygons with no turn, a tone of -1 and no owner. The entries still matter in the
// merge, where one from player 0 sends player 1's entry for the same polygon to the other map.
void plain_list(gameplay_state& s, int p, uint32_t r, std::vector<object_adjustment>& list)
{
    // Zero also stands for a failed read of the record address; the torso polygon then stays
    // cleared.
    if (r == 0)
        return;
    corvin& board = s.board;
    s.torso_polygon[std::size_t(p)] = polygons_of_part(s, rom_word(board, uint64_t(r) + torso_slot));
    const uint32_t head = rom_word(board, uint64_t(r) + head_pointer);
    if (in_page(head, 0xFD))
        for (uint32_t polygon : head_polygons(s, head))
            add(list, polygon, 1.0f, 0.0f, -1.0f, -1.0f, 1.0f, -1, 0);
    else if (head == 0)
        add(list, polygons_of_part(s, rom_word(board, uint64_t(r) + head_slot)), 1.0f, 0.0f, -1.0f, -1.0f, 1.0f, -1,
            0);
    std::vector<uint32_t> strands;
    strands_of_player(s, p, strands);
    for (uint32_t polygon : strands)
        add(list, polygon, 1.0f, 0.0f, -1.0f, -1.0f, 1.0f, -1, 1);
}

}  // namespace

// Each sixth of the fraction selects a row: 0.5 gives row 3. A fraction of 1.0 would give row 6
// and is held to 5, and negative ones use row 0.
head_tint made_head_tint(float look_fraction)
{
    const int row = std::min(int(std::floor(6.0f * look_fraction)), 5);
    return made_head_tints[std::size_t(std::max(row, 0))];
}

void lean_by_move(gameplay_state& s)
{
    static const bool by_move = std::getenv("BK_LEAN_BY_MOVE") != nullptr;
    lean_by_move(s, by_move);
}

void lean_by_move(gameplay_state& s, bool by_move)
{
    // Cleared before the check below, so an inactive game publishes empty maps instead of those of
    // the last pass.
    s.current_adjustments.clear();
    s.previous_adjustments.clear();
    s.torso_polygon = {};
    if (!s.active || ram_size(s.board) < smallest_ram)
        return;
    const cast_table_set* cast = cast_tables_of(s);
    for (int p = 0; p < 2; ++p) {
        const std::size_t k = std::size_t(p);
        const uint32_t r = ram_u32(s.board, player_record_address + player_record_stride * uint32_t(p)).value_or(0);
        std::vector<object_adjustment> list;
        if (s.logo_seen) {
            title_list(s, p, list);
            s.adjustment_lists[k] = std::move(list);
            // Ends any carry-over of an old list. The adjusted record is left alone, so the same
            // fighter resumes its smoothing afterwards.
            s.old_list_countdown[k] = 0;
            continue;
        }
        if (s.made_names.count(r) && cast && cast->copies.count(r))
            made_list(s, p, r, *cast, by_move, list);
        else
            plain_list(s, p, r, list);
        // Has to follow made_list, which compares r with the adjusted record to choose between
        // jumping and smoothing. The old list is moved away before the new one replaces it.
        if (r != s.adjusted_record[k]) {
            s.old_adjustment_lists[k] = std::move(s.adjustment_lists[k]);
            s.old_list_countdown[k] = old_list_passes;
            s.adjusted_record[k] = r;
        }
        s.adjustment_lists[k] = std::move(list);
    }

    std::array<adjustment_map, 2> maps;
    for (std::size_t k = 0; k < 2; ++k) {
        // Within a new list the first entry of a polygon wins, but entries of an old list
        // overwrite new ones until the countdown ends.
        for (const object_adjustment& a : s.adjustment_lists[k])
            maps[k].try_emplace(a.polygon, a);
        if (s.old_list_countdown[k] > 0) {
            --s.old_list_countdown[k];
            for (const object_adjustment& a : s.old_adjustment_lists[k])
                maps[k].insert_or_assign(a.polygon, a);
        }
    }
    s.current_adjustments = std::move(maps[0]);
    // When both players list a polygon, player 0's entry stays in the current map and player 1's
    // goes to the previous map, which therefore holds entries of this same pass.
    for (const auto& [polygon, a] : maps[1]) {
        if (s.current_adjustments.count(polygon))
            s.previous_adjustments[polygon] = a;
        else
            s.current_adjustments[polygon] = a;
    }
}

}  // namespace game::bk
