// The builder's services: its random numbers, picks among the cast, outfit
// values, the records players' fighters are built on, reserved records, the
// extra characters' synthetic head, the preset record and object timing.

#include "game/brawlka/builder/builder.h"
#include "game/brawlka/builder/builder_data.h"
#include "game/brawlka/builder/builder_memory.h"

#include <bit>
#include <chrono>

namespace game::bk {

using namespace detail;

namespace {

// Themes 0..7 drawn with these weights out of 26.
constexpr std::array<uint32_t, 8> outfit_theme_weights{6, 1, 1, 4, 4, 4, 3, 3};

// The fields add up to 18 bytes but the struct is padded to 20, so set_record_preset writes them
// out one by one instead of copying the struct.
struct record_preset {
    float a, b, c;
    uint32_t d;
    uint16_t e;
};
// Entry 0 is a placeholder that is not written out: choice 0 means the saved program bytes.
constexpr std::array<record_preset, 8> record_presets{{
    {0, 0, 0, 0, 0},
    {-0.028f, -0.075f, 1.0f, 0x7D0043F8, 0xA403},
    {-0.019f, -0.103f, 1.0f, 0x7D0043F8, 0xA403},
    {-0.025f, -0.1f, 0.9f, 0x7D0043F8, 0xA403},
    {-0.003f, -0.085f, 0.95f, 0x7D0043F8, 0xA403},
    {-0.003f, -0.085f, 0.95f, 0x7D0043F8, 0xA403},
    {-0.018f, -0.0995f, 0.95f, 0x7D0043F8, 0xA403},
    {-0.025f, -0.08f, 0.88f, 0x7D003C28, 0xA6F0},
}};

constexpr uint32_t head_block = 0xF80000;

// Stores the low n bytes of v, lowest first: 0xA403 with n = 2 at offset 16 gives 03, then A4.
// Nothing checks bounds, so at + n must stay within 18.
void put_le(std::array<uint8_t, 18>& out, std::size_t at, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        out[at + std::size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

// Steps a 32-bit xorshift and reduces it modulo n. The seed advances even when n is 0, so adding
// or dropping a call changes the later draws of a run with a fixed seed.
uint32_t fighter_seed(gameplay_state& state, uint32_t n)
{
    uint32_t s = state.seed;
    // Zero can stand for "not seeded yet" because the shifts below turn a nonzero value only into
    // another nonzero one. A switch value of 0 also falls through to the frame count and clock.
    if (s == 0) {
        if (state.switches.seed)
            s = *state.switches.seed;
        if (s == 0) {
            const uint64_t ns = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
            s = (uint32_t(state.board.frame_count) * 0x9E3779B1u) ^ uint32_t(ns) ^ 0x9E3779B9u;
        }
    }
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    state.seed = s;
    return n == 0 ? 0 : s % n;
}

uint32_t random_record_of(gameplay_state& state, const std::vector<std::string>& names, std::size_t k)
{
    if (k >= names.size())
        return 0;
    const std::vector<uint32_t>& records = state.cast.names[names[k]];
    const uint32_t i = fighter_seed(state, uint32_t(records.size()));
    // The callers pass names with records; an empty one gives no record.
    return records.empty() ? 0 : records[i];
}

// Draws the name first and the record second, so a name with many records is not favoured over a
// name with one.
uint32_t random_record_any(gameplay_state& state, const std::vector<std::string>& names)
{
    const uint32_t k = fighter_seed(state, uint32_t(names.size()));
    return random_record_of(state, names, k);
}

// Takes each weight from d until d falls inside one. For d = 7, 7 - 6 = 1 is not below 1, then 1 -
// 1 = 0 is, so the theme is 2. Values of 26 or more end at the last theme.
int32_t outfit_theme_for(uint32_t d)
{
    for (std::size_t t = 0; t < outfit_theme_weights.size(); ++t) {
        if (d < outfit_theme_weights[t])
            return int32_t(t);
        d -= outfit_theme_weights[t];
    }
    return int32_t(outfit_theme_weights.size() - 1);
}

void give_outfit(gameplay_state& state, uint32_t record)
{
    // Only a record that already has a look fraction gets a new one, so this function spends two
    // or three draws. Fractions run from 0 to 0.999.
    if (auto it = state.look_fraction.find(record); it != state.look_fraction.end())
        it->second = float(fighter_seed(state, 1000) / 1000.0);
    state.outfit_fraction[record] = float(fighter_seed(state, 1000) / 1000.0);
    state.outfit_theme[record] = outfit_theme_for(fighter_seed(state, 26));
    if (state.links.forget_looks)
        state.links.forget_looks(record);
}

// Picks which RENKO record player p's fighter goes on; 0 means there is nothing to build for this
// player now.
uint32_t base_record_for(gameplay_state& state, int p)
{
    if (p < 0 || p > 1 || !state.active || state.player_mode[std::size_t(p)] == 0 || ram_length(state) <= 0x75FF ||
        !playing_now(state, p))
        return 0;
    const int o = 1 - p;
    if (state.player_record[std::size_t(p)] != 0 && (player_state(state, p) & 0x10))
        return state.player_record[std::size_t(p)];
    // The other player's record is in use while their state bit 0x10 is set, so this player gets
    // whichever RENKO record is not that one.
    if (state.player_record[std::size_t(o)] != 0 && (player_state(state, o) & 0x10))
        return state.player_record[std::size_t(o)] == renko_first ? renko_second : renko_first;
    return p == 1 && playing_now(state, 0) ? renko_second : renko_first;
}

bool record_reserved(gameplay_state& state, uint32_t r)
{
    for (std::size_t i = 0; i < 2; ++i)
        if (r == state.roster_records[i] || r == state.selected_records[i])
            return true;
    // With keep_flag set this answer is final: the extras chosen by the players below are not
    // looked at.
    if (state.keep_flag)
        return state.recent_records.count(r) != 0 && r != renko_second && r != renko_first;
    if (state.active) {
        for (std::size_t p = 0; p < 2; ++p) {
            const uint32_t k = state.player_choice[p];
            if (state.player_mode[p] == 3 && k >= 1 && k <= 7 &&
                (r == extra_records[k].first || r == extra_records[k].second))
                return true;
        }
    }
    return false;
}

void make_extra_head(gameplay_state& state, uint32_t pos)
{
    if (image_size(state) <= head_block + 0xFF)
        return;
    // The list must be taken before the loop first writes head_block at +114. After that the
    // pointer is no longer 0, and a later scan would miss the record.
    if (!state.extra_head_records) {
        std::vector<uint32_t> taking_part;
        for (uint32_t j : {0xFD369Bu, 0xFD510Fu, 0xFD5285u, 0xFD53FBu})
            if (image_has(state, j + 114, 4) && r32(state, j + 114) == 0)
                taking_part.push_back(j);
        state.extra_head_records = std::move(taking_part);
    }
    const uint32_t h = r32(state, renko_second + 114);
    const uint32_t v = r32(state, uint64_t(h) + 60);
    bool built = false;
    for (uint32_t j : *state.extra_head_records) {
        if (state.made_names.count(j))
            continue;
        // Only the record at pos gets the block, and only if v lies in 0xFDxxxx; the other listed
        // records go back to 0, so no more than one points at it.
        const bool here = (v >> 24) == 0 && ((v >> 16) & 0xFF) == 0xFD && pos == j;
        w32(state, j + 114, here ? head_block : 0);
        if (!here)
            continue;
        std::vector<uint8_t> block(256, 0);
        auto put = [&](std::size_t at, uint32_t x) {
            for (int i = 0; i < 4; ++i)
                block[at + std::size_t(i)] = uint8_t(x >> (8 * i));
        };
        // The first word points at head_block + 0x80, where 32 copies of the part pointer fill the
        // rest: 0x80 + 4 * 32 = 256. The word at 0x3C sits at the same offset, 60, that v was read
        // from.
        put(0, 0x00F80080);
        put(0x3C, v);
        const uint32_t part = r32(state, uint64_t(pos) + 22);
        for (std::size_t k = 0; k < 32; ++k)
            put(0x80 + 4 * k, part);
        wbytes(state, head_block, block);
        built = true;
    }
    if (!built)
        fill(state, head_block, 256, 0xFF);
}

void set_record_preset(gameplay_state& state, int32_t k)
{
    if (!image_has(state, preset_record, 18))
        return;
    // Saved before the first write below; a later copy would pick up a preset instead of the
    // program's own bytes.
    if (!state.saved_preset) {
        std::array<uint8_t, 18> saved{};
        std::copy_n(image(state).begin() + preset_record, 18, saved.begin());
        state.saved_preset = saved;
    }
    const std::array<uint8_t, 18> saved = *state.saved_preset;
    if (k < 0) {
        wbytes(state, preset_record, saved);
        state.preset_index = 0;
        return;
    }
    k = std::min(k, 7);
    // An unchanged preset is not written again, except 0, which puts the saved bytes back on each
    // call. The index starts at -1, so the first choice is not taken for a repeat.
    if (k == state.preset_index) {
        if (k == 0)
            wbytes(state, preset_record, saved);
        return;
    }
    wbytes(state, preset_record, saved);
    state.preset_index = k;
    if (k >= 1) {
        const record_preset& p = record_presets[std::size_t(k)];
        std::array<uint8_t, 18> bytes{};
        put_le(bytes, 0, std::bit_cast<uint32_t>(p.a), 4);
        put_le(bytes, 4, std::bit_cast<uint32_t>(p.b), 4);
        put_le(bytes, 8, std::bit_cast<uint32_t>(p.c), 4);
        put_le(bytes, 12, p.d, 4);
        put_le(bytes, 16, p.e, 2);
        wbytes(state, preset_record, bytes);
    }
}

// Without the link, a polygon found in both players' sets counts as player 0's.
int polygon_player(gameplay_state& state, uint32_t polygon)
{
    if (state.links.player_of_polygon)
        return state.links.player_of_polygon(polygon);
    for (int k = 0; k < 2; ++k)
        if (state.model_sets[std::size_t(k)].count(polygon))
            return k;
    return -1;
}

bool object_timing(gameplay_state& state, uint32_t polygon, object_timing_record& out)
{
    const int k = polygon_player(state, polygon);
    if (k < 0 || k > 1)
        return false;
    const model_map& map = state.model_maps[std::size_t(k)];
    if (map.expiry == -1)
        return false;
    const auto it = map.entries.find(polygon);
    if (it == map.entries.end())
        return false;
    // Class 3 gives class_six 18 and class_offset 76. A polygon count of 0 or less is reported as
    // 1. On the false returns above, out is left untouched.
    const int32_t d = it->second.model_class, e = it->second.polygons;
    out.frames_since_expiry = int64_t(state.board.frame_count) - map.expiry;
    out.class_six = uint32_t(6 * d);
    out.class_offset = uint32_t(2 * d + 70);
    out.polygons = e <= 0 ? 1u : uint32_t(e);
    return true;
}

}  // namespace game::bk
