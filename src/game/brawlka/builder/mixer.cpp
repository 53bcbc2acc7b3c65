// The mixer: a new fighter in one model record, made of three donors drawn
// from the eight standard characters: part groups, sub-tables and a head
// from the donors, optionally a moves table mixed run by run, and a name
// blended from the donors. Every choice comes from the builder's seed
// stream, so a seed determines the fighter completely.

#include "game/brawlka/builder/builder.h"
#include "game/brawlka/builder/builder_data.h"
#include "game/brawlka/builder/builder_memory.h"

#include <cstdio>

namespace game::bk {

using namespace detail;

namespace {

// make_look starts from a stored copy of RENKO's record, draws three donors, and overlays parts,
// sub-table entries and a head in a local record. With mixing on it also writes a moves table and
// a fighter table to scratch places reserved for that record, and points the overrides at them.
// Weights gathered on the way decide the name, through fighter_names, and the look share that the
// catalogue filters on. The draws form one sequence, so their order and number matter as much as
// their values.
constexpr std::array<std::string_view, 8> standard_characters{"RENKO", "TOVA",  "HOSK",  "BRANN",
                                                              "OSTOR", "NYMRO", "MILVA", "DORAN"};
// Slots in one group are taken from the same record, so paired parts match. A 0 stands for no
// second slot.
constexpr std::array<std::array<uint32_t, 2>, 7> part_groups{{
    {0x12, 0}, {0x32, 0}, {0x1A, 0x26}, {0x1E, 0x2A}, {0x36, 0x42}, {0x3A, 0x46}, {0x3E, 0x4A},
}};
// Weights per part group, in the order of part_groups: name_weight counts towards the blended
// name, look_weight towards the share of the most visible donor.
constexpr std::array<int, 7> name_weight{2, 1, 1, 1, 1, 1, 1};
constexpr std::array<float, 7> look_weight{3.0f, 2.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
constexpr std::array<uint32_t, 2> sub_tables{0x5E, 0x62};
constexpr uint32_t moves_entries = 187;
// A head drawn this many times from one donor without finding a head table
// gives up and keeps RENKO's own head.
constexpr int last_resort_draws = 1000;

// Classes 1 and 2 are the two kinds that make_look keeps from meeting between head donor and torso
// unless the mix is a funny one; class 0 goes with either.
int name_class(const std::string& n)
{
    if (n == "BRANN" || n == "OSTOR")
        return 2;
    if (n == "TOVA" || n == "MILVA")
        return 1;
    return 0;
}

void put32(record_bytes& r, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        r[at + std::size_t(i)] = uint8_t(v >> (8 * i));
}

bool holds(const std::vector<uint32_t>& v, uint32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// One mix's moves-table work. Its reads go through one view of the program
// image: a mix reads the donors' tables tens of thousands of times.
struct moves_mix {
    gameplay_state& s;
    rom_view rom;
    std::array<uint32_t, 3> m{};  // donors' moves tables
    std::array<uint8_t, 3> f{};   // donors' fighter indices
    std::array<uint8_t, 6> special{};
    std::array<uint32_t, moves_entries> made{};

    // An address outside the ROM reads as 0, the same as an empty slot.
    uint32_t entry(uint32_t table, uint32_t slot) const { return rom.u32(uint64_t(table) + 4 * slot).value_or(0); }
    // Tells whether the table also uses this value in a slot beyond the run, which means the move
    // is not particular to the run.
    bool stands_outside(uint32_t table, uint32_t value, const used_run& run) const
    {
        for (uint32_t k = 0; k < moves_entries; ++k)
            if ((k < run.first || k >= run.end) && entry(table, k) == value)
                return true;
        return false;
    }
    // Besides copying the entry, this notes the donor's fighter index for special slots of flag 0
    // at this position. A table that belongs to none of the donors leaves 0xFE, which make_look
    // replaces with the index of the run's main donor.
    void copy_entry(uint32_t slot, uint32_t table)
    {
        made[slot] = entry(table, slot);
        for (std::size_t i = 0; i < special_slots.size(); ++i) {
            if (special_slots[i].flag != 0 || special_slots[i].position != slot)
                continue;
            special[i] = 0xFE;
            for (std::size_t d = 0; d < 3; ++d)
                if (m[d] == table) {
                    special[i] = f[d];
                    break;
                }
        }
        // Only the low byte changes, so 0x0103 becomes 0x017D and the upper half of the entry is
        // kept.
        if ((made[slot] & 0xFFFF) == 0x0103)
            made[slot] = (made[slot] & ~0xFFu) | 0x7D;
    }
};

}  // namespace

// Reads come from the stored copies and not from the live record, so remaking a fighter does not
// build on its previous look. The early returns write nothing.
void make_look(gameplay_state& state, uint32_t v)
{
    const cast_table_set& cast = cast_tables(state);
    const uint32_t b = renko_of_side(v);
    if (!cast.copies.count(v) || !cast.copies.count(b) || cast.records.empty() || cast.head_records.empty())
        return;
    const record_bytes& bc = cast.copies.at(b);
    auto pristine = [&](uint32_t r, uint32_t at) { return le32(cast.copies.at(r), at); };

    record_bytes rec = bc;
    // Sub-tables that lie inside the base record must move with it: a pointer to b + 0x80 becomes
    // v + 0x80. Pointers elsewhere stay as they are.
    for (uint32_t off : sub_tables) {
        const uint32_t p = le32(bc, off);
        if (p >= b && p < b + record_size)
            put32(rec, off, v + (p - b));
    }
    rec[13] = cast.copies.at(v)[13];

    std::vector<std::string> candidates;
    for (const auto& [name, records] : cast.names)
        if (!records.empty() &&
            std::find(standard_characters.begin(), standard_characters.end(), name) != standard_characters.end())
            candidates.push_back(name);
    // The redraw loops below need three distinct names to end, so with fewer the plain base record
    // is written.
    if (candidates.size() <= 2) {
        wbytes(state, v, rec);
        return;
    }
    std::vector<std::string> all_names;
    for (const auto& [name, records] : cast.names)
        if (!records.empty())
            all_names.push_back(name);

    // An added, dropped or reordered draw changes the fighters made from existing seeds, and with
    // them the catalogue's names.
    auto seed = [&](uint32_t n) { return fighter_seed(state, n); };
    const uint32_t n = uint32_t(candidates.size());
    std::vector<std::string> d(3);
    d[0] = candidates[seed(n)];
    do
        d[1] = candidates[seed(n)];
    while (d[1] == d[0]);
    do
        d[2] = candidates[seed(n)];
    while (d[2] == d[0] || d[2] == d[1]);

    // With the switch on, seed(3) is not drawn, so the same seed leads to a different sequence
    // than with it off.
    const bool funny = state.switches.random_funny || seed(3) == 0;
    // A funny mix pairs one donor from each nonzero name class, in random order; the third is
    // drawn again because it may now equal one of them.
    if (funny) {
        const std::string small = seed(2) ? "MILVA" : "TOVA";
        const std::string big = seed(2) ? "OSTOR" : "BRANN";
        if (seed(2) != 0) {
            d[0] = small;
            d[1] = big;
        } else {
            d[0] = big;
            d[1] = small;
        }
        do
            d[2] = candidates[seed(n)];
        while (d[2] == d[0] || d[2] == d[1]);
    }

    std::array<uint32_t, 7> owner{};
    for (uint32_t& o : owner)
        o = seed(3);
    // Gives every donor at least one group. A donor without one takes a group from an owner that
    // has two or more, so nobody else is emptied. With owners {0,0,1,0,1,0,0}, donor 2 is missing
    // and a draw of j = 2 hands it the third group. Seven groups among at most two owners ensure
    // that such a group exists.
    for (uint32_t donor = 0; donor < 3; ++donor) {
        if (std::count(owner.begin(), owner.end(), donor) != 0)
            continue;
        uint32_t j;
        do
            j = seed(7);
        while (std::count(owner.begin(), owner.end(), owner[j]) < 2);
        owner[j] = donor;
    }
    // Ties the torso and groups 2 and 3 to the first donor, who also supplies the head in an
    // ordinary mix. This can take back a group that the loop above handed out.
    if (funny || (name_class(d[owner[0]]) && name_class(d[0]) && name_class(d[owner[0]]) != name_class(d[0])))
        owner[0] = owner[2] = owner[3] = 0;

    std::map<std::string, int> made_of;
    std::map<std::string, float> look;
    std::string head_name, torso_name;
    const std::string b_name = record_name(b);
    for (std::size_t g = 0; g < part_groups.size(); ++g) {
        // Drawn even where the funny rule already decides, which keeps the number of draws per
        // group the same. A 0, one value in four, lets the part come from any named record.
        const uint32_t r = seed(4);
        const bool own = (funny && (g == 0 || g == 2 || g == 3)) || r != 0;
        const uint32_t chosen = own ? random_record_of(state, d, owner[g]) : random_record_any(state, all_names);
        bool copied = false;
        std::string slots_log;
        for (uint32_t slot : part_groups[g]) {
            if (slot == 0)
                continue;
            const uint32_t value = cast.copies.count(chosen) ? pristine(chosen, slot) : 0;
            // Both sides must be part pointers, so a slot that the base record leaves without a
            // part stays that way.
            if (part_pointer(value) && part_pointer(le32(bc, slot))) {
                put32(rec, slot, value);
                copied = true;
            }
            if (state.switches.part_log) {
                char buf[64];
                std::snprintf(buf, sizeof buf, " +%02x %08x (%d polys)", slot, value,
                              part_polygon_count(state.board, value));
                slots_log += buf;
            }
        }
        const std::string chosen_name = record_name(chosen);
        // Only parts from one of the three donors count for the name. The look below also counts
        // strangers, and credits the base when nothing was copied.
        if (copied && own)
            made_of[d[owner[g]]] += name_weight[g];
        if (g == 0)
            torso_name = chosen_name;
        look[copied ? chosen_name : b_name] += look_weight[g];
        if (state.switches.part_log)
            std::fprintf(stderr, "PART %06x group %zu from %06x %s%s:%s\n", v, g, chosen, chosen_name.c_str(),
                         copied ? "" : " (not used)", slots_log.c_str());
    }

    {
        // One donor record supplies the entries for both sub-tables.
        const uint32_t r = random_record_of(state, d, seed(3));
        look[record_name(r)] += 1.0f;
        if (cast.copies.count(r))
            for (uint32_t off : sub_tables) {
                const uint32_t pr = pristine(r, off), pb = le32(bc, off);
                // A pointer that leads out of its own record cannot be turned into an offset in
                // the copy, so that sub-table is left alone.
                if (pr < r || pb < b || pr - r > 0x172 || pb - b > 0x172)
                    continue;
                const uint32_t rd = pr - r, rb = pb - b;
                for (uint32_t k = 0; k < 32; ++k) {
                    // The two records may keep their sub-tables at different offsets; values are
                    // read at the donor's and written at the base's, where the rebased pointers
                    // expect them.
                    const uint32_t at_r = rd + 4 * k, at_b = rb + 4 * k;
                    if (at_r + 8 > record_size || at_b + 8 > record_size)
                        break;
                    const uint32_t value = pristine(r, at_r);
                    if (part_pointer(value) && part_pointer(le32(bc, at_b)))
                        put32(rec, at_b, value);
                }
            }
    }

    bool synthetic_head = false;
    uint32_t quessa_part = 0;
    if (in_bank(le32(bc, 114), 0xFD)) {
        // extra, one value in five, opens the head draw to all names. A funny mix takes the head
        // from its second donor instead, so that it contrasts with the torso of the first.
        const bool extra = !funny && seed(5) == 0;
        const std::size_t donor = funny ? 1 : 0;
        uint32_t h = 0;
        bool found = false;
        // Not every record has a head table, so drawing repeats until one does. The first hundred
        // tries honour extra; the next loop goes back to the donor alone.
        for (int draw = 0; draw < 100 && !found; ++draw) {
            h = extra ? random_record_any(state, all_names) : random_record_of(state, d, donor);
            found = holds(cast.head_records, h);
        }
        for (int draw = 0; draw < last_resort_draws && !found; ++draw) {
            h = random_record_of(state, d, donor);
            found = holds(cast.head_records, h);
        }
        if (!found)
            h = b;  // b has a head table: its pristine head lies in 0xFDxxxx
        // One value in twelve replaces the head by one from these three names, which are not among
        // the standard donors.
        if (seed(12) == 0) {
            std::vector<uint32_t> pool;
            for (const char* name : {"ULVEN", "OSTO", "ZHARIM"})
                if (const auto it = cast.names.find(name); it != cast.names.end())
                    for (uint32_t r : it->second)
                        if (holds(cast.head_records, r))
                            pool.push_back(r);
            if (!pool.empty())
                h = pool[seed(uint32_t(pool.size()))];
        }
        put32(rec, 114, pristine(h, 114));
        put32(rec, 0x16, le32(bc, 0x16));
        head_name = record_name(h);
        // A funny mix gets this head on one value in six, an ordinary one on one in five times one
        // in five, or 1 in 25.
        const bool quessa_drawn = (funny && seed(6) == 0) || (extra && seed(5) == 0);
        if (quessa_drawn && cast.copies.count(quessa_record) && part_pointer(pristine(quessa_record, 0x16)) &&
            part_pointer(le32(bc, 0x16))) {
            quessa_part = pristine(quessa_record, 0x16);
            put32(rec, 114, 0);
            put32(rec, 0x16, quessa_part);
            head_name = "QUESSA";
            synthetic_head = true;
        }
        // The donor gets the name weight even if the head came from elsewhere, while the look
        // counts the head actually used.
        made_of[d[donor]] += 4;
        look[head_name] += 4.0f;
    }
    // make_synthetic_head works on the record in the image, so the record is written first. The
    // pointer it leaves at 114 is read back, because the final write of rec would otherwise
    // replace it with 0.
    if (synthetic_head) {
        wbytes(state, v, rec);
        make_synthetic_head(state, v, quessa_part);
        put32(rec, 114, r32(state, uint64_t(v) + 114));
    }

    // Applied after all head draws, so forcing a head changes neither the seed stream nor the name
    // and look weights.
    if (state.switches.force_head) {
        if (*state.switches.force_head == "quessa") {
            put32(rec, 114, 0);
            put32(rec, 0x16, cast.copies.count(quessa_record) ? pristine(quessa_record, 0x16) : 0);
        } else {
            put32(rec, 114, uint32_t(std::strtoul(state.switches.force_head->c_str(), nullptr, 16)));
        }
    }

    state.look_fraction[v] = float(seed(1000) / 1000.0);
    if (const auto it = cast.names.find(d[0]); it != cast.names.end() && !it->second.empty())
        state.fighter_index_override[v] = cast.copies.at(it->second.front())[12];

    const auto pos_it = std::find(cast.records.begin(), cast.records.end(), v);
    const uint32_t p = uint32_t(pos_it - cast.records.begin());
    // Each record has its own 0x300 bytes, enough for 187 entries of four bytes (0x2EC). The
    // position in cast.records picks the place, so fighters do not overwrite each other's tables.
    const uint32_t table_at = made_moves + 0x300 * p;
    int empty_commands = 0;
    // Mixing is skipped unless both tables fit in the image and the fighter table ends inside the
    // scratch area.
    if (state.mix_moves && !cast.used_runs.empty() && uint64_t(made_entries) + 0x160 * uint64_t(p + 1) <= scratch_end &&
        image_has(state, uint64_t(made_entries) + 0x160 * p, 0x160) && image_has(state, table_at, moves_entries * 4)) {
        // made starts as zeros, so runs that get no donor stay empty.
        moves_mix mx{state, rom_view(state.board)};
        const std::vector<used_run>& runs = cast.used_runs;
        std::vector<uint32_t> run_owner(runs.size(), 0);
        std::vector<std::size_t> varying;
        // Run 0 is left out and keeps owner 0, the first donor. Runs on which all moves tables
        // agree get a random owner, since the choice hardly shows; those that differ are dealt out
        // evenly below.
        for (std::size_t i = 1; i < runs.size(); ++i) {
            bool varies = false;
            for (std::size_t t = 1; t < cast.moves_tables.size() && !varies; ++t)
                for (uint32_t k = runs[i].first; k < runs[i].end && !varies; ++k)
                    varies = mx.entry(cast.moves_tables[t], k) != mx.entry(cast.moves_tables[0], k);
            if (varies)
                varying.push_back(i);
            else
                run_owner[i] = seed(3);
        }
        // A Fisher-Yates shuffle; dealing in turn afterwards gives each donor an equal share
        // within one. Seven differing runs split 3, 2 and 2, and shift decides who gets the extra
        // one.
        for (std::size_t k = varying.size(); k-- > 1;)
            std::swap(varying[k], varying[seed(uint32_t(k + 1))]);
        const uint32_t shift = seed(3);
        for (std::size_t k = 0; k < varying.size(); ++k)
            run_owner[varying[k]] = uint32_t((k + shift) % 3);

        for (std::size_t dn = 0; dn < 3; ++dn) {
            const uint32_t r = random_record_of(state, d, dn);
            mx.m[dn] = cast.copies.count(r) ? pristine(r, 4) : 0;
            // 0x0B stays if no stored record uses this moves table; otherwise the first one found
            // supplies its byte 12.
            mx.f[dn] = 0x0B;
            for (const auto& [c, copy] : cast.copies)
                if (le32(copy, 4) == mx.m[dn]) {
                    mx.f[dn] = copy[12];
                    break;
                }
        }
        mx.special.fill(0xFF);

        for (std::size_t i = 0; i < runs.size(); ++i) {
            const used_run& run = runs[i];
            int best = -1, fewest = 0;
            for (uint32_t step = 0; step < 3; ++step) {
                const uint32_t dn = (run_owner[i] + step) % 3;
                if (!in_bank(mx.m[dn], 0xFC))
                    continue;
                int empty = 0;
                for (uint32_t k = run.first; k < run.end; ++k)
                    empty += mx.entry(mx.m[dn], k) == 0;
                // The owner is tried first and only a donor with strictly fewer empty slots
                // displaces it. If the owner and the next donor miss one move each and the third
                // misses none, the third gets the run.
                if (best < 0 || empty < fewest) {
                    best = int(dn);
                    fewest = empty;
                }
            }
            if (best < 0)
                continue;
            for (uint32_t s = run.first; s < run.end; ++s) {
                mx.copy_entry(s, mx.m[std::size_t(best)]);
                const uint32_t value = mx.entry(mx.m[std::size_t(best)], s);
                // A move that also appears elsewhere in its donor's table is swapped for one that
                // another donor has only inside this run, if there is one. Otherwise the copied
                // entry stays.
                if (value != 0 && mx.stands_outside(mx.m[std::size_t(best)], value, run))
                    for (uint32_t step = 1; step <= 2; ++step) {
                        const uint32_t t = mx.m[(uint32_t(best) + step) % 3];
                        if (!in_bank(t, 0xFC))
                            continue;
                        const uint32_t other = mx.entry(t, s);
                        if (other != 0 && !mx.stands_outside(t, other, run)) {
                            mx.copy_entry(s, t);
                            break;
                        }
                    }
                if (mx.made[s] != 0)
                    continue;
                std::vector<uint32_t> from;
                for (uint32_t t : mx.m)
                    if (in_bank(t, 0xFC) && mx.entry(t, s) != 0)
                        from.push_back(t);
                std::size_t filled = 0;
                for (uint32_t t : cast.moves_tables)
                    filled += mx.entry(t, s) != 0;
                if (from.empty())
                    for (uint32_t t : cast.moves_tables)
                        if (mx.entry(t, s) != 0 && from.size() < 32)
                            from.push_back(t);
                // Drawn before the test, so the stream advances whether or not the slot is filled.
                // The slot is filled only if at least half of all moves tables use it: with five
                // tables, three are enough (6 >= 5) and two are not.
                const uint32_t k = seed(uint32_t(from.size()));
                if (!from.empty() && 2 * filled >= cast.moves_tables.size())
                    mx.copy_entry(s, from[k]);
            }
            made_of[d[std::size_t(best)]] += 1;
            // Settles the 0xFE marks while the run's main donor is still known.
            for (std::size_t sp = 0; sp < special_slots.size(); ++sp)
                if (mx.special[sp] == 0xFE && special_slots[sp].position >= run.first &&
                    special_slots[sp].position < run.end)
                    mx.special[sp] = mx.f[std::size_t(best)];
        }
        std::vector<bool> in_run(moves_entries, false);
        for (const used_run& run : runs)
            for (uint32_t k = run.first; k < run.end; ++k) {
                in_run[k] = true;
                empty_commands += mx.made[k] == 0;
            }
        std::vector<uint8_t> table(moves_entries * 4);
        for (uint32_t k = 0; k < moves_entries; ++k) {
            const uint32_t value = in_run[k] ? mx.made[k] : 0;
            for (int i = 0; i < 4; ++i)
                table[4 * k + uint32_t(i)] = uint8_t(value >> (8 * i));
        }
        wbytes(state, table_at, table);
        put32(rec, 4, table_at);
        // Erased first so that no source from an earlier look remains when no donor matches. The
        // source is the first donor whose entry 0 equals the made one.
        state.source_moves_override.erase(v);
        for (uint32_t t : mx.m)
            if (in_bank(t, 0xFC) && mx.entry(t, 0) == (in_run[0] ? mx.made[0] : 0)) {
                state.source_moves_override[v] = t;
                break;
            }

        // Fighter-table entries: each valid entry from a random donor.
        std::array<uint32_t, 3> tables{};
        std::array<uint8_t, 3> xs{};
        for (std::size_t dn = 0; dn < 3; ++dn) {
            const uint32_t r = random_record_of(state, d, dn);
            uint32_t x = cast.copies.count(r) ? cast.copies.at(r)[12] : 0;
            uint32_t at = fighter_table + 4 * x;
            // Indices 3, 9 and 10 borrow another character's table, and an index above 11 uses the
            // default pointer.
            if (x == 3) {
                x = 0;
                at = fighter_table;
            } else if (x == 9 || x == 10) {
                x = 1;
                at = fighter_table + 4;
            } else if (x > 11) {
                at = fighter_default;
            }
            xs[dn] = uint8_t(x);
            tables[dn] = r32(state, at);
        }
        const uint32_t entries_at = made_entries + 0x160 * p;
        // 350 bytes are 50 entries of seven. They start as the default table, or as zeros if the
        // image does not hold it, and the loop overwrites entries 1 to 49, so entry 0 always keeps
        // this start.
        std::vector<uint8_t> entries(350, 0);
        const uint32_t base = r32(state, fighter_default);
        if (image_has(state, base, 350))
            std::copy_n(image(state).begin() + base, 350, entries.begin());
        const uint32_t fifth = r32(state, 0xFDB834);
        for (uint32_t e = 1; e < 50; ++e) {
            std::vector<std::size_t> valid;
            for (std::size_t dn = 0; dn < 3; ++dn) {
                // A donor offers an entry only if it is readable and its first word is neither 0
                // nor all ones; a donor whose table is the one at 0xFDB834 is passed over
                // altogether.
                const uint32_t first = mx.rom.u32(uint64_t(tables[dn]) + 7 * e).value_or(0);
                if (mx.rom.holds(uint64_t(tables[dn]) + 7 * e, 7) && first != 0 && first != 0xFFFFFFFF &&
                    tables[dn] != fifth)
                    valid.push_back(dn);
            }
            // Without a valid donor the starting entry stays and no draw is made.
            if (valid.empty())
                continue;
            const std::size_t dn = valid[seed(uint32_t(valid.size()))];
            std::copy_n(image(state).begin() + tables[dn] + 7 * e, 7, entries.begin() + 7 * e);
            for (std::size_t sp = 0; sp < special_slots.size(); ++sp)
                if (special_slots[sp].flag == 1 && special_slots[sp].position == e)
                    mx.special[sp] = xs[dn];
        }
        wbytes(state, entries_at, entries);
        state.fighter_entry_override[v] = entries_at;
        state.special_override[v] = mx.special;
    }

    // The record goes in after the tables it points to have been written.
    wbytes(state, v, rec);

    const std::string name = fighter_names(made_of, state.switches.short_names);
    state.made_names[v] = name;
    float total = 0.0f, top_value = -1.0f;
    std::string top;
    for (const auto& [who, value] : look) {
        total += value;
        // Strictly greater, so on a tie the alphabetically first name is reported as top; the
        // share is the same either way.
        if (value > top_value) {
            top_value = value;
            top = who;
        }
    }
    state.look_share = total > 0.0f ? top_value / total : 1.0f;
    // named_catalogue reads this and look_share right after the call, and the next make_look that
    // gets this far replaces them.
    state.head_is_torso = !head_name.empty() && head_name == torso_name;
    if (state.switches.look_log)
        std::fprintf(stderr, "LOOK %s %.2f %s head %s torso %s\n", name.c_str(), double(state.look_share), top.c_str(),
                     head_name.c_str(), torso_name.c_str());
    if (state.switches.rand_log) {
        std::fprintf(stderr, "MADE %06x %s+%s+%s %s, %d commands empty, head %s torso %s\n", v, d[0].c_str(),
                     d[1].c_str(), d[2].c_str(), name.c_str(), state.mix_moves ? empty_commands : 0, head_name.c_str(),
                     torso_name.c_str());
        std::string line;
        char buf[32];
        std::snprintf(buf, sizeof buf, "MADEOF %06x", v);
        line = buf;
        for (const auto& [who, w] : made_of)
            line += " " + who + ":" + std::to_string(w);
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

}  // namespace game::bk
