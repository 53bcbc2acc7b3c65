// Operations on model records (back to the own model, a kind swap, a head of
// one part) and the tables the builder publishes into the program image for
// records that now stand for other fighters: ID bytes, the per-ID tables,
// the character strand table and the attach table of RENKO's records.

#include "game/brawlka/builder/builder.h"
#include "game/brawlka/builder/builder_data.h"
#include "game/brawlka/builder/builder_memory.h"
#include "game/framework/polygon_rom.h"

namespace game::bk {

using namespace detail;

namespace {

// Rewrites fighter model records in the program image and then the lookup tables that depend on
// them. Restores and kind swaps take their bytes from state.cast.copies, which holds each cast
// record's pristine bytes, so changes do not pile up. set_record_mode is the usual way in; it
// edits one record and notes names and overrides in the state, but publishes nothing. The caller
// follows it with rebuild_strand_table, which goes on to the attach table, and with
// publish_record_tables. These compare live heads with pristine ones and leave the tables alone
// when the image is too short to hold them.
constexpr uint32_t attach_entry_first = 0xFD2B60;   // entry 9: RENKO's first record
constexpr uint32_t attach_entry_second = 0xFD2B5B;  // entry 8: RENKO's second record
// Fourteen entries of five bytes, a key and a little-endian pointer, plus the closing 0xFF: 14 * 5
// + 1 = 71.
constexpr std::size_t attach_bytes = 71;
constexpr uint32_t worn_strands = 0xFDAC50, worn_strands_made = 0xFDAEE2;

bool in_cast(const gameplay_state& s, uint32_t r) { return s.cast.copies.count(r) != 0; }
bool made(const gameplay_state& s, uint32_t r) { return s.made_names.count(r) != 0; }
// The result is 0 both for a record outside the cast and for one whose own head is null, so
// callers that compare the result test in_cast first.
uint32_t pristine_head(const gameplay_state& s, uint32_t r)
{
    const auto it = s.cast.copies.find(r);
    return it == s.cast.copies.end() ? 0 : le32(it->second, 114);
}

void put32(std::vector<uint8_t>& v, std::size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + std::size_t(i)] = uint8_t(x >> (8 * i));
}

// Pointer of the pristine strand table's entry with key `key`.
std::optional<uint32_t> pristine_strand(const gameplay_state& s, uint32_t key)
{
    const std::vector<uint8_t>& t = *s.pristine_strands;
    // The bound keeps the closing 0xFF from being read as an entry. The saved table stops at its
    // first 0xFF key, so looking up 255 finds nothing, and rebuild_strand_table relies on that.
    for (std::size_t e = 0; e + 5 <= t.size(); e += 5)
        if (t[e] == key)
            return uint32_t(t[e + 1]) | uint32_t(t[e + 2]) << 8 | uint32_t(t[e + 3]) << 16 | uint32_t(t[e + 4]) << 24;
    return std::nullopt;
}

// The first character index whose record has pristine head h.
std::optional<uint32_t> character_with_head(const gameplay_state& s, uint32_t h)
{
    for (uint32_t j = 0; j < 26; ++j) {
        const uint32_t r = r32(s, character_table + 4 * j);
        if (in_cast(s, r) && pristine_head(s, r) == h)
            return j;
    }
    return std::nullopt;
}

// The attach-table copy's entry with key `key` (pointer), searching 14.
std::optional<uint32_t> attach_pointer(const std::vector<uint8_t>& copy, uint32_t key)
{
    for (std::size_t e = 0; e + 5 <= copy.size() && e < 70; e += 5)
        if (copy[e] == key)
            return uint32_t(copy[e + 1]) | uint32_t(copy[e + 2]) << 8 | uint32_t(copy[e + 3]) << 16 |
                   uint32_t(copy[e + 4]) << 24;
    return std::nullopt;
}

}  // namespace

// Answers 0 when no special kind applies. A record in mode 3 answers with its stored choice at
// once; for the others only a made record is looked at, by where its live head points.
int32_t head_kind(gameplay_state& state, uint32_t record)
{
    if (const auto it = state.record_modes.find(record); it != state.record_modes.end() && it->second.mode == 3)
        return it->second.choice;
    if (!made(state, record))
        return 0;
    const uint32_t h = r32(state, uint64_t(record) + 114);
    // Synthetic heads live in bank 0xF8, so a head pointer there cannot be matched to a cast
    // record and gets a kind of its own.
    if (in_bank(h, 0xF8))
        return 7;
    // The first copy that owns this head decides the answer, even when its name is none of the
    // three and the result is 0.
    for (const auto& [r, copy] : state.cast.copies) {
        if (le32(copy, 114) != h)
            continue;
        const std::string name = record_name(r);
        return name == "ULVEN" ? 1 : name == "OSTO" ? 2 : name == "ZHARIM" ? 3 : 0;
    }
    return 0;
}

// Builds a 256-byte head block for one of RENKO's two records and points the record at it. Each
// record has its own block, so both can carry a synthetic head at the same time.
void make_synthetic_head(gameplay_state& state, uint32_t a, uint32_t b)
{
    if ((a != renko_first && a != renko_second) || !in_cast(state, a) || !part_pointer(b))
        return;
    const uint32_t block = a == renko_first ? 0xF80200 : 0xF80300;
    if (image_size(state) < block + 0x100)
        return;
    std::vector<uint8_t> bytes(256, 0);
    // The block's first word points to its own second half, where the 32 part pointers begin.
    put32(bytes, 0, block + 0x80);
    const uint32_t h = pristine_head(state, a);
    // The word at 60 is carried over from the pristine head, and only when that head lies in bank
    // 0xFD; otherwise it stays 0.
    put32(bytes, 60, in_bank(h, 0xFD) ? r32(state, uint64_t(h) + 60) : 0);
    // All 32 pointers name the same part b. They fill offsets 0x80 to 0xFF exactly, since 0x80 + 4
    // * 32 = 0x100.
    for (std::size_t k = 0; k < 32; ++k)
        put32(bytes, 0x80 + 4 * k, b);
    wbytes(state, block, bytes);
    w32(state, uint64_t(a) + 114, block);
}

// Overwrites record a with the pristine bytes of the donor for this kind, and notes the donor's
// name, moves pointer and fighter entry for the per-ID tables. A record other than renko_first
// takes the second donor. Nothing is written unless both records are in the cast.
void swap_to_kind(gameplay_state& state, uint32_t a, int32_t kind)
{
    if (kind < 1 || kind > 7)
        return;
    const uint32_t d = a == renko_first ? extra_records[std::size_t(kind)].first : extra_records[std::size_t(kind)].second;
    if (!in_cast(state, a) || !in_cast(state, d))
        return;
    const record_bytes source = state.cast.copies.at(d);
    wbytes(state, a, source);
    state.source_names[a] = record_name(d);
    state.source_moves_override[a] = le32(source, 4);
    const uint8_t l = source[12];
    // The table is indexed with 0 to 11 only. For example, 5 reads fighter_table + 20, while 12 or
    // more takes the default entry.
    state.fighter_entry_override[a] = l > 11 ? r32(state, fighter_default) : r32(state, fighter_table + 4 * uint32_t(l));
    // The byte changes only from the expected pair 3, 1. set_roster keeps 0x7D there while a
    // player has kind 1 chosen.
    if (kind == 1 && image_has(state, 0xFC7ACC, 2) && r8(state, 0xFC7ACD) == 1 && r8(state, 0xFC7ACC) == 3)
        w8(state, 0xFC7ACC, 0x7D);
    // A donor without a head would leave the record headless, so one is made from the donor's part
    // at offset 22.
    if (le32(source, 114) == 0)
        make_synthetic_head(state, a, le32(source, 22));
}

// Puts a record into one of four modes: 0 own model, 1 named fighter, 2 look made from a seed, 3
// kind swap. The strand, attach and per-ID tables are stale afterwards until the caller rebuilds
// them.
void set_record_mode(gameplay_state& state, uint32_t record, int32_t mode, int32_t choice)
{
    if (!in_cast(state, record))
        return;
    // The choice has a meaning only in modes 2 and 3, as seed or kind, so it is stored as 0 for
    // the others.
    state.record_modes[record] = {mode, mode >= 2 ? choice : 0};
    state.source_names.erase(record);
    // Mode 3 also starts from the own model, so nothing of an earlier look or outfit stays. The
    // swap has to come after the erases, because it fills source_names and two of the override
    // maps again.
    if (mode == 0 || mode == 3) {
        wbytes(state, record, state.cast.copies.at(record));
        state.made_names.erase(record);
        state.look_fraction.erase(record);
        state.outfit_fraction.erase(record);
        state.outfit_theme.erase(record);
        if (state.links.forget_looks)
            state.links.forget_looks(record);
        state.fighter_entry_override.erase(record);
        state.source_moves_override.erase(record);
        state.fighter_index_override.erase(record);
        state.special_override.erase(record);
        if (mode == 3)
            swap_to_kind(state, record, choice);
    } else if (mode == 1) {
        named_fighter(state, record);
    } else if (mode == 2) {
        // The choice stands in as the seed for make_look alone. The old seed is back before
        // give_outfit runs, so whatever make_look did to the seed is dropped.
        const uint32_t saved = state.seed;
        state.seed = uint32_t(choice);
        make_look(state, record);
        state.seed = saved;
        give_outfit(state, record);
    }
}

// Works out the ID byte from the pristine byte 13, or from the cast's assigned ID while the ID
// tables are on, and then corrects bit 1.
uint8_t record_id_byte(gameplay_state& state, uint32_t record, const record_bytes& copy)
{
    uint8_t id = copy[13];
    if (state.id_tables_on)
        if (const auto it = state.cast.id_bytes.find(record); it != state.cast.id_bytes.end())
            id = it->second;
    const bool is_made = made(state, record);
    // A changed head or a made record loses bit 1; an ID of 0x07 becomes 0x05.
    if (r32(state, uint64_t(record) + 114) != le32(copy, 114) || is_made)
        id &= uint8_t(~2);
    // This must follow the clearing above: a kind swap usually changes the head too, and gets the
    // bit back when the word at 86 is not null.
    if (state.source_names.count(record) && !is_made && r32(state, uint64_t(record) + 86) != 0)
        id |= 2;
    return id;
}

// Writes every cast record's ID byte, then, if the ID tables are on, fills tables indexed by that
// ID. Records that share an ID share one entry, and the last one visited sets it.
void publish_record_tables(gameplay_state& state)
{
    if (image_size(state) <= 0xFDB84F)
        return;
    std::map<uint32_t, uint8_t> ids;
    for (const auto& [r, copy] : state.cast.copies) {
        ids[r] = record_id_byte(state, r, copy);
        w8(state, uint64_t(r) + 13, ids[r]);
    }
    if (!state.id_tables_on)
        return;

    if (image_size(state) > 0xFF5F96) {
        std::vector<uint8_t> numbers(256, 0);
        for (const auto& [r, copy] : state.cast.copies) {
            const auto o = state.source_moves_override.find(r);
            const uint32_t moves = o != state.source_moves_override.end() ? o->second : le32(copy, 4);
            // There is no break, so the last match among the ten wins. A pointer that is not in
            // the list leaves the number at 0.
            for (uint32_t i = 0; i < 10; ++i)
                if (moves == r32(state, moves_list + 4 * i))
                    numbers[ids[r]] = uint8_t(i);
        }
        wbytes(state, moves_number_per_id, numbers);
    }

    // IDs that belong to no record keep these defaults, 0x0B or the default fighter entry, so a
    // lookup by a stray ID still reads a defined value.
    std::vector<uint8_t> fighters(256, 0x0B);
    std::vector<uint8_t> specials(6 * 256, 0x0B);
    std::vector<uint8_t> entries(256 * 4, 0);
    const uint32_t fallback = r32(state, fighter_default);
    for (std::size_t k = 0; k < 256; ++k)
        put32(entries, 4 * k, fallback);
    for (const auto& [r, copy] : state.cast.copies) {
        const uint8_t id = ids[r];
        const bool is_made = made(state, r);
        const uint8_t own_index = r8(state, uint64_t(r) + 12);
        const auto fi = state.fighter_index_override.find(r);
        // The override counts only for made records; the others use the live byte 12, which
        // restore_fighter_bytes may have rewritten.
        fighters[id] = is_made && fi != state.fighter_index_override.end() ? fi->second : own_index;
        const auto sp = state.special_override.find(r);
        // Six tables of 256 bytes lie one after another, so slot 2 of ID 0x10 is at 0x210. For a
        // made record, a missing override and the value 0xFF both become 0x0B.
        for (std::size_t i = 0; i < 6; ++i) {
            uint8_t v = own_index;
            if (is_made) {
                v = sp == state.special_override.end() ? 0x0B : sp->second[i];
                if (v == 0xFF)
                    v = 0x0B;
            }
            specials[256 * i + id] = v;
        }
        const auto fe = state.fighter_entry_override.find(r);
        // The index comes from the pristine copy, not the live byte, and anything above 11 is read
        // as entry 9.
        const uint32_t index = copy[12] > 11 ? 9 : copy[12];
        put32(entries, 4 * std::size_t(id),
              fe != state.fighter_entry_override.end() ? fe->second : r32(state, fighter_table + 4 * index));
    }
    wbytes(state, fighter_index_per_id, fighters);
    wbytes(state, special_per_id, specials);
    wbytes(state, fighter_entry_per_id, entries);
}

// Rebuilds the strand table so that each character's entry follows the head its record wears now.
// Apart from the early exits for a short image or an unreadable table, each path ends by
// rebuilding the attach table.
void rebuild_strand_table(gameplay_state& state)
{
    if (image_size(state) <= 0xFDA966)
        return;
    if (!state.pristine_strands) {
        // Runs until the game's own table has been saved once. A terminator must turn up among the
        // first 15 keys, otherwise nothing is saved or built.
        for (uint32_t e = 0; e < 15; ++e) {
            const uint32_t at = strand_table_game + 5 * e;
            if (r8(state, at) != 0xFF)
                continue;
            state.pristine_strands = std::vector<uint8_t>(image(state).begin() + strand_table_game,
                                                          image(state).begin() + at + 1);
            break;
        }
        if (!state.pristine_strands)
            return;
    }
    if (!state.tables_on) {
        rebuild_attach_table(state);
        return;
    }
    if (!state.active) {
        wbytes(state, strand_table_built, *state.pristine_strands);
        rebuild_attach_table(state);
        return;
    }
    std::vector<uint8_t> table;
    for (uint32_t i = 0; i < 26; ++i) {
        const uint32_t r = r32(state, character_table + 4 * i);
        std::optional<uint32_t> pointer;
        uint32_t h = 0;
        // A character whose record is not in the cast keeps its own entry.
        if (!in_cast(state, r)) {
            pointer = pristine_strand(state, i);
        } else {
            h = r32(state, uint64_t(r) + 114);
            if (in_bank(h, 0xFD)) {
                if (const std::optional<uint32_t> j = character_with_head(state, h)) {
                    pointer = pristine_strand(state, *j);
                } else {
                    // The head belongs to no character in the table, so RENKO's records are tried
                    // under their usual keys, 22 and 11. With 255 the lookup fails and the
                    // character gets no entry.
                    uint32_t key = 255;
                    for (const auto& [c, copy] : state.cast.copies)
                        if (le32(copy, 114) == h) {
                            key = c == renko_first ? 22 : c == renko_second ? 11 : 255;
                            break;
                        }
                    pointer = pristine_strand(state, key);
                }
            } else if (in_bank(h, 0xF8)) {
                pointer.reset();
            } else if (!(h == 0 && pristine_head(state, r) != 0)) {
                pointer = pristine_strand(state, i);
            }
            // The worn strands have a second version, used once the head is not the record's own
            // or the record is made.
            if (pointer && *pointer == worn_strands && (h != pristine_head(state, r) || made(state, r)))
                pointer = worn_strands_made;
        }
        // Characters without strands are left out instead of being stored with a null pointer, so
        // the table has no fixed length; 26 entries would take 131 bytes.
        if (!pointer || *pointer == 0)
            continue;
        table.push_back(uint8_t(i));
        for (int k = 0; k < 4; ++k)
            table.push_back(uint8_t(*pointer >> (8 * k)));
    }
    table.push_back(0xFF);
    wbytes(state, strand_table_built, table);
    rebuild_attach_table(state);
}

// Sets the two attach entries of RENKO's records to suit the heads they wear, and collects the
// polygon addresses of the attached parts per record.
void rebuild_attach_table(gameplay_state& state)
{
    if (image_size(state) <= 0xFD2B79)
        return;
    if (!state.attach_copy) {
        const uint8_t k9 = r8(state, attach_entry_first), k8 = r8(state, attach_entry_second);
        // The keys may already have been changed to 25 by set_roster, so that value is accepted
        // too. Any other content is taken as a different table and left alone.
        if (r8(state, 0xFD2B79) != 0xFF || (k9 != 22 && k9 != 25) || (k8 != 11 && k8 != 25))
            return;
        std::vector<uint8_t> copy(image(state).begin() + attach_table, image(state).begin() + attach_table + attach_bytes);
        // The copy always holds the usual keys, whatever the roster had written before it was
        // taken.
        copy[attach_entry_first - attach_table] = 22;
        copy[attach_entry_second - attach_table] = 11;
        state.attach_copy = std::move(copy);
    }
    const std::vector<uint8_t>& copy = *state.attach_copy;
    state.attach_polygons.clear();
    const std::pair<uint32_t, uint32_t> pairs[] = {{attach_entry_first, renko_first}, {attach_entry_second, renko_second}};
    for (std::size_t n = 0; n < 2; ++n) {
        const auto [entry, record] = pairs[n];
        const std::size_t at = entry - attach_table;
        const uint8_t copy_key = copy[at];
        const uint32_t copy_pointer = uint32_t(copy[at + 1]) | uint32_t(copy[at + 2]) << 8 |
                                      uint32_t(copy[at + 3]) << 16 | uint32_t(copy[at + 4]) << 24;
        // An override of 0 means none is set. Key and pointer are put back first, so an unchanged
        // record ends with the plain entry.
        const uint8_t key = state.attach_key_overrides[n] ? state.attach_key_overrides[n] : copy_key;
        w8(state, entry, key);
        w32(state, entry + 1, copy_pointer);
        if (!state.tables_on || !state.active || (!made(state, record) && !state.source_names.count(record)))
            continue;
        const uint32_t h = r32(state, uint64_t(record) + 114);
        uint32_t o = 0;
        bool found = false;
        // The head's owner is sought among the characters, and that character's attach pointer is
        // borrowed. A null pointer does not count, and the search goes on.
        if (in_bank(h, 0xFD))
            for (uint32_t i = 0; i < 26 && !found; ++i) {
                const uint32_t r = r32(state, character_table + 4 * i);
                if (!in_cast(state, r) || pristine_head(state, r) != h)
                    continue;
                if (const std::optional<uint32_t> p = attach_pointer(copy, i); p && *p != 0) {
                    o = *p;
                    found = true;
                }
            }
        if (!found)
            for (uint32_t renko : {renko_second, renko_first})  // ascending address
                if (in_cast(state, renko) && pristine_head(state, renko) == h) {
                    o = copy_pointer;
                    found = true;
                    break;
                }
        if (found) {
            w8(state, entry, copy_key);
            w32(state, entry + 1, o);
        } else {
            // No owner was found: the key becomes 25, and the null pointer skips the polygon scan.
            w8(state, entry, 25);
            o = 0;
        }
        if (o == 0)
            continue;
        // The list's length is not stored, so it is taken to end at the next higher pointer in the
        // table, at most 512 bytes on. With o = 0x1000 and another entry at 0x1080, 128 bytes are
        // scanned.
        uint64_t t = uint64_t(o) + 512;
        for (std::size_t e = 0; e + 5 <= copy.size(); e += 5) {
            const uint32_t p = uint32_t(copy[e + 1]) | uint32_t(copy[e + 2]) << 8 | uint32_t(copy[e + 3]) << 16 |
                               uint32_t(copy[e + 4]) << 24;
            if (p > o && p < t)
                t = p;
        }
        std::vector<uint32_t>& polys = state.attach_polygons[record];
        // Steps by one byte, since the pointers need not be aligned; words that are no part
        // pointer are skipped.
        for (uint64_t x = o; x + 4 <= t; ++x) {
            const uint32_t p = r32(state, x);
            if (!part_pointer(p) || !image_has(state, uint64_t(p) + 8, 4))
                continue;
            if (const uint32_t w = part_polygons(state.board, p))
                polys.push_back(w);
        }
    }
}

// Puts byte 12 of the made records back from pristine copies and sets the shared fighter byte to
// suit who is playing.
void restore_fighter_bytes(gameplay_state& state)
{
    if (!in_cast(state, renko_first) || ram_length(state) < 29956)
        return;
    const bool in0 = playing_now(state, 0), in1 = playing_now(state, 1);
    const bool none = !in0 && !in1;
    for (const auto& [r, name] : state.made_names) {
        if (!in_cast(state, r))
            continue;
        // With nobody playing, a record gets its own byte back; during play it takes the byte of
        // RENKO's record for its side.
        const uint32_t source = none ? r : renko_of_side(r);
        w8(state, uint64_t(r) + 12, state.cast.copies.at(source)[12]);
    }
    if (image_size(state) < 0xFD054C)
        return;
    // A negative value means the byte has not been saved yet. It is read once, before the first
    // write below.
    if (state.saved_fighter_byte < 0)
        state.saved_fighter_byte = r8(state, fighter_byte);
    uint8_t g = uint8_t(state.saved_fighter_byte);
    // At least one side is playing here, so at most one pass gets beyond the test and sets g.
    if (!none)
        for (int p = 0; p < 2; ++p) {
            if (playing_now(state, p))
                continue;
            const uint32_t r = ram32(state, player_model_address(p));
            if (!in_cast(state, r) || !made(state, r))
                continue;
            const uint8_t o = state.cast.copies.at(r)[12];
            // The highest index, 20, reads 0xFD04F8 + 80 = 0xFD0548, which the image size test
            // above covers.
            if (o <= 20 && o != 11)
                g = r8(state, 0xFD04F8 + 4 * uint32_t(o));
        }
    w8(state, fighter_byte, g);
}

// Finds the material code used by the most polygons of QUESSA's parts. The cache holds -2 before
// the first call and -1 when nothing was found, so a failed search is not repeated.
int32_t dominant_material(gameplay_state& state)
{
    if (state.dominant_material_cache != -2)
        return state.dominant_material_cache;
    state.dominant_material_cache = -1;
    const auto it = state.cast.copies.find(quessa_record);
    if (it == state.cast.copies.end())
        return -1;
    std::map<int32_t, int> counts;
    const uint64_t words = game::polygon_rom_words(state.board);
    for (uint32_t slot : {0x0Eu, 0x12u, 0x16u, 0x1Au, 0x1Eu, 0x26u, 0x2Au, 0x32u, 0x36u, 0x3Au, 0x3Eu, 0x42u, 0x46u, 0x4Au}) {
        const uint32_t p = le32(it->second, slot);
        if (!part_pointer(p) || !image_has(state, uint64_t(p) + 8, 4))
            continue;
        uint64_t at = uint64_t(part_polygons(state.board, p)) + 6;
        // Polygons are ten words apart. A word with its low two bits clear ends the list; the
        // count of 4096 and the ROM size stop a list that has no end mark.
        for (int n = 0; n < 4096 && at < words; ++n, at += 10) {
            const uint32_t first = game::polygon_rom_word(state.board, uint32_t(at));
            if ((first & 3) == 0)
                break;
            // The code is bits 17 to 20, with bit 22 moved to 0x80. For example, 0x460001 gives 3
            // | 0x80 = 0x83.
            ++counts[int32_t(((first >> 17) & 0xF) | ((first >> 15) & 0x80))];
        }
    }
    int best = 0;
    // The map runs in ascending order and only a larger count replaces the best, so the lowest
    // code wins a tie.
    for (const auto& [code, n] : counts)
        if (n > best) {
            best = n;
            state.dominant_material_cache = code;
        }
    return state.dominant_material_cache;
}

}  // namespace game::bk
