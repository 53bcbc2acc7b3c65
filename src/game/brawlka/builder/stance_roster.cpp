// Stance mode: guarded patches of the game's program so that where it looks
// up per-fighter data by fighter index it reads the builder's per-ID tables
// instead. Roster: one extra character swapped into two select-screen slots.
// Each site is written only when it holds the game's own bytes or the
// patched form; anything else is left alone. Switching the mode off puts
// every site's own bytes back; the routines it wrote into the scratch area
// stay.

#include "game/brawlka/builder/builder.h"
#include "game/brawlka/builder/builder_data.h"
#include "game/brawlka/builder/builder_memory.h"

#include <cstdio>

namespace game::bk {

using namespace detail;

namespace {

using bytes = std::vector<uint8_t>;

// Patches the program in place for the stance mode and the roster, and can undo both.
// set_stance_mode first brings the tables up to date through the record operations, then changes
// the sites that read them; each site flips between two known byte strings. set_roster works from
// bytes saved on its first call and replaces or restores short values, after which the attach
// table is rebuilt to match. Both share the gameplay state with the record operations, above all
// tables_on, id_tables_on and attach_key_overrides.
constexpr uint32_t strand_site = 0xFFC4B6, strand_displacement = 0xFFC4B9;
// Counted from strand_site with 32-bit wraparound, the own value leads to 0xFDA917 and the patched
// one to 0xF80800.
constexpr uint32_t displacement_own = 0xFFFDE461, displacement_patched = 0xFFF8434A;

const bytes strand_opcode{0x40, 0x26, 0xF2};
// The own and patched forms of a site must have the same length, because one is written over the
// other in place.
const bytes fighter_site_own{0x0D, 0x63, 0x13, 0xB0, 0x0C, 0x44, 0x63, 0xC3, 0xF3, 0x20, 0xB8, 0xFD, 0x00};
const bytes fighter_site_patched{0x0D, 0x63, 0x13, 0xB0, 0x0D, 0x44, 0x63, 0xC3, 0xF3, 0x00, 0x0C, 0xF8, 0x00};
const bytes nymro_own{0xB8, 0x80, 0x13, 0xB4, 0xE2}, nymro_patched{0xB8, 0x80, 0x19, 0xA0, 0xE2};
const bytes call_a_own{0x09, 0x60, 0xCB, 0x6A, 0x48, 0xC6, 0x00}, call_a_patched{0xE8, 0xF2, 0x83, 0x1E, 0xFB, 0xFF, 0xCD};
const bytes call_b_own{0x0D, 0x60, 0x89, 0x0D, 0x62, 0x19, 0xB0, 0x0C};
const bytes call_b_patched{0xE8, 0xF2, 0x42, 0x29, 0xF9, 0xFF, 0xCD, 0xCD};
const bytes moves_own{0x2D, 0x62, 0x19, 0xB0, 0x04, 0x2D, 0x21, 0xEA, 0x44, 0x60, 0xC1, 0xF1, 0x77, 0xFE, 0xBC};
const bytes moves_patched{0x0D, 0x61, 0x19, 0xB0, 0x0D, 0x0D, 0x61, 0xC1, 0xF3, 0x00, 0x0B, 0xF8, 0x00, 0x6A, 0x08};
const bytes routine_a{0x2D, 0x4B, 0x60, 0x87, 0x80, 0xF4, 0x19, 0x00, 0x00, 0x00, 0x13, 0x80, 0x64, 0x05,
                      0x84, 0x20, 0xE9, 0x09, 0x60, 0xC0, 0x6A, 0xE8, 0xF2, 0x32, 0xE2, 0x04, 0x00, 0xCA};
const bytes routine_b{0x0D, 0x60, 0x89, 0x0D, 0x62, 0x19, 0xB0, 0x0D, 0x0D, 0x62, 0xC2, 0xF3, 0x00, 0x0A, 0xF8, 0x00, 0xCA};
constexpr uint32_t fighter_site = 0xFEAB54, nymro_site = 0xFFC7E6, call_a_site = 0xFCE87D, call_b_site = 0xFEDDFE,
                   moves_site = 0xFF60F0, routine_a_at = 0xF80700, routine_b_at = 0xF80740, special_routines = 0xF90800;

bytes special_own(std::size_t i)
{
    return {0x09, 0x60, 0x13, 0xB0, 0x0C, 0xB8, 0x20, uint8_t(0xE0 + special_slots[i].fighter)};
}
bytes special_patched(std::size_t i)
{
    // The displacement runs from the start of the patched site to its routine, stored low byte
    // first. Routines lie 32 bytes apart, so slot 1 has its routine at 0xF90820.
    const uint32_t d = special_routines + 32 * uint32_t(i) - special_slots[i].code;
    return {0xE8, 0xF2, uint8_t(d), uint8_t(d >> 8), uint8_t(d >> 16), uint8_t(d >> 24), 0xCD, 0xCD};
}
bytes special_routine(std::size_t i)
{
    // The length of 17 bytes is also the size set_stance_mode tests for, and it must stay within
    // the 32-byte spacing.
    return {0x0D, 0x60, 0x13, 0xB0, 0x0D, 0x09, 0x60, 0xC0, 0xF3, 0x00, uint8_t(i), 0xF9, 0x00, 0xB8, 0x20,
            uint8_t(0xE0 + special_slots[i].fighter), 0xCA};
}

bool holds_bytes(const gameplay_state& s, uint64_t at, const bytes& b)
{
    return image_has(s, at, b.size()) && std::equal(b.begin(), b.end(), image(s).begin() + std::ptrdiff_t(at));
}

// Writes `b` at `at`, noting whether anything changed.
void put(gameplay_state& s, uint64_t at, const bytes& b, bool& changed)
{
    // Bytes that do not fit in the image or are already there are skipped, and changed keeps its
    // value.
    if (!image_has(s, at, b.size()) || holds_bytes(s, at, b))
        return;
    wbytes(s, at, b);
    changed = true;
}

// A routine of the stance mode in the scratch area: written like any other
// bytes, but it stays written when the mode goes off (the patched sites no
// longer call it then), so the journal that puts the program back forgets
// the bytes it covers.
void put_routine(gameplay_state& s, uint64_t at, const bytes& b, bool& changed)
{
    put(s, at, b, changed);
    // The marks are cleared even when put had nothing to write. An empty journal_taken ends the
    // loop at once, and addresses outside the journal's range are passed over.
    for (uint64_t x = at; x < at + b.size() && !s.journal_taken.empty(); ++x)
        if (x >= journal_first && x < journal_end)
            s.journal_taken[x - journal_first] = false;
}

// A guarded site: patched when wanted and it holds the own bytes; back to
// the own bytes when not wanted and it holds the patched ones.
void guarded(gameplay_state& s, uint64_t at, const bytes& own, const bytes& patched, bool want, bool& changed)
{
    // A site that holds neither form matches no branch and stays as it is; a repeated call changes
    // nothing.
    if (want && holds_bytes(s, at, own))
        put(s, at, patched, changed);
    else if (!want && holds_bytes(s, at, patched))
        put(s, at, own, changed);
}

// The roster sites, their lengths, and the table of values per roster.
struct roster_site {
    uint32_t at;
    uint32_t length;
};
constexpr std::array<roster_site, 10> roster_sites{{
    {0xFD2EE7, 2}, {0xFD2EBB, 2}, {0xFD2A73, 4}, {0xFD2A93, 2}, {0xFD2AB3, 2},
    {0xFD2AD3, 2}, {0xFD2B60, 1}, {0xFD2B5B, 1}, {0xFDA944, 1}, {0xFDA93F, 1},
}};
// Row 0 is the game's own roster. The first six values go to the first six sites, and the seventh
// is shared by the last four; -1 means the saved bytes.
constexpr std::array<std::array<int64_t, 7>, 8> roster_rows{{
    {-1, -1, -1, -1, -1, -1, -1},
    {0x33AF, 0x4843, 0x1D1A8F, 0xB37, 0x14F7, 0xD773, 0x19},
    {0x3C7B, 0x4CA5, -1, 0x9FF, 0x11EB, 0xC95B, 0x19},
    {0x3DF9, 0x4E23, -1, -1, -1, 0xB437, -1},
    {0x510F, 0x510F, -1, -1, -1, -1, 0x19},
    {0x5285, 0x5285, -1, -1, -1, -1, 0x19},
    {0x53FB, 0x53FB, -1, -1, -1, -1, 0x19},
    {0x369B, 0x369B, -1, -1, -1, -1, 0x19},
}};

}  // namespace

// Returns whether bytes passed to put changed, so false covers both a refused program and a mode
// that was already set. Table rewrites alone do not count.
bool set_stance_mode(gameplay_state& state, bool on)
{
    if (image_size(state) <= 0xFFC4BC || !holds_bytes(state, strand_site, strand_opcode))
        return false;
    const uint32_t displacement = r32(state, strand_displacement);
    if (displacement != displacement_own && displacement != displacement_patched)
        return false;
    // Comes before the rebuilds below, which work from state.cast.
    cast_tables(state);
    bool changed = false;

    // The ID tables are used only if the fighter site is recognized. Otherwise just the strand
    // side of the mode is switched, and the sites that depend on IDs are kept at or put back to
    // their own bytes.
    if (holds_bytes(state, fighter_site, fighter_site_own) || holds_bytes(state, fighter_site, fighter_site_patched)) {
        state.tables_on = state.id_tables_on = on;
        rebuild_strand_table(state);
        publish_record_tables(state);
        // The tables are published before this site is patched to read them.
        put(state, fighter_site, on ? fighter_site_patched : fighter_site_own, changed);
    } else {
        state.tables_on = on;
        state.id_tables_on = 0;
        rebuild_strand_table(state);
        publish_record_tables(state);
    }
    const bool id = on && state.id_tables_on;

    if (!state.switches.nymro_slot_shrink && image_size(state) > nymro_site + 4)
        guarded(state, nymro_site, nymro_own, nymro_patched, on, changed);

    if (image_size(state) >= 0xFCE884) {
        // The routine goes in before the call that leads to it, so the patched site finds it in
        // place.
        if (on)
            put_routine(state, routine_a_at, routine_a, changed);
        guarded(state, call_a_site, call_a_own, call_a_patched, on, changed);
    }
    if (image_size(state) > 0xFEDE05) {
        if (id)
            put_routine(state, routine_b_at, routine_b, changed);
        guarded(state, call_b_site, call_b_own, call_b_patched, id, changed);
    }
    for (std::size_t i = 0; i < special_slots.size(); ++i) {
        const uint32_t routine = special_routines + 32 * uint32_t(i);
        // A slot is skipped whole unless both its site and its routine fit, so no call is written
        // without its target.
        if (!image_has(state, special_slots[i].code, 8) || !image_has(state, routine, 17))
            continue;
        if (id)
            put_routine(state, routine, special_routine(i), changed);
        guarded(state, special_slots[i].code, special_own(i), special_patched(i), id, changed);
    }
    // With the stance_bk switch set the site is not wanted, so a patched one goes back to its own
    // bytes.
    if (image_size(state) > 0xFF60FE)
        guarded(state, moves_site, moves_own, moves_patched, id && !state.switches.stance_bk, changed);

    const uint32_t wanted = on ? displacement_patched : displacement_own;
    if (r32(state, strand_displacement) != wanted) {
        // Three bytes come from the wanted value and the top one is fixed, since both
        // displacements begin with 0xFF.
        put(state, strand_displacement, {uint8_t(wanted), uint8_t(wanted >> 8), uint8_t(wanted >> 16), 0xFF}, changed);
    }
    if (!on)
        restore_program_when_idle(state);
    return changed;
}

bool tool_set_stance_mode(corvin& board, bool on)
{
    const std::shared_ptr<gameplay_state> s = state_of(board);
    return s && set_stance_mode(*s, on);
}

// Applies roster a, limited to 0 to 7, where 0 restores the saved bytes. It also refreshes what
// depends on the two extra slots: attach keys, extra head, record list and preset.
void set_roster(gameplay_state& state, int32_t a)
{
    if (image_size(state) <= 0xFD2EEA)
        return;
    cast_tables(state);
    // Saved only once, before the first write, so later calls do not take roster values for the
    // game's own.
    if (!state.roster_saved) {
        std::vector<bytes> saved;
        for (const roster_site& site : roster_sites)
            saved.emplace_back(image(state).begin() + site.at, image(state).begin() + site.at + site.length);
        state.roster_saved = std::move(saved);
    }
    const std::vector<bytes>& saved = *state.roster_saved;
    // The four key sites are changed only if the saved attach keys were the usual 22 and 11;
    // otherwise they get their saved bytes back.
    const bool keyed = saved[6][0] == 22 && saved[7][0] == 11;
    const int32_t c = std::clamp(a, 0, 7);
    const auto& row = roster_rows[std::size_t(c)];
    for (std::size_t i = 0; i < roster_sites.size(); ++i) {
        const int64_t value = i < 6 ? row[i] : (keyed ? row[6] : -1);
        if (value < 0) {
            wbytes(state, roster_sites[i].at, saved[i]);
            continue;
        }
        bytes b(roster_sites[i].length);
        // Values are stored low byte first at the site's length: 0x33AF in a two-byte site becomes
        // AF 33.
        for (std::size_t k = 0; k < b.size(); ++k)
            b[k] = uint8_t(uint64_t(value) >> (8 * k));
        wbytes(state, roster_sites[i].at, b);
    }
    // Read back after the sites are written, because rebuild_attach_table would otherwise restore
    // the keys 22 and 11 over the roster's.
    state.attach_key_overrides = {r8(state, 0xFD2B60), r8(state, 0xFD2B5B)};
    rebuild_attach_table(state);

    // Rows hold the low part of the record address, so 0x33AF means 0xFD33AF; roster 0 has no
    // extra record and passes 0.
    const uint32_t p = row[0] < 0 ? 0 : uint32_t(row[0]) + 0xFD0000;
    make_extra_head(state, p);
    state.roster_records = {a >= 1 ? p : 0, a >= 1 ? uint32_t(row[1]) + 0xFD0000 : 0};
    state.roster = c;
    // Made records that take part in the new roster go back to their own model, and the tables are
    // rebuilt at once because set_record_mode leaves them stale.
    if (state.hold_on)
        for (uint32_t r : state.roster_records)
            if (r != 0 && state.made_names.count(r)) {
                set_record_mode(state, r, 0, 0);
                rebuild_strand_table(state);
                publish_record_tables(state);
            }

    // Both bytes must hold expected values before the first is changed; rosters below 7 put 22
    // there and roster 7 puts 5. The next test does the same with 11 and 5.
    if (image_size(state) > 0xFD2F23 && r8(state, 0xFD2F23) == 5 &&
        (r8(state, 0xFD2F1B) == 5 || r8(state, 0xFD2F1B) == 22))
        w8(state, 0xFD2F1B, a < 7 ? 22 : 5);
    if (image_size(state) > 0xFD2F2C && r8(state, 0xFD2F2C) == 5 &&
        (r8(state, 0xFD2F24) == 11 || r8(state, 0xFD2F24) == 5))
        w8(state, 0xFD2F24, a < 7 ? 11 : 5);
    if (image_size(state) > 0xFC7ACF && r8(state, 0xFC7ACD) == 1 &&
        (r8(state, 0xFC7ACC) == 3 || r8(state, 0xFC7ACC) == 0x7D)) {
        auto kind_one = [&](std::size_t pl) { return state.player_mode[pl] == 3 && state.player_choice[pl] == 1; };
        uint8_t v = 3;
        // Roster 1 needs 0x7D here, and so does a player with kind 1 chosen while the builder is
        // active; otherwise the byte returns to 3.
        if (a == 1 || (state.active && (kind_one(0) || kind_one(1))))
            v = 0x7D;
        w8(state, 0xFC7ACC, v);
    }
    set_record_preset(state, c);
    if (c == 0)
        restore_program_when_idle(state);
}

void tool_set_roster(corvin& board, int32_t roster)
{
    if (const std::shared_ptr<gameplay_state> s = state_of(board))
        set_roster(*s, roster);
}

}  // namespace game::bk
