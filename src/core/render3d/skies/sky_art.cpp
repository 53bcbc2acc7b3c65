/*
 * Reads tile maps into grids 256 columns wide and boils each down to what recognition needs: the
 * width after which it repeats, the columns that occur once in that width, and the colour banks
 * and tile codes it uses. Screen and art columns are compared by hash, so the two hash functions
 * have to stay in step. The list of arts is loaded on first need, and adding, replacing and
 * matching each start with that load.
 */
#include "core/board/corvin.h"
#include "core/render3d/skies/word_hash.h"

#include <algorithm>

// Stage skies: the known panoramas of the background layer (the game's own
// backdrops from its strip tables, and pictures the host adds), and the
// analysis of an art's tile map that recognition rests on.

namespace {

using render3d::hash_prime;
using render3d::hash_start;

constexpr int32_t map_columns = 256;
constexpr int32_t most_rows = 48;
constexpr int32_t strips = 8;
constexpr int32_t strip_columns = 32;

// Little-endian reads of the program image; past its end they read 0, so a
// broken table yields zero words rather than a failure.
uint32_t image16(const std::vector<uint8_t>& image, uint32_t a)
{
    if (uint64_t(a) + 1 >= image.size())
        return 0;
    return uint32_t(image[a]) | uint32_t(image[a + 1]) << 8;
}
uint32_t image32(const std::vector<uint8_t>& image, uint32_t a) { return image16(image, a) | image16(image, a + 2) << 16; }

uint32_t record_at(const std::vector<uint8_t>& image, uint32_t table, int32_t s)
{
    // The entry supplies the low 20 bits and the table's own address the rest: an entry of
    // 0x02051000 in a table at 0x00234000 leads to 0x00251000.
    return (image32(image, table + 8 + 4 * uint32_t(s)) & 0xFFFFF) | (table & 0xFFF00000);
}

}  // namespace

uint64_t corvin::sky_column_hash(const sky_art& art, int32_t column)
{
    uint64_t h = hash_start;
    // Row 0 is left out here and in screen_column_hash; start, order and step must match there
    // too, or no column on the screen would be found in an art.
    for (int32_t r = 1; r < art.rows; ++r)
        h = (h ^ art.map[std::size_t(r * map_columns + column)]) * hash_prime;
    return h;
}

uint64_t corvin::screen_column_hash(int32_t column, int32_t rows) const
{
    const uint32_t first_row = video_profile ? video_profile->sky_art_first_row : 0;
    const uint32_t page = video_profile ? video_profile->sky_art_tag : 0;
    uint64_t h = hash_start;
    for (int32_t k = 1; k < rows; ++k) {
        const uint32_t i = ((first_row * 64 + uint32_t(column) + 64 * uint32_t(k)) | (page << 12)) & 0x7FFF;
        h = (h ^ tiles.tile_ram[i]) * hash_prime;
    }
    return h;
}

void corvin::analyse_sky_art(sky_art& art)
{
    auto word = [&art](int32_t r, int32_t c) { return art.map[std::size_t(r * map_columns + (c & 255))]; };
    art.period = 256;
    // A map that repeats after b columns also repeats after 2b, so the search can stop at the
    // first halving that fails. The comparison wraps round at column 255.
    for (int32_t b = 128; b >= 8; b /= 2) {
        bool holds = true;
        for (int32_t r = 0; r < art.rows && holds; ++r)
            for (int32_t c = 0; c < map_columns && holds; ++c)
                holds = word(r, c) == word(r, c + b);
        if (!holds)
            break;
        art.period = b;
    }
    std::unordered_map<uint64_t, std::pair<int32_t, int32_t>> seen;  // hash -> (count, column)
    // Only one period is counted; over the full width a repeating map would show each column at
    // least twice and have no unique ones.
    for (int32_t c = 0; c < art.period; ++c) {
        auto& e = seen[sky_column_hash(art, c)];
        if (e.first++ == 0)
            e.second = c;
    }
    art.unique_columns.clear();
    for (const auto& [hash, e] : seen)
        if (e.first == 1)
            art.unique_columns.emplace(hash, e.second);
    art.banks.clear();
    art.tiles.clear();
    for (uint16_t w : art.map) {
        // Bank and code overlap in bits 7 to 13: the word 0x1234 gives bank 0x24 and code 0x1234.
        const uint32_t bank = (w >> 7) & 0xFF;
        const uint32_t code = w & 0x3FFF;
        if (std::find(art.banks.begin(), art.banks.end(), bank) == art.banks.end())
            art.banks.push_back(bank);
        if (std::find(art.tiles.begin(), art.tiles.end(), code) == art.tiles.end())
            art.tiles.push_back(code);
    }
}

void corvin::load_sky_arts()
{
    if (!sky_arts.empty() || !video_profile)
        return;
    const std::vector<uint8_t>& image = roms.maincpu;
    for (const game::sky_backdrop& entry : video_profile->sky_backdrops) {
        std::array<uint32_t, strips> strip{};
        std::array<int32_t, strips> strip_rows{};
        int32_t rows = 0;
        for (int32_t s = 0; s < strips; ++s) {
            strip[std::size_t(s)] = record_at(image, entry.table_offset, s);
            // The cap bounds the map when a table holds a wild count. Strips shorter than the
            // tallest keep zero words below their last row.
            strip_rows[std::size_t(s)] = int32_t(std::min<uint32_t>(image32(image, strip[std::size_t(s)] + 4), most_rows));
            rows = std::max(rows, strip_rows[std::size_t(s)]);
        }
        if (rows == 0)
            continue;
        sky_art art;
        art.name = std::string(entry.name);
        art.rows = rows;
        art.map.assign(std::size_t(rows * map_columns), 0);
        for (int32_t s = 0; s < strips; ++s) {
            const uint32_t rec = strip[std::size_t(s)];
            const uint32_t stride = image32(image, rec + 8);
            for (int32_t r = 0; r < strip_rows[std::size_t(s)]; ++r)
                for (int32_t c = 0; c < strip_columns; ++c)
                    art.map[std::size_t(r * map_columns + strip_columns * s + c)] =
                        uint16_t(image16(image, rec + 12 + 2 * (stride * uint32_t(r) + uint32_t(c))));
        }
        // This table replaces row 0 alone. The column hashes skip that row, but period, banks and
        // tiles include it, so it must be in place before the analysis.
        if (entry.first_row_table_offset != 0) {
            for (int32_t s = 0; s < strips; ++s) {
                const uint32_t rec = record_at(image, entry.first_row_table_offset, s);
                if (image32(image, rec + 4) == 0)
                    continue;
                for (int32_t c = 0; c < strip_columns; ++c)
                    art.map[std::size_t(strip_columns * s + c)] = uint16_t(image16(image, rec + 12 + 2 * uint32_t(c)));
            }
        }
        analyse_sky_art(art);
        sky_arts.push_back(std::move(art));
    }
}

void corvin::forget_sky_pointers()
{
    sky_job_art = nullptr;
    sky_current = nullptr;
    sky_edge_key.art = nullptr;
    sky_picked = nullptr;
    sky_tracked = nullptr;
}

bool corvin::add_sky_art(const std::string& name, std::vector<uint16_t>&& map, int rows, int first_bank,
                         std::vector<uint32_t>&& reference_palette, std::vector<uint32_t>&& picture, int width,
                         int height)
{
    // Loading has to come first: load_sky_arts does nothing once the list holds an entry, so an
    // art added earlier would keep the game's backdrops out.
    load_sky_arts();
    if (rows < 1 || rows > most_rows || map.size() != std::size_t(rows) * map_columns || width <= 0 || height <= 0 ||
        picture.size() < std::size_t(width) * std::size_t(height))
        return false;
    if (std::any_of(sky_arts.begin(), sky_arts.end(), [&name](const sky_art& a) { return a.name == name; }))
        return false;
    sky_art art;
    art.name = name;
    art.rows = rows;
    art.map = std::move(map);
    analyse_sky_art(art);
    // A map of one row ends here, since its columns all hash alike. The caller's map has been
    // moved from by now, its picture not yet.
    if (art.unique_columns.size() < 2)
        return false;
    art.picture = std::move(picture);
    art.original_picture = art.picture;
    art.picture_width = width;
    art.picture_height = height;
    art.from_tiles = false;
    art.game_backdrop = false;
    art.first_bank = first_bank;
    art.reference_palette = std::move(reference_palette);
    // A running job holds a copy of an art and the list may move.
    wait_sky_job();
    forget_sky_pointers();
    sky_arts.push_back(std::move(art));
    return true;
}

bool corvin::replace_sky_picture(const std::string& name, std::vector<uint32_t>&& picture, int width, int height)
{
    load_sky_arts();
    if (width <= 0 || height <= 0 || picture.size() < std::size_t(width) * std::size_t(height))
        return false;
    const auto art = std::find_if(sky_arts.begin(), sky_arts.end(), [&name](const sky_art& a) { return a.name == name; });
    if (art == sky_arts.end())
        return false;
    art->picture = std::move(picture);
    art->picture_width = width;
    art->picture_height = height;
    // From here on refresh_sky_art no longer draws this art from tiles; game_backdrop stays as it
    // was, so match_sky_art still considers it.
    art->from_tiles = false;
    return true;
}

std::vector<std::string> corvin::sky_art_names() const
{
    std::vector<std::string> names;
    // Taken from the profile, so the names are there before any load and leave out pictures added
    // by the host.
    if (video_profile)
        for (const game::sky_backdrop& entry : video_profile->sky_backdrops)
            names.emplace_back(entry.name);
    return names;
}

int32_t corvin::match_sky_art()
{
    load_sky_arts();
    int32_t best = -1;
    int32_t best_count = 0;
    for (std::size_t i = 0; i < sky_arts.size(); ++i) {
        const sky_art& art = sky_arts[i];
        if (!art.game_backdrop)
            continue;
        int32_t count = 0;
        // Counts screen columns wherever in the art they lie; whether they agree on a position is
        // not asked here.
        for (int32_t j = 0; j < 64; ++j)
            count += art.unique_columns.count(screen_column_hash(j, art.rows)) ? 1 : 0;
        if (best < 0 || count > best_count) {
            best = int32_t(i);
            best_count = count;
        }
    }
    return best_count > 3 ? best : -1;
}
