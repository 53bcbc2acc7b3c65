// Hair and cloth strands: the polygons of a player's strand record, and the
// per-frame retargeting of the live strand tasks to the strand record the
// builder published for the player's character.

#include "game/brawlka/builder/builder.h"
#include "game/brawlka/builder/builder_data.h"
#include "game/brawlka/builder/builder_memory.h"

#include <cstring>

namespace game::bk {

using namespace detail;

namespace {

constexpr uint32_t strand_code_a = 0xFFC577, strand_code_b = 0xFFC57B, strand_code_off = 0xFFC49D;
// Room for 26 entries of 5 bytes: a character byte, then a little-endian u32 record address.
constexpr uint32_t strand_table_end = strand_table_built + 26 * 5;
constexpr uint32_t worn_strands = 0xFDAC50;

// The strand record the builder's table gives a character byte.
std::optional<uint32_t> published_strand(const gameplay_state& s, uint8_t character)
{
    // Ends at a 0xFF key, after 26 entries or where the image stops. The first match wins, and a
    // published address of 0 is still a result, distinct from no entry.
    for (uint32_t e = strand_table_built; e < strand_table_end && image_has(s, e, 5); e += 5) {
        const uint8_t key = r8(s, e);
        if (key == 0xFF)
            break;
        if (key == character)
            return r32(s, e + 1);
    }
    return std::nullopt;
}

uint8_t character_of(const gameplay_state& s, int player) { return ram8(s, player_character_address(player)); }

// Copies the bytes because the offsets need not be aligned for a float. These RAM helpers check no
// bounds; the caller must have done so.
float ram_f(const std::vector<uint8_t>& ram, std::size_t at)
{
    float f;
    std::memcpy(&f, ram.data() + at, 4);
    return f;
}
void put_ram_f(std::vector<uint8_t>& ram, std::size_t at, float f) { std::memcpy(ram.data() + at, &f, 4); }
uint32_t ram_w(const std::vector<uint8_t>& ram, std::size_t at)
{
    uint32_t w;
    std::memcpy(&w, ram.data() + at, 4);
    return w;
}
void put_ram_w(std::vector<uint8_t>& ram, std::size_t at, uint32_t w) { std::memcpy(ram.data() + at, &w, 4); }
float rom_f(const gameplay_state& s, uint64_t a) { return std::bit_cast<float>(r32(s, a)); }

}  // namespace

// Appends to out without clearing it or removing duplicates.
void strand_polygons(gameplay_state& state, int player, std::vector<uint32_t>& out)
{
    if (!state.tables_on || ram_length(state) < 7936 || player < 0 || player > 1)
        return;
    const std::optional<uint32_t> found = published_strand(state, character_of(state, player));
    if (!found || !in_bank(*found, 0xFD))
        return;
    const uint32_t r = *found;
    // A record carries no length here, so it is taken to end at the nearest higher address in the
    // pristine table, and after 768 bytes at most. The table is scanned whole, so its order does
    // not matter.
    uint64_t end = uint64_t(r) + 768;
    if (state.pristine_strands) {
        const std::vector<uint8_t>& t = *state.pristine_strands;
        for (std::size_t e = 0; e + 5 <= t.size(); e += 5) {
            const uint32_t p = uint32_t(t[e + 1]) | uint32_t(t[e + 2]) << 8 | uint32_t(t[e + 3]) << 16 |
                               uint32_t(t[e + 4]) << 24;
            if (p > r && p < end)
                end = p;
        }
    }
    // x is the end of a four-byte window that moves one byte at a time, since pointers may sit at
    // any offset. Using <= lets the last window finish exactly at end.
    for (uint64_t x = uint64_t(r) + 4; x <= end; ++x) {
        const uint32_t w = r32(state, x - 4);
        if ((w >> 16) != 0x2D || !image_has(state, uint64_t(w) + 8, 4))
            continue;
        const uint32_t f = r32(state, uint64_t(w) + 8) & 0x7FFFFF;
        if (f != 0)
            out.push_back(f);
    }
}

void retarget_strands(gameplay_state& state)
{
    std::vector<uint8_t>& ram = state.board.ram_a;
    if (!state.tables_on || ram.size() <= 0xFFFF)
        return;
    // Collected apart from strand_roots and swapped in at the end, so last pass's roots stay
    // readable during this one and tasks no longer found are forgotten.
    std::map<uint32_t, std::vector<float>> roots;
    // Tasks are found by scanning for their code, and the other fields are read relative to i:
    // code at -76, record pointer at -72, player bit at -124, live segments from -26. The bounds
    // keep these fixed offsets inside RAM.
    for (std::size_t i = 276; i + 436 < ram.size(); i += 2) {
        const uint32_t code = ram_w(ram, i - 76);
        if (code != strand_code_a && code != strand_code_b)
            continue;
        const uint32_t c = ram_w(ram, i - 72);
        const int b = ram[i - 124] & 1;
        ram[i - 96] = c == worn_strands ? 2 : 0;
        const std::optional<uint32_t> entry = published_strand(state, character_of(state, b));
        if (!entry) {
            if (code == strand_code_b && c != 0)
                put_ram_w(ram, i - 76, strand_code_off);
            continue;
        }
        const uint32_t a = *entry;
        // A task of the first kind is switched off once a nonzero record is published, one of the
        // second kind when it follows a different record. Past this point a strand_code_b task has
        // c equal to a.
        if ((code == strand_code_a && a != 0) || (code == strand_code_b && c != a)) {
            put_ram_w(ram, i - 76, strand_code_off);
            continue;
        }
        if (code != strand_code_b || !in_bank(a, 0xFD) || !image_has(state, a, 1024))
            continue;

        std::vector<float>& now = roots[uint32_t(i)];
        const auto before_it = state.strand_roots.find(uint32_t(i));
        const std::vector<float>* before = before_it == state.strand_roots.end() ? nullptr : &before_it->second;
        const uint64_t limit = uint64_t(a) + 1024;
        std::size_t live = i - 26;
        const uint32_t groups = r8(state, uint64_t(a) + 4);
        uint64_t g = uint64_t(a) + 5;
        // A group is 71 bytes with its strand count in the last one; a strand is 14 bytes with its
        // segment count in the last one, then 24 bytes per segment. One group with one strand of 3
        // segments takes 71 + 14 + 72 = 157 bytes.
        for (uint32_t gi = 0; gi < groups && g + 71 <= limit; ++gi) {
            const uint32_t strands = r8(state, g + 70);
            uint64_t st = g + 71;
            for (uint32_t si = 0; si < strands && st + 14 <= limit; ++si) {
                const uint32_t n = r8(state, st + 13);
                const uint64_t rest = st + 14;
                // Advanced before the empty-strand skip, so the next strand is still found.
                st = rest + 24 * uint64_t(n);
                // A strand without segments has nothing live to follow.
                if (n == 0)
                    continue;
                if (live + 24 * std::size_t(n) > ram.size())
                    return;  // the whole pass is dropped; the previous roots stay
                const float u = ram_f(ram, live), v = ram_f(ram, live + 4), w = ram_f(ram, live + 8);
                // At rest means that the words at +12, +16 and +20 are zero in every segment,
                // compared as raw bits.
                bool still = true;
                for (uint32_t l = 0; l < n; ++l) {
                    const std::size_t seg = live + 24 * l;
                    if (ram_w(ram, seg + 12) || ram_w(ram, seg + 16) || ram_w(ram, seg + 20))
                        still = false;
                }
                // Each strand with segments adds four floats, so the third one starts at 8. The
                // same index finds its previous root in before.
                const std::size_t at = now.size();
                now.insert(now.end(), {u, v, w, still ? 1.0f : 0.0f});
                if (n > 1) {
                    if (before && at + 4 <= before->size() && !still) {
                        const float du = (*before)[at] - u, dv = (*before)[at + 1] - v, dw = (*before)[at + 2] - w;
                        // Squared distances: a root that was at rest may move 0.05 before it
                        // counts as a jump, a moving one 1.0.
                        const float limit_sq = (*before)[at + 3] != 0.0f ? 0.0025f : 1.0f;
                        if (du * du + dv * dv + dw * dw > limit_sq) {
                            const float rx = rom_f(state, rest + 12), ry = rom_f(state, rest + 16),
                                        rz = rom_f(state, rest + 20);
                            const float side = b == 1 ? -1.0f : 1.0f;
                            // After a jump the segments behind the root are laid out again from
                            // the record's rest positions, relative to the new root. For player 1
                            // x and z change sign: a rest offset of (0.1, -0.2, 0.05) becomes
                            // (-0.1, -0.2, -0.05).
                            for (uint32_t l = 1; l < n; ++l) {
                                const uint64_t rl = rest + 24 * uint64_t(l);
                                const std::size_t seg = live + 24 * l;
                                put_ram_f(ram, seg, u + side * (rom_f(state, rl + 12) - rx));
                                put_ram_f(ram, seg + 4, v + (rom_f(state, rl + 16) - ry));
                                put_ram_f(ram, seg + 8, w + side * (rom_f(state, rl + 20) - rz));
                            }
                            // Clears the root segment too, so no motion from before the jump is
                            // carried on.
                            for (uint32_t l = 0; l < n; ++l)
                                for (std::size_t f : {12u, 16u, 20u})
                                    put_ram_w(ram, live + 24 * l + f, 0);
                        }
                    }
                    // Segment l should hang at least 0.02 * l below the root; with v = 1.5,
                    // segment 3 is pulled down while above 1.44. The flag dates from before the
                    // clearing, so a strand just laid out again is included.
                    if (!still)
                        for (uint32_t l = 1; l < n; ++l) {
                            const std::size_t seg = live + 24 * l;
                            if (ram_f(ram, seg + 4) > v - 0.02f * float(l))
                                put_ram_f(ram, seg + 16, ram_f(ram, seg + 16) - 0.012f);
                        }
                }
                live += 24 * std::size_t(n);
            }
            // If the strand loop stopped at the limit, fewer than 14 bytes remain, so the group
            // loop's need for 71 ends it as well.
            g = st;
        }
    }
    state.strand_roots = std::move(roots);
}

}  // namespace game::bk
