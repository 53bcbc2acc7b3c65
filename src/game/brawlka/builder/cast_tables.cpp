// The cast tables: what the builder learns once from the game's own model
// records (pristine copies, names, heads, moves tables, the runs of moves
// slots in use, per-move leans, ID bytes), and the builder's switch.

#include "game/brawlka/builder/builder.h"
#include "core/common/hex_digit.h"
#include "game/brawlka/builder/builder_data.h"
#include "game/brawlka/builder/builder_memory.h"
#include "game/brawlka/state/gameplay_state.h"
#include "game/framework/polygon_rom.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace game::bk {

using namespace detail;

namespace {

// The first call to cast_tables walks the game's character table, stores a copy of each record
// that passes collect_record, and derives the other tables from those copies and the moves tables
// they point to. Later calls hand back the same tables, so the first call has to come before any
// record is overwritten. set_builder_mode sets the flags, rebuilds, and on switching off ends in
// restore_program_when_idle, which puts journalled bytes back once nothing needs the changes. A
// record's position in cast.records feeds its ID byte, so the order of collecting is part of the
// result.
constexpr uint32_t moves_entries = 187;
constexpr uint32_t moves_bytes = moves_entries * 4;
constexpr std::array<uint32_t, 12> logged_slots{0x12, 0x32, 0x1A, 0x26, 0x1E, 0x2A,
                                                0x36, 0x42, 0x3A, 0x46, 0x3E, 0x4A};
constexpr int max_polygons = 4096;

}  // namespace

std::string record_name(uint32_t record)
{
    for (const cast_name& c : cast_names)
        if (c.record == record)
            return std::string(c.name);
    return "???";
}

// Keeps the low 23 bits of the word at offset 8. An unreadable word also gives 0, so
// part_polygon_count checks that the ROM holds it first.
uint32_t part_polygons(const corvin& board, uint32_t part)
{
    const std::optional<uint32_t> w = rom_u32(board, uint64_t(part) + 8);
    return w ? (*w & 0x7FFFFF) : 0;
}

// Returns -1 for a value that is no part pointer or lies outside the ROM, which keeps it apart
// from a real part with 0 polygons.
int32_t part_polygon_count(const corvin& board, uint32_t part)
{
    if (!part_pointer(part) || !rom_holds(board, uint64_t(part) + 8, 4))
        return -1;
    return polygon_count_at(board, part_polygons(board, part));
}

// Steps through the polygon ROM ten words at a time from w + 6 and stops at the first word whose
// low two bits are clear. For w = 0x100 it tests 0x106, 0x110 and 0x11A; if the last is the first
// with clear bits, the count is 2. The ROM's end and max_polygons bound the walk when no such word
// turns up.
int32_t polygon_count_at(const corvin& board, uint32_t w)
{
    const uint64_t words = game::polygon_rom_words(board);
    int32_t n = 0;
    for (uint64_t at = uint64_t(w) + 6; n < max_polygons && at < words; at += 10) {
        if ((game::polygon_rom_word(board, uint32_t(at)) & 3) == 0)
            break;
        ++n;
    }
    return n;
}

// A repeated address is dropped here, so callers may offer the same record twice and its first
// position stands.
void collect_record(gameplay_state& state, uint32_t a)
{
    cast_table_set& cast = state.cast;
    if (!in_bank(a, 0xFD) || !image_has(state, a, record_size) || cast.copies.count(a))
        return;
    // A record counts only if these three slots hold part pointers; this rejects table entries
    // that point at something else.
    for (uint32_t slot : {18u, 26u, 54u})
        if (!part_pointer(r32(state, uint64_t(a) + slot)))
            return;
    record_bytes copy{};
    std::copy_n(image(state).begin() + a, record_size, copy.begin());
    cast.copies[a] = copy;
    cast.records.push_back(a);
    if (in_bank(le32(copy, 114), 0xFD))
        cast.head_records.push_back(a);
    // Several records can share one moves table, so it is listed once; otherwise the counts of
    // tables that fill a slot would be skewed.
    const uint32_t moves = le32(copy, 4);
    if (in_bank(moves, 0xFC) && image_has(state, moves, moves_bytes) &&
        std::find(cast.moves_tables.begin(), cast.moves_tables.end(), moves) == cast.moves_tables.end())
        cast.moves_tables.push_back(moves);
}

// The switch text is a comma-separated list of address:value entries, and the first entry for the
// record wins. With "FD3811:-4,FD43D9" the first record gets -4 and the second, having no value,
// gets 0. A record the list does not mention falls through to the built-in values below.
float lean_for_record(const gameplay_state& state, uint32_t record)
{
    if (state.switches.lean && !state.switches.lean->empty()) {
        const std::string& text = *state.switches.lean;
        std::size_t i = 0;
        while (i < text.size()) {
            // Without a further comma find gives npos, which min turns into the text's length; i
            // then passes the end and the loop stops.
            const std::size_t comma = std::min(text.find(',', i), text.size());
            const std::string entry = text.substr(i, comma - i);
            i = comma + 1;
            // An entry that does not begin with a hexadecimal address is
            // skipped; characters after a value are ignored.
            std::size_t k = 0;
            uint64_t address = 0;
            // Sixteen digits are what 64 bits can hold, so the address cannot overflow.
            while (k < entry.size() && hex_digit(entry[k]) >= 0 && k < 16)
                address = address * 16 + uint64_t(hex_digit(entry[k++]));
            if (k == 0 || address != record)
                continue;
            if (k < entry.size() && entry[k] == ':')
                return std::strtof(entry.c_str() + k + 1, nullptr);
            return 0.0f;
        }
    }
    switch (record) {
    case 0xFD3811:
    case 0xFD43D9:
        return -6.0f;
    case 0xFD3987:
    case 0xFD40E5:
        return -8.0f;
    case 0xFD3B05:
    case 0xFD4263:
        return -10.0f;
    default:
        return 0.0f;
    }
}

// Once a move is NaN it stays NaN, because NaN compares unequal to every lean noted later.
void note_move_lean(cast_table_set& cast, uint16_t move, float lean)
{
    const auto [it, fresh] = cast.move_leans.try_emplace(move, lean);
    if (!fresh && !(it->second == lean))
        it->second = std::numeric_limits<float>::quiet_NaN();
}

const cast_table_set& cast_tables(gameplay_state& state)
{
    cast_table_set& cast = state.cast;
    if (cast.built)
        return cast;
    // Set before the size check, so an image that is too small leaves empty tables that are not
    // tried again. Callers therefore look a record up in copies before using it.
    cast.built = true;
    if (image_size(state) <= 0xFD2EF6)
        return cast;

    collect_record(state, renko_first);
    collect_record(state, renko_second);
    for (uint32_t i = 0; i < 26; ++i)
        collect_record(state, r32(state, character_table + 4 * i));
    for (uint32_t r : {0xFD510Fu, 0xFD5285u, 0xFD53FBu})
        collect_record(state, r);

    for (uint32_t r : cast.records)
        cast.names[record_name(r)].push_back(r);

    if (state.switches.cast_log)
        for (uint32_t r : cast.records)
            std::fprintf(stderr, "CAST %06x %s head %06x moves %06x\n", r, record_name(r).c_str(),
                         r32(state, uint64_t(r) + 114), r32(state, uint64_t(r) + 4));
    if (state.switches.part_log)
        for (uint32_t r : cast.records) {
            std::string line;
            char buf[64];
            std::snprintf(buf, sizeof buf, "REC %06x %-7s", r, record_name(r).c_str());
            line += buf;
            for (uint32_t slot : logged_slots) {
                std::snprintf(buf, sizeof buf, " %02x:%d", slot,
                              part_polygon_count(state.board, r32(state, uint64_t(r) + slot)));
                line += buf;
            }
            std::fprintf(stderr, "%s\n", line.c_str());
        }

    // Moves slots in use by any table, as maximal runs.
    std::vector<bool> used(moves_entries, false);
    for (uint32_t t : cast.moves_tables)
        for (uint32_t k = 0; k < moves_entries; ++k)
            if (r32(state, uint64_t(t) + 4 * k) != 0)
                used[k] = true;
    // Each run is half open: used slots 0, 1, 2 and 5 give {0, 3} and {5, 6}.
    for (uint32_t k = 0; k < moves_entries;) {
        if (!used[k]) {
            ++k;
            continue;
        }
        const uint32_t first = k;
        while (k < moves_entries && used[k])
            ++k;
        cast.used_runs.push_back({first, k});
    }

    // Per-move leans: NaN where fighters of different leans share a move.
    for (uint32_t r : cast.records) {
        const float lean = lean_for_record(state, r);
        const record_bytes& copy = cast.copies.at(r);
        const uint32_t moves = le32(copy, 4);
        if (in_bank(moves, 0xFC) && image_has(state, moves, moves_bytes))
            for (uint32_t k = 0; k < moves_entries; ++k)
                if (const uint16_t id = uint16_t(r32(state, uint64_t(moves) + 4 * k)); id != 0)
                    note_move_lean(cast, id, lean);
        // Byte 12 picks one of the twelve pointers in the fighter table; a larger value has no
        // table to read.
        const uint8_t b = copy[12];
        if (b > 11)
            continue;
        const uint32_t p = r32(state, fighter_table + 4 * uint32_t(b));
        for (uint32_t e = 0; e < 50; ++e) {
            const uint64_t at = uint64_t(p) + 7 * e;
            if (!image_has(state, at, 7))
                break;
            const uint32_t first = r32(state, at);
            if (first != 0xFFFFFFFF && uint16_t(first) != 0)
                note_move_lean(cast, uint16_t(first), lean);
        }
    }

    // Bits 3 to 7 and bit 0 hold the position, which gives 64 distinct values; bits 1 and 2 come
    // from the record's own byte 13. Position 5 with 4 in those bits gives 16 | 1 | 4 = 21.
    // Records past the 64th get no ID byte.
    const std::size_t n = std::min<std::size_t>(cast.records.size(), 64);
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t r = cast.records[i];
        cast.id_bytes[r] = uint8_t(((i >> 1) << 3) | (i & 1) | (cast.copies.at(r)[13] & 6));
    }
    return cast;
}

// The flags are set before rebuild_builder so that it sees the new mode, and both options are
// forced off when the builder is. active must also be false by the time restore_program_when_idle
// runs, or it returns at once.
void set_builder_mode(gameplay_state& state, bool active, bool mix_moves, bool remake)
{
    state.active = active;
    state.mix_moves = mix_moves && active;
    state.remake_cast = remake && active;
    state.logo_seen = 0;

    rebuild_builder(state);
    if (state.links.lean_by_move)
        state.links.lean_by_move();

    if (state.links.reset_player_views)
        state.links.reset_player_views();
    for (std::size_t p = 0; p < 2; ++p) {
        state.model_maps[p] = model_map{};
        state.model_sets[p].clear();
        state.outgoing[p] = outgoing_record{};
    }
    state.previous_pass_mode = 0;

    if (active)
        return;
    if (!state.tables_on) {
        // An image that ends before the scratch area has nothing to fill, so only the journal is
        // put back.
        if (image_size(state) <= scratch_end - 1) {
            restore_program_when_idle(state);
            return;
        }
        fill(state, scratch_first, scratch_end - scratch_first, 0xFF);
    }
    if (state.saved_fighter_byte >= 0 && image_size(state) > fighter_byte)
        w8(state, fighter_byte, uint8_t(state.saved_fighter_byte));
    // Comes last because it forgets the saved fighter byte, and so that journalled bytes win over
    // the fill above.
    restore_program_when_idle(state);
}

void tool_set_builder_mode(corvin& board, bool active, bool mix_moves, bool remake)
{
    if (const std::shared_ptr<gameplay_state> s = state_of(board))
        set_builder_mode(*s, active, mix_moves, remake);
}

// Does nothing while the builder, the tables or a roster is still active, or when the journal is
// empty, so it can be called repeatedly.
void detail::restore_program_when_idle(gameplay_state& s)
{
    if (s.active || s.tables_on || s.roster != 0 || s.journal_taken.empty())
        return;
    std::vector<uint8_t>& img = s.board.roms.maincpu;
    // This start describes an empty span: unless a byte really changes, first stays above last and
    // no write is announced.
    uint64_t first = journal_end, last = 0;
    for (uint64_t i = 0; i < s.journal_taken.size(); ++i) {
        const uint64_t x = journal_first + i;
        if (!s.journal_taken[i] || x >= img.size() || img[x] == s.journal_bytes[i])
            continue;
        img[x] = s.journal_bytes[i];
        first = std::min(first, x);
        last = x;
    }
    // One call covers the whole span from the first to the last changed byte, including unchanged
    // bytes between them.
    if (first <= last)
        game::program_image_written(s.board, first, last + 1);
    // An empty journal lets the next activation record the program's bytes afresh.
    s.journal_taken.clear();
    s.journal_bytes.clear();
    // What the builder saved of the program describes bytes that are back.
    s.saved_preset.reset();
    s.preset_index = -1;
    s.saved_fighter_byte = -1;
}

}  // namespace game::bk
