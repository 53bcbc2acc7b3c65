// The builder while the game plays: the reset and end-of-frame work, one
// builder pass per frame, the rebuild when the title logo comes up, steering
// the players onto RENKO's records, remaking the cast between bouts, holding
// moves pointers during boot, and the per-player model sets.

#include "game/brawlka/builder/builder.h"
#include "game/brawlka/builder/builder_data.h"
#include "game/brawlka/builder/builder_memory.h"
#include "game/brawlka/strands/strand_log.h"

#include <cstdio>

namespace game::bk {

using namespace detail;

namespace {

// builder_end_of_frame puts held moves pointers back once more than this many frames have passed
// since boot_frame. At a difference of 205 they are still held, at 206 they go back.
constexpr int64_t hold_frames = 205;
// The counter is raised before the test, so the recent and saved records survive 120 passes
// without play and are dropped on the 121st.
constexpr int32_t keep_passes = 120;
constexpr int64_t outgoing_frames = 12;
// Frames a model map outlives its expiry before its entries are cleared.
constexpr int64_t model_life = 100;

// Offsets of part pointers inside a model record. The row number becomes the model class in
// build_player_models, so reordering rows changes classes. A 0 marks an empty place and is skipped
// there.
constexpr std::array<std::array<uint32_t, 2>, 7> build_groups{{
    {0x3E, 0x4A}, {0x3A, 0x46}, {0x36, 0x42}, {0x32, 0}, {0x12, 0x0E}, {0x1A, 0x26}, {0x1E, 0x2A},
}};
constexpr std::array<uint32_t, 5> extra_slots{0x22, 0x2E, 0x76, 0x7A, 0x7E};

bool logo(gameplay_state& s) { return s.links.logo_present && s.links.logo_present(); }
// Links are optional, and calling an empty std::function would throw, so an unset one is passed
// over.
void call(const std::function<void()>& f)
{
    if (f)
        f();
}
bool in_cast(const gameplay_state& s, uint32_t r) { return s.cast.copies.count(r) != 0; }
bool made(const gameplay_state& s, uint32_t r) { return s.made_names.count(r) != 0; }
bool is_renko(uint32_t r) { return r == renko_first || r == renko_second; }
uint64_t frame(const gameplay_state& s) { return s.board.frame_count; }
uint8_t select_index(const gameplay_state& s, int p) { return ram8(s, player_select_address(p)); }

// The choice is kept only from mode 2 up, so a leftover choice cannot make two equal modes compare
// as different: mode 1 with choice 5 gives {1, 0}.
record_mode wanted_mode(const gameplay_state& s, int p)
{
    const int32_t mode = int32_t(s.player_mode[std::size_t(p)]);
    return {mode, mode >= 2 ? int32_t(s.player_choice[std::size_t(p)]) : 0};
}

// An absent value erases the key, so together with get_optional a saved record gets back its
// missing entries as well as its present ones.
template <class Map, class Value>
void put_optional(Map& map, uint32_t key, const std::optional<Value>& v)
{
    if (v)
        map[key] = *v;
    else
        map.erase(key);
}
template <class Map>
auto get_optional(const Map& map, uint32_t key) -> std::optional<typename Map::mapped_type>
{
    const auto it = map.find(key);
    return it == map.end() ? std::nullopt : std::optional<typename Map::mapped_type>(it->second);
}

// Gathers what put_back needs to restore a fighter after the record bytes and the override maps
// have been wiped. An empty name stands for a record that has no made name.
saved_fighter save_fighter(const gameplay_state& s, uint32_t r, record_mode mode)
{
    saved_fighter f;
    if (image_has(s, r, record_size))
        std::copy_n(image(s).begin() + r, record_size, f.bytes.begin());
    f.name = s.made_names.count(r) ? s.made_names.at(r) : std::string();
    f.mode = mode;
    f.look_fraction = get_optional(s.look_fraction, r);
    f.outfit_fraction = get_optional(s.outfit_fraction, r);
    f.outfit_theme = get_optional(s.outfit_theme, r);
    f.fighter_entry = get_optional(s.fighter_entry_override, r);
    f.source_moves = get_optional(s.source_moves_override, r);
    f.fighter_index = get_optional(s.fighter_index_override, r);
    f.special_bytes = get_optional(s.special_override, r);
    return f;
}

// Counterpart of save_fighter. An empty name leaves made_names alone, while absent overrides are
// erased. The saved mode is not applied here: rebuild_builder enters it in record_modes itself for
// RENKO's records.
void put_back(gameplay_state& s, uint32_t r, const saved_fighter& f)
{
    wbytes(s, r, f.bytes);
    if (!f.name.empty())
        s.made_names[r] = f.name;
    put_optional(s.look_fraction, r, f.look_fraction);
    put_optional(s.outfit_fraction, r, f.outfit_fraction);
    put_optional(s.outfit_theme, r, f.outfit_theme);
    put_optional(s.fighter_entry_override, r, f.fighter_entry);
    put_optional(s.source_moves_override, r, f.source_moves);
    put_optional(s.fighter_index_override, r, f.fighter_index);
    put_optional(s.special_override, r, f.special_bytes);
}

// Callers run this after changing records, so that the published tables follow the new contents.
void republish(gameplay_state& s)
{
    rebuild_strand_table(s);
    publish_record_tables(s);
}

// Adds a part's polygon address to the player's set and, when building, to
// the model map with its class and polygon count.
void add_part(gameplay_state& s, int p, uint32_t part, int32_t model_class, bool build)
{
    // The sum is widened to 64 bits so that a part address near the top of the 32-bit range cannot
    // wrap round and pass the check.
    if (!part_pointer(part) || !image_has(s, uint64_t(part) + 8, 4))
        return;
    const uint32_t w = part_polygons(s.board, part);
    if (w == 0)
        return;
    s.model_sets[std::size_t(p)].insert(w);
    // The first class entered for a polygon address wins: a part met in group 2 and again among
    // the class 7 slots stays in class 2. The order of calls in build_player_models therefore
    // matters.
    if (build)
        s.model_maps[std::size_t(p)].entries.try_emplace(w, model_entry{model_class, part_polygon_count(s.board, part)});
}

}  // namespace

// boot_frame is set before anything else because the hold window is counted from it. The moves
// pointers are then held at once if the builder's records are in place.
void builder_reset(gameplay_state& state)
{
    state.boot_frame = frame(state);
    state.player_record = {0, 0};
    state.clock_hold = 0;
    state.keep_flag = 0;
    state.keep_counter = 0;
    state.recent_records.clear();
    state.built_records.clear();
    state.saved_fighters.clear();
    if (state.hold_on && !state.switches.stance_bk)
        hold_records(state);
}

void builder_end_of_frame(gameplay_state& state)
{
    if (state.picture_requested)
        call(state.links.update_picture);
    if (state.active)
        builder_pass(state);
    else if (state.roster > 0 && logo(state) && ram_length(state) > 0x7600)
        call(state.links.draw_player_panels);
    // The frame difference is taken as signed, so a frame count below boot_frame counts as still
    // inside the hold window instead of as a huge distance.
    if (!state.held_moves.empty() && int64_t(frame(state) - state.boot_frame) > hold_frames) {
        for (const auto& [record, moves] : state.held_moves)
            w32(state, uint64_t(record) + 4, moves);
        state.held_moves.clear();
    } else if (state.roster_records[0] != 0) {
        // Reached only on frames where no held pointers were released.
        call(state.links.draw_name_plates);
    }
    if (state.switches.strand_log && ram_length(state) > 0xFFFF)
        std::fputs(scan_strands(state.board).c_str(), stderr);
    call(state.links.update_ranking_names);
}

// Swaps the moves pointer at record + 4 back to the one in the pristine copy and remembers the
// builder's pointer in held_moves, from where builder_end_of_frame returns it. Records that
// already show their own pointer need no hold and are skipped, so the call can be repeated.
void hold_records(gameplay_state& state)
{
    for (const auto& [r, copy] : cast_tables(state).copies) {
        const uint32_t now = r32(state, uint64_t(r) + 4), own = le32(copy, 4);
        if (now == own)
            continue;
        state.held_moves.try_emplace(r, now);
        w32(state, uint64_t(r) + 4, own);
        // The last three bytes are read back from the image after the write, highest first, so
        // bytes 6F 5F FF at +4 to +6 print as ff5f6f.
        if (state.switches.hold_log)
            std::fprintf(stderr, "HOLD %06x frame %llu boot %llu: %06x held, %02x%02x%02x back\n", r,
                         (unsigned long long)frame(state), (unsigned long long)state.boot_frame, state.held_moves[r],
                         r8(state, uint64_t(r) + 6), r8(state, uint64_t(r) + 5), r8(state, uint64_t(r) + 4));
    }
}

// The window test is the exact opposite of the release test in builder_end_of_frame, so one frame
// never both holds and releases.
void hold_during_boot(gameplay_state& state)
{
    if (state.hold_on && int64_t(frame(state) - state.boot_frame) <= hold_frames && !state.switches.stance_bk)
        hold_records(state);
}

// The pass has two halves. The first depends on the logo: without it, unused RENKO records go
// back; with it, the builder is rebuilt once and players are steered. The second half runs only
// when the cast is being remade and RAM exceeds 7860 bytes; it maintains the keep window and
// remakes records that a player has left.
void builder_pass(gameplay_state& state)
{
    cast_tables(state);
    const bool l = logo(state);
    const std::size_t ram = ram_length(state);
    // Both model pointers are read once here, so all later comparisons in the pass use the same
    // values.
    const std::array<uint32_t, 2> v{ram32(state, player_model_address(0)), ram32(state, player_model_address(1))};
    const bool in0 = playing_now(state, 0), in1 = playing_now(state, 1);
    const bool remake = state.remake_cast != 0;

    // Every way out of the pass goes through this. logo_seen must take this pass's value, since
    // the next pass finds the logo's coming and going by comparing against it.
    auto finish = [&](bool stop_drive) {
        if (stop_drive)
            state.drive_frame = -1;
        state.logo_seen = l;
        restore_fighter_bytes(state);
    };

    // Step 3 may open or refresh the keep window; step 4 only lets it run down.
    int step = 3;
    if (!l) {
        // The logo has just gone. A remake that rebuild_builder left waiting while the logo was up
        // is carried out now.
        if (state.logo_seen && state.remake_request)
            remake_cast(state);
        call(state.links.lean_by_move);
        retarget_strands(state);
        call(state.links.draw_name_plates);
        build_player_models(state, 0);
        if (ram <= 0x7600) {
            if (!(remake && ram > 7860))
                return finish(true);
            step = 4;
        } else if (!in0 && !in1) {
            if (!remake)
                return finish(true);
        } else {
            // A RENKO record in a changed mode goes back to mode 0 once nobody uses it: it is
            // neither the record of a player now playing nor the target of either model pointer.
            for (uint32_t e : {renko_first, renko_second}) {
                const auto mode = state.record_modes.find(e);
                if (mode == state.record_modes.end() || mode->second.mode == 0)
                    continue;
                if ((in0 && e == state.player_record[0]) || (in1 && e == state.player_record[1]) || e == v[0] ||
                    e == v[1])
                    continue;
                if (state.switches.rand_log)
                    std::fprintf(stderr, "GONE %06x back to Renko's own, frame %llu\n", e,
                                 (unsigned long long)frame(state));
                set_record_mode(state, e, 0, 0);
                // Done after the mode is back at 0, so the remake starts from that state rather
                // than from the abandoned mode.
                if (remake)
                    named_fighter(state, e);
                republish(state);
            }
            if (!(remake && ram > 7860))
                return finish(true);
        }
    } else {
        // Runs once per appearance of the logo. The rebuilding flag keeps rebuild_builder from
        // remaking the cast itself, which leaves the request for the first pass without the logo.
        if (!state.logo_seen) {
            state.rebuilding = 1;
            rebuild_builder(state);
            state.rebuilding = 0;
            state.drive_frame = int64_t(frame(state));
        }
        if (ram > 30207) {
            pick_character(state);
            if (state.roster == 0 && ram >= 30209) {
                // g is the first head kind found, -1 for none yet, and h marks a disagreement. Two
                // players with kind 3 give preset 3. Kinds 3 and 5 set h, and the preset falls
                // back to the roster value, which is 0 in this branch.
                int32_t g = -1, h = 0;
                for (int p = 0; p < 2; ++p) {
                    const uint32_t r = base_record_for(state, p);
                    if (r != 0) {
                        const int32_t k = head_kind(state, r);
                        if (k >= 0 && g >= 0 && k != g)
                            h = 1;
                        if (g < 0 && k >= 0)
                            g = k;
                        continue;
                    }
                    // A player the builder does not drive is judged by the cursor. The select
                    // table has 9 entries per player, so cursor 4 of player 1 reads entry 13.
                    const uint8_t cursor = ram8(state, player_cursor_byte(p));
                    if (!playing_now(state, p) || cursor > 8)
                        continue;
                    const uint8_t c = r8(state, select_table + 9 * uint32_t(p) + cursor);
                    // The character table has 26 entries, so an index above 25 is not looked up.
                    const uint32_t rc = c <= 25 ? r32(state, character_table + 4 * uint32_t(c)) : 0;
                    // A plain RENKO counts as kind 0: it clashes with an extra kind already found,
                    // and becomes the first kind if there is none.
                    if (c <= 25 && is_renko(rc)) {
                        if (g > 0)
                            h = 1;
                        if (g < 0)
                            g = 0;
                    }
                }
                set_record_preset(state, g <= 0 || h == 1 ? state.roster : g);
            }
            if (ram > 0x7600)
                call(state.links.draw_player_panels);
        }
        call(state.links.lean_by_move);
        retarget_strands(state);
        call(state.links.draw_name_plates);
        build_player_models(state, 1);
        if (!(remake && ram > 7860))
            return finish(false);
    }

    // While someone plays, the window stays open and its counter at 0. Opening it first drops
    // records left from an earlier window.
    if (step == 3) {
        if (ram > 0x7600 && (in0 || in1)) {
            if (!state.keep_flag) {
                state.recent_records.clear();
                state.saved_fighters.clear();
            }
            state.keep_flag = 1;
            state.keep_counter = 0;
            // With one side playing, the other side's model record is remembered as recent, so
            // that rebuild_builder can carry that fighter through a rebuild.
            if (!l)
                for (int p = 0; p < 2; ++p)
                    if (!playing_now(state, p) && in_bank(v[std::size_t(p)], 0xFD))
                        state.recent_records.insert(v[std::size_t(p)]);
        } else {
            step = 4;
        }
    }
    // The counter stands still while the logo is up, so time spent there does not use up the
    // window.
    if (step == 4 && state.keep_flag && !l && ++state.keep_counter > keep_passes) {
        state.keep_flag = 0;
        state.recent_records.clear();
        state.saved_fighters.clear();
    }

    // A model pointer has moved on, so the record it left can be remade. It is spared if it is
    // RENKO's, reserved, still shown by the other player, or if the logo or the keep window is up.
    // The new target is noted in either case, so each change is looked at once.
    for (std::size_t k = 0; k < 2; ++k) {
        if (v[k] == state.last_targets[k])
            continue;
        const uint32_t g = state.last_targets[k];
        state.last_targets[k] = v[k];
        if (!is_renko(g) && !record_reserved(state, g) && g != v[1 - k] && !l && !state.keep_flag) {
            named_fighter(state, g);
            republish(state);
            // Inside the boot window this puts the game's own moves pointer back, should the
            // remake have changed it.
            hold_during_boot(state);
        }
    }
    finish(!l);
}

// Works in three steps: set the modes of RENKO's two records, move driven players onto the
// character index of their record, then move an undriven player off the index the other one needs.
void pick_character(gameplay_state& state)
{
    cast_tables(state);
    const std::array<uint32_t, 2> t{base_record_for(state, 0), base_record_for(state, 1)};
    bool changed = false;
    for (uint32_t e : {renko_first, renko_second}) {
        record_mode want;
        bool targeted = true;
        // Player 1 is asked first, so if both players share a record, player 1's mode wins.
        if (e == t[1])
            want = wanted_mode(state, 1);
        else if (e == t[0])
            want = wanted_mode(state, 0);
        else
            targeted = false;
        const auto have = state.record_modes.find(e);
        if (have != state.record_modes.end() && have->second == want)
            continue;
        // A record nobody targets is reset only if it has a mode entry, and not while it is the
        // record of a player whose state has bit 0x10 set.
        if (!targeted) {
            if (have == state.record_modes.end())
                continue;
            if ((e == state.player_record[0] && (player_state(state, 0) & 0x10)) ||
                (e == state.player_record[1] && (player_state(state, 1) & 0x10)))
                continue;
        }
        set_record_mode(state, e, want.mode, want.choice);
        changed = true;
    }
    if (changed)
        republish(state);

    for (int p = 0; p < 2; ++p) {
        const uint32_t target = t[std::size_t(p)];
        // Both bits 0x80 and 0x10 must be set; one alone is not enough.
        if (target == 0 || (player_state(state, p) & 0x90) != 0x90)
            continue;
        state.player_record[std::size_t(p)] = target;
        const uint8_t index = select_index(state, p);
        // Index 0 goes with RENKO's first record and 9 with the second. Only a player already on
        // one of these is moved: index 9 with the first record as target becomes 0, while index 4
        // stays.
        const uint8_t m = target == renko_first ? 0 : 9;
        if ((index == 0 || index == 9) && index != m) {
            if (state.switches.rand_log)
                std::fprintf(stderr, "PICK pl%d character %d -> %d\n", p, index, m);
            put_ram_u8(state.board, player_select_address(p), m);
        }
    }
    // An undriven player in mode 0 would otherwise share the driven player's record. If the other
    // one holds the first record, index 0 becomes 9 - 0 = 9; with the second record, 9 becomes 0.
    for (int p = 0; p < 2; ++p) {
        const uint32_t other = t[std::size_t(1 - p)];
        if (t[std::size_t(p)] != 0 || other == 0 || state.player_mode[std::size_t(p)] != 0 ||
            (player_state(state, p) & 0x98) != 0x98)
            continue;
        const uint8_t index = select_index(state, p);
        if ((index == 0 && other == renko_first) || (index == 9 && other == renko_second)) {
            if (state.switches.rand_log)
                std::fprintf(stderr, "PICK pl%d (normal) character %d -> %d\n", p, index, 9 - index);
            put_ram_u8(state.board, player_select_address(p), uint8_t(9 - index));
        }
    }
}

void tool_pick(corvin& board)
{
    // The shared pointer keeps the state alive for the whole call; a board without one is ignored.
    const std::shared_ptr<gameplay_state> s = state_of(board);
    if (s && ram_length(*s) >= 0x7600)
        pick_character(*s);
}

// Saves the fighters in use, writes every pristine record back, clears all overrides and then
// applies the current settings afresh. The saving has to come first, because the later steps wipe
// what it reads.
void rebuild_builder(gameplay_state& state)
{
    const cast_table_set& cast = cast_tables(state);
    std::map<uint32_t, saved_fighter> keep;
    if (state.hold_on) {
        if (state.active) {
            for (int p = 0; p < 2; ++p) {
                const uint32_t r = base_record_for(state, p);
                // The remainder test lets through index 0 and index 9, the two places of RENKO.
                if (r == 0 || !(player_state(state, p) & 0x10) || select_index(state, p) % 9 != 0)
                    continue;
                const auto mode = state.record_modes.find(r);
                // A fighter is carried over only if its mode is still the one the player wants;
                // otherwise it is built anew below.
                if (mode != state.record_modes.end() && mode->second == wanted_mode(state, p))
                    keep[r] = save_fighter(state, r, mode->second);
            }
            if (state.remake_cast && state.keep_flag) {
                for (uint32_t r : state.recent_records) {
                    if (is_renko(r) || !in_cast(state, r) || !made(state, r) || keep.count(r))
                        continue;
                    const auto mode = state.record_modes.find(r);
                    keep[r] = save_fighter(state, r, mode == state.record_modes.end() ? record_mode{} : mode->second);
                }
                // RENKO's records go to saved_fighters instead of keep, because remake_cast takes
                // them from there later. An earlier save is not overwritten.
                for (uint32_t e : {renko_first, renko_second})
                    if (state.recent_records.count(e) && made(state, e) && !state.saved_fighters.count(e)) {
                        const auto mode = state.record_modes.find(e);
                        state.saved_fighters[e] =
                            save_fighter(state, e, mode == state.record_modes.end() ? record_mode{} : mode->second);
                    }
            }
        }
        for (const auto& [r, copy] : cast.copies)
            wbytes(state, r, copy);
    }
    state.hold_on = 0;
    state.made_names.clear();
    state.source_names.clear();
    state.fighter_entry_override.clear();
    state.source_moves_override.clear();
    state.fighter_index_override.clear();
    state.special_override.clear();
    // The records have their own moves pointers again, so pointers held from the previous build
    // must not be written back later.
    state.held_moves.clear();
    state.record_modes.clear();

    // Switched off, the builder stops here with the game's own records in place and the tables
    // published to match.
    if (!state.active) {
        republish(state);
        return;
    }
    state.hold_on = 1;
    for (const auto& [r, f] : keep)
        if (!is_renko(r))
            put_back(state, r, f);
    const bool playing = ram_length(state) > 0x7600 && (playing_now(state, 0) || playing_now(state, 1));
    for (uint32_t e : {renko_first, renko_second}) {
        if (const auto kept = keep.find(e); kept != keep.end()) {
            put_back(state, e, kept->second);
            state.record_modes[e] = kept->second.mode;
            // Done after put_back, which would otherwise overwrite the swapped record with the
            // saved bytes.
            if (kept->second.mode.mode == 3)
                swap_to_kind(state, e, kept->second.mode.choice);
            continue;
        }
        // Player 1's claim comes first. During play an unclaimed record gets the default mode;
        // outside play the first record falls to player 0's setting and the second to player 1's.
        record_mode m;
        if (e == base_record_for(state, 1))
            m = wanted_mode(state, 1);
        else if (playing)
            m = e == base_record_for(state, 0) ? wanted_mode(state, 0) : record_mode{};
        else if (e == base_record_for(state, 0))
            m = wanted_mode(state, 0);
        else
            m = wanted_mode(state, e == renko_first ? 0 : 1);
        if (m.mode == 0)
            m = {};
        set_record_mode(state, e, m.mode, m.choice);
    }
    state.remake_request = state.remake_cast;
    // Under the logo the request stays set, and builder_pass serves it when the logo goes.
    if (state.remake_request && !state.rebuilding)
        remake_cast(state);
    republish(state);
    hold_during_boot(state);
}

void remake_cast(gameplay_state& state)
{
    const cast_table_set& cast = cast_tables(state);
    state.remake_request = 0;
    if (ram_length(state) >= 30209)
        for (int p = 0; p < 2; ++p) {
            // Cleared first, so a player without a valid selection leaves 0. The select table has
            // 18 entries, hence the limit of 17.
            state.selected_records[std::size_t(p)] = 0;
            const uint8_t index = select_index(state, p);
            if (!(player_state(state, p) & 0x10) || index > 17)
                continue;
            const uint8_t c = r8(state, select_table + index);
            if (c < 26)
                state.selected_records[std::size_t(p)] = r32(state, character_table + 4 * uint32_t(c));
        }
    // The loop walks a copy, so changes to the cast tables during the calls cannot invalidate it.
    const std::vector<uint32_t> records = cast.records;
    for (uint32_t r : records)
        if (!is_renko(r) && !record_reserved(state, r))
            named_fighter(state, r);
    if (ram_length(state) > 0x7600 && (playing_now(state, 0) || playing_now(state, 1)))
        for (uint32_t e : {renko_first, renko_second}) {
            if (record_reserved(state, e) || e == base_record_for(state, 0) || e == base_record_for(state, 1))
                continue;
            // While the keep window is open, a saved fighter returns unchanged instead of getting
            // a new make-up.
            if (const auto saved = state.saved_fighters.find(e); state.keep_flag && saved != state.saved_fighters.end())
                put_back(state, e, saved->second);
            else
                named_fighter(state, e);
        }
    republish(state);
}

// Collects each player's polygon addresses when the model pointer changes, and for a made fighter
// also the map of models to build. Mode 1 is the pass under the logo, mode 0 the one without it.
void build_player_models(gameplay_state& state, int mode)
{
    const std::size_t ram = ram_length(state);
    if (ram <= 7935)
        return;
    // True on the first pass after the logo. Setting map.record to 0 then forces a fresh
    // collection even for the same record, and no outgoing fighter is noted.
    const bool drop = mode == 0 && state.previous_pass_mode == 1;
    const bool playing = ram > 29956 && (playing_now(state, 0) || playing_now(state, 1));
    state.previous_pass_mode = uint8_t(mode);
    const int64_t now = int64_t(frame(state));
    for (int p = 0; p < 2; ++p) {
        model_map& map = state.model_maps[std::size_t(p)];
        const uint32_t t = ram32(state, player_model_address(p));
        if (drop)
            map.record = 0;
        // An expiry of -1 means none is set. With build_delay 0, a map built at frame 1000 expires
        // at 1008 and is emptied from frame 1109 on.
        if (map.expiry != -1 && now - map.expiry > model_life) {
            map.entries.clear();
            map.expiry = -1;
        }
        if (t == map.record)
            continue;
        const uint32_t v = map.record;
        if (v != 0 && !drop) {
            // The old record's models and outfit are copied before the set is cleared below. A
            // fraction of -1 stands for no value.
            outgoing_record& out = state.outgoing[std::size_t(p)];
            out.record = v;
            out.expiry = now + outgoing_frames;
            out.models = state.model_sets[std::size_t(p)];
            out.outfit_fraction = state.outfit_fraction.count(v) ? state.outfit_fraction.at(v) : -1.0f;
            out.outfit_theme = state.outfit_theme.count(v) ? state.outfit_theme.at(v) : 0;
            if (state.links.keep_outgoing_looks)
                state.links.keep_outgoing_looks(p, v);
        }
        if (state.switches.rand_log && in_bank(t, 0xFD))
            std::fprintf(stderr, "BLOCK pl%d %06x %s frame %llu\n", p, t,
                         made(state, t) ? state.made_names.at(t).c_str() : "-", (unsigned long long)now);
        state.model_sets[std::size_t(p)].clear();
        map.entries.clear();
        map.record = t;
        map.expiry = -1;
        if (!in_bank(t, 0xFD))
            continue;

        // The polygon set is filled for any record in bank 0xFD; the model map only during play
        // and for a record with a made name.
        const bool build = !state.switches.no_build && playing && made(state, t);
        for (std::size_t g = 0; g < build_groups.size(); ++g)
            for (uint32_t slot : build_groups[g])
                if (slot != 0)
                    add_part(state, p, r32(state, uint64_t(t) + slot), int32_t(g), build);
        // Each of these two pointers leads to a list of 32 part pointers. Unusable ones are
        // skipped and do not end the list.
        for (uint32_t off : {0x5Eu, 0x62u}) {
            const uint32_t sub = r32(state, uint64_t(t) + off);
            if (in_bank(sub, 0xFD))
                for (uint32_t k = 0; k < 32; ++k)
                    add_part(state, p, r32(state, uint64_t(sub) + 4 * k), 7, build);
        }
        for (uint32_t slot : extra_slots)
            add_part(state, p, r32(state, uint64_t(t) + slot), 7, build);
        const uint32_t head = r32(state, uint64_t(t) + 114);
        // Bank 0xF8 is allowed too, since the builder's synthetic heads lie in its scratch area.
        if (in_bank(head, 0xFD) || in_bank(head, 0xF8))
            for (uint32_t k = 0; k < 121; ++k) {
                const uint32_t part = r32(state, uint64_t(head) + 64 + 4 * k);
                // add_part makes the same tests, but here a failure must end the list rather than
                // skip one entry.
                if (!part_pointer(part) || !image_has(state, uint64_t(part) + 8, 4) ||
                    part_polygons(state.board, part) == 0)
                    break;
                add_part(state, p, part, 8, build);
            }
        add_part(state, p, r32(state, uint64_t(t) + 0x16), 8, build);
        std::vector<uint32_t> strands;
        strand_polygons(state, p, strands);
        // Strand polygons come as word addresses and not as part pointers, so they bypass add_part
        // and are counted directly.
        for (uint32_t w : strands) {
            state.model_sets[std::size_t(p)].insert(w);
            if (build)
                map.entries.try_emplace(w, model_entry{8, polygon_count_at(state.board, w)});
        }

        if (build && mode == 0) {
            // A side that is not playing gets an expiry only once per record while the keep window
            // is open; built_records remembers this until the next reset.
            if (ram > 0x7600 && !playing_now(state, p) && state.keep_flag) {
                if (state.built_records.count(t))
                    continue;
                state.built_records.insert(t);
            }
            map.expiry = now + state.switches.build_delay + 8;
            if (state.switches.rand_log)
                std::fprintf(stderr, "BUILD pl%d %06x frame %llu: %zu models\n", p, t, (unsigned long long)now,
                             map.entries.size());
        }
    }
}

}  // namespace game::bk
