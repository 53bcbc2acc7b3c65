/*
 * Finds which art the background shows and at which pixel of it the screen's left edge stands. A
 * tag sampled from the layer gives the scroll; columns hashed from tile memory then vote, and
 * failing that the last art is moved along by the scroll and checked against the screen. Either
 * way the art is offered in sky_picked only once refresh_sky_art and sky_ready both accept it,
 * while tracking goes on without that.
 */
#include "core/board/corvin.h"
#include "core/render3d/skies/word_hash.h"

#include <array>
#include <chrono>
#include <cmath>
#include <map>

// Recognition of the stage sky the background layer shows: tile columns on
// the screen vote for where in a known art the screen stands; when no two
// agree, the art found last is followed by the change of scroll. The art's
// picture is kept in step with the game's palette once it holds still.

namespace {

using render3d::hash_start;
using render3d::hash_word;
using render3d::steady_ns;

constexpr uint32_t no_tag = 0xFFFFFFFF;
// A column's eight pixels fit in the 496-pixel picture below this x.
constexpr int32_t last_column_x = 489;
// A palette must hold still for this many checks before a picture is made.
constexpr int32_t stable_needed = 6;

}  // namespace

int32_t corvin::sky_mask(int32_t row, int32_t column) const
{
    const int32_t width = screen_width + 2 * side_columns;
    if (row < 0 || row >= screen_height || column < 0 || column >= width ||
        layer4_ids.size() != std::size_t(width) * std::size_t(screen_height))
        return -1;
    const uint32_t tag = layer4_ids[std::size_t(row) * std::size_t(width) + std::size_t(column)];
    // The low 18 bits are dropped: a tag of 0xC0005 gives 3.
    return tag == no_tag ? -1 : int32_t(tag >> 18);
}

bool corvin::sky_columns_match(const sky_art& art, int32_t scroll, int32_t position) const
{
    int32_t tested = 0;
    int32_t equal = 0;
    for (int32_t j = 0; j < 64; ++j) {
        const int32_t x = (8 * j - scroll) & 0x1FF;
        // All x here leave the same remainder by 8, so a position off the tile grid leaves nothing
        // tested and the match fails.
        if (x >= last_column_x || (x + position) % 8 != 0)
            continue;
        ++tested;
        if (art.rows < 2 || screen_column_hash(j, art.rows) == sky_column_hash(art, ((x + position) >> 3) & 0xFF))
            ++equal;
    }
    // With scroll 0 and an aligned position, 62 columns are tested and 47 must agree.
    return tested >= 4 && 4 * equal >= 3 * tested;
}

void corvin::pick_sky_art()
{
    sky_picked = nullptr;
    if (!video_profile)
        return;
    const int32_t width = screen_width + 2 * side_columns;
    if (layer4_ids.size() != std::size_t(width) * std::size_t(screen_height))
        return;
    const uint32_t tag = layer4_ids[std::size_t(192) * std::size_t(width) + std::size_t(side_columns)];
    // Returning here keeps sky_tracked and the last scroll, so following can resume when the layer
    // is back.
    if (tag == no_tag || (tag >> 18) != video_profile->sky_art_tag)
        return;
    const int32_t scroll = int32_t(tag & 0x1FF);

    sky_art* best = nullptr;
    int32_t best_offset = 0;
    int32_t best_votes = 0;
    for (sky_art& art : sky_arts) {
        // Ordered, so that a tie between offsets always goes the same way.
        std::map<int32_t, int32_t> votes;
        for (int32_t j = 0; j < 64; ++j) {
            const int32_t x = (8 * j - scroll) & 0x1FF;
            if (x >= last_column_x)
                continue;
            const auto found = art.unique_columns.find(screen_column_hash(j, art.rows));
            // Each vote is the art pixel at screen x 0: column 10 seen at x 24 and column 11 at x
            // 32 both give 56. The mask works because the period is a power of two.
            if (found != art.unique_columns.end())
                ++votes[(8 * found->second - x) & (8 * art.period - 1)];
        }
        for (const auto& [offset, count] : votes) {
            if (count > best_votes) {
                best = &art;
                best_offset = offset;
                best_votes = count;
            }
        }
    }

    if (best_votes >= 2) {
        sky_position = best_offset;
        // Tracking is set before the picture is checked, so the position is still followed while
        // the picture is waiting.
        sky_tracked = sky_picked = best;
        if (!refresh_sky_art(*best) || !sky_ready(best))
            sky_picked = nullptr;
        sky_last_scroll = scroll;
        return;
    }
    if (!sky_tracked)
        return;
    // The shortest signed step on a circle of 512 pixels: from 510 to 4 gives 6, not -506.
    const int32_t delta = ((scroll - sky_last_scroll + 256) & 0x1FF) - 256;
    const int32_t position = (sky_position + delta) & 0x7FF;
    if (!sky_columns_match(*sky_tracked, scroll, position)) {
        sky_tracked = nullptr;
        return;
    }
    sky_art& art = const_cast<sky_art&>(*sky_tracked);
    sky_picked = refresh_sky_art(art) && sky_ready(&art) ? &art : nullptr;
    // Position and scroll are stored together, as the next step is measured from this pair.
    sky_position = position;
    sky_last_scroll = scroll;
}

uint64_t corvin::bank_palette_hash(const sky_art& art) const
{
    uint64_t h = hash_start;
    for (uint32_t bank : art.banks)
        for (uint32_t i = 0; i < 16; ++i)
            h = hash_word(h, palette_rgb[(bank * 16 + i) & 0x1FFF]);
    return h;
}

corvin::sky_check corvin::check_sky_palette(sky_art& art, uint64_t hash) const
{
    if (hash == art.built_for && !art.picture.empty())
        return sky_check::current;
    // A second drawing of the same frame does not count as a check.
    if (repeat_draw)
        return sky_check::wait;
    if (hash != art.last_seen) {
        art.last_seen = hash;
        art.stable_checks = 1;
        return sky_check::wait;
    }
    // The first sight of a hash counts as 1, so the sixth counted check with it asks for the
    // picture.
    return ++art.stable_checks < stable_needed ? sky_check::wait : sky_check::remake;
}

bool corvin::refresh_sky_art(sky_art& art)
{
    if (!art.from_tiles)
        return art.reference_palette.empty() || recolour_sky_picture(art);

    // Patterns are hashed along with colours, so a change of tile data also holds back and then
    // redraws the picture.
    uint64_t h = bank_palette_hash(art);
    const std::vector<uint16_t>& pattern = tiles.char_ram;
    for (uint32_t code : art.tiles)
        for (uint32_t i = 0; i < 16; ++i)
            h = hash_word(h, pattern[(code * 16 + i) & 0x3FFFF]);
    const sky_check check = check_sky_palette(art, h);
    if (check != sky_check::remake)
        return check == sky_check::current;

    const uint64_t start = steady_ns();
    art.picture_width = 2048;
    art.picture_height = art.rows * 8;
    art.picture.assign(std::size_t(art.picture_width) * std::size_t(art.picture_height), 0);
    const std::vector<uint32_t>& colours = palette_rgb;
    for (int32_t r = 0; r < art.rows; ++r) {
        for (int32_t c = 0; c < 256; ++c) {
            const uint32_t w = art.map[std::size_t(r * 256 + c)];
            const uint32_t base = (w & 0x3FFF) * 16;
            const uint32_t bank = (w >> 7) & 0xFF;
            for (int32_t p = 0; p < 8; ++p) {
                // A tile row is two words, high one first, with its leftmost pixel in the top four
                // bits: 0x12345678 draws colours 1 to 8 of the bank.
                const uint32_t bits = uint32_t(pattern[(base + 2 * uint32_t(p)) & 0x3FFFF]) << 16 |
                                      pattern[(base + 2 * uint32_t(p) + 1) & 0x3FFFF];
                uint32_t* out = art.picture.data() + std::size_t(r * 8 + p) * 2048 + std::size_t(c * 8);
                for (int32_t k = 0; k < 8; ++k)
                    out[k] = colours[(bank * 16 + ((bits >> (28 - 4 * k)) & 0xF)) & 0x1FFF] & 0x00FFFFFF;
            }
        }
    }
    art.built_for = h;
    // The art keeps its address when redrawn, so sky_current is cleared for the new picture to
    // count as a change.
    if (sky_current == &art)
        sky_current = nullptr;
    ++sky_builds;
    sky_build_ns += steady_ns() - start;
    return true;
}
