#include "core/board/corvin.h"
#include "core/video/wide_extension.h"

#include <algorithm>
#include <cstdlib>
#include <future>
#include <limits>
#include <mutex>

// The wide layer extension. The games draw their tile layers for a
// 496-column screen; on a widened screen every layer picture has side
// columns the game never drew. They are filled here: a solid background is
// continued with its colour (or drawn from the tile map itself when the map
// carries the same colour out there), bands of constant edge colour are
// extended row by row, HUD pieces near the screen edges move outward with
// the sides, and periodic patterns (curtains, walls, tiled floors) are
// continued with their period, from a seam found by a small search where the
// pattern does not repeat exactly. Rows that are almost full but not
// periodic are marked so that copying stretches their edge pixels.

namespace {

constexpr int32_t columns = tile_renderer::screen_columns;
constexpr int32_t rows = tile_renderer::screen_rows;
constexpr int32_t last_column = columns - 1;
constexpr uint32_t T = corvin::layer_transparent;
constexpr uint32_t opaque = tile_renderer::opaque;
constexpr uint32_t no_source = 0xFFFFFFFFu;

// A background is solid when all but one pixel in a hundred share its colour.
constexpr int64_t dominant_tolerance = 100;

// An edge colour that holds for fewer rows than this is picture detail, not
// a background band.
constexpr int32_t min_band_rows = 8;

// HUD pieces are found on an 8 x 8 grid over the 4:3 part.
constexpr int32_t cell_size = 8;
constexpr int32_t cell_columns = columns / cell_size;  // 62
constexpr int32_t cell_rows = rows / cell_size;        // 48
// In scenes 3 and 7 the HUD of interest sits in the bottom five cell rows
// (pixel row 344 on); higher up the layer holds scenery.
constexpr int32_t low_hud_first_row = 43;
constexpr uint8_t low_hud_scene_mask = 0xFB;
constexpr uint8_t low_hud_scene = 3;
// Cells of one class this close (in cells) belong to the same piece.
constexpr int32_t blob_reach = 2;
// Pieces wholly left of this column or right of the other sit at a screen
// edge and follow it outward.
constexpr int32_t hud_left_band = 216;
constexpr int32_t hud_right_band = 280;
constexpr uint32_t tile_index_mask = 0x7FFF;
constexpr uint16_t character_mask = 0x3FFF;

// Curtain rows: more than 90 % of the 496 pixels drawn (count x 10 > 4463,
// that is at least 447).
constexpr int32_t full_row_tenths = 4463;
// Periods longer than half the picture cannot be told from a picture.
constexpr int32_t max_period = 248;
// Short periods repeat often enough on screen that plain tiling hides any
// mismatch; the seam search is for wide patterns.
constexpr int32_t min_search_period = 64;

// 64-bit FNV-1a over a stitch search's input.
constexpr uint64_t fnv64_prime = 0x100000001b3ull;
constexpr uint64_t stitch_hash_basis = 0x14650fb0739d0383ull;

// Seam search geometry: how far from the pattern's start the seam may lie,
// and how far shifts may fall short of the period.
constexpr int32_t wide_band_limit = 478;
constexpr int32_t wide_band = 96;
constexpr int32_t shift_reach = 60;
constexpr int32_t seam_step = 4;  // the seam moves at most this many columns between rows

bool same_geometry(const bitmap_rgb32& picture, int32_t side)
{
    return picture.width == columns + 2 * side && picture.height == rows;
}

// Every column of a row's 4:3 part equals the one `period` to its right.
template <class P>
bool periodic(const P* v, int32_t period)
{
    for (int32_t x = 0; x + period <= last_column; ++x) {
        if (v[x] != v[x + period])
            return false;
    }
    return true;
}

void fill_sides(uint32_t* row, int32_t side, uint32_t left, uint32_t right)
{
    std::fill(row, row + side, left);
    std::fill(row + side + columns, row + 2 * side + columns, right);
}

uint64_t stitch_hash(const std::vector<uint8_t>& bytes, int32_t count, int32_t period)
{
    uint64_t h = ((uint64_t(uint32_t(period)) ^ stitch_hash_basis) * fnv64_prime ^ uint64_t(uint32_t(count))) *
                 fnv64_prime;
    for (uint8_t b : bytes)
        h = (h ^ b) * fnv64_prime;
    return h;
}

// Whether a search result can be applied to a band of `count` rows: a
// result without a shift (no candidate existed) or with seams that would
// read or write outside the 4:3 part is not used.
bool usable(const corvin::curtain_stitch& s, int32_t count)
{
    if (s.shift <= 0 || s.seam.size() != std::size_t(count))
        return false;
    for (int16_t j : s.seam) {
        if (j < 0 || j + s.shift > columns)
            return false;
    }
    return true;
}

}  // namespace

std::optional<uint32_t> find_dominant_colour(const bitmap_rgb32& picture, int32_t x0, int32_t x1, uint32_t colour)
{
    x0 = std::max(x0, 0);
    x1 = std::min(x1, picture.width);
    if (x1 <= x0 || picture.height < rows)
        return std::nullopt;
    const int64_t n = int64_t(x1 - x0) * rows;
    const int64_t allowed = n / dominant_tolerance;

    // Counting stops as soon as the outcome is known either way.
    auto covers = [&](uint32_t c) {
        int64_t matches = 0;
        int64_t misses = 0;
        for (int32_t y = 0; y < rows; ++y) {
            const uint32_t* row = picture.row(y);
            for (int32_t x = x0; x < x1; ++x) {
                if (row[x] == c) {
                    if (++matches >= n - allowed)
                        return true;
                } else if (++misses > allowed) {
                    return false;
                }
            }
        }
        return false;
    };

    if (colour != T)
        return covers(colour) ? std::optional<uint32_t>(colour) : std::nullopt;

    const uint32_t first = picture.pix(0, x0);
    if (covers(first))
        return first;
    // Majority vote: the only colour that can hold more than half the
    // pixels survives the pairing off of unequal pixels.
    uint32_t candidate = first;
    int64_t votes = 0;
    for (int32_t y = 0; y < rows; ++y) {
        const uint32_t* row = picture.row(y);
        for (int32_t x = x0; x < x1; ++x) {
            if (votes == 0) {
                candidate = row[x];
                votes = 1;
            } else if (row[x] == candidate) {
                ++votes;
            } else {
                --votes;
            }
        }
    }
    if (candidate != first && covers(candidate))
        return candidate;
    return std::nullopt;
}

void corvin::extend_layer_sides(bitmap_rgb32& picture, int layer, uint32_t flags)
{
    const int32_t side = side_columns;
    if (side <= 0 || !same_geometry(picture, side))
        return;
    const int32_t width = picture.width;

    if (wide_frame) {
        if (gameplay.layer_spans_wide && gameplay.layer_spans_wide(layer))
            return;  // drawn from its own map across the sides
    } else {
        // A 4:3 frame: the sides are the game's (or the side picture's).
        if (side_picture)
            return;
        if ((!gameplay.keep_narrow_sides || gameplay.keep_narrow_sides()) && gameplay.fill_layer_sides)
            gameplay.fill_layer_sides(layer, picture.pixels.data(), width, rows, side);
        return;
    }
    if (!video_profile || video_profile->layer_sides_kept)
        return;

    // Solid background: the tile map itself may continue the colour into
    // the sides (a sky with a few clouds); when it does, its own pixels are
    // taken, else the rules below fill plain colour.
    if (layer >= 0) {
        const std::optional<uint32_t> c = find_dominant_colour(picture, side, side + columns, T);
        if (c && *c != T) {
            if (side_work.width != width || side_work.height != rows)
                side_work.resize(width, rows, T);
            else
                std::fill(side_work.pixels.begin(), side_work.pixels.end(), T);
            // Layer preparation on the worker pool has already placed every
            // thread's drawing at the sides' offset; only change it when not.
            const int32_t previous = tiles.x_offset;
            if (previous != side)
                tiles.x_offset = side;
            uint32_t* const caller_ids = tile_renderer::source_ids;
            tile_renderer::source_ids = nullptr;
            tiles.draw_layer_wide(side_work, layer, flags, side, 0, nullptr);
            tile_renderer::source_ids = caller_ids;
            if (previous != side)
                tiles.x_offset = previous;
            if (find_dominant_colour(side_work, 0, side, *c) && find_dominant_colour(side_work, side + columns, width, *c)) {
                for (int32_t y = 0; y < rows; ++y) {
                    const uint32_t* from = side_work.row(y);
                    uint32_t* to = picture.row(y);
                    std::copy(from, from + side, to);
                    std::copy(from + side + columns, from + width, to + side + columns);
                }
                return;
            }
        }
    }

    // Horizontal bands: both edges carry the same colour on every row, and
    // the colour only changes between runs of at least eight rows.
    bool bands = true;
    int32_t run = 0;
    uint32_t previous = T;
    for (int32_t y = 0; y < rows && bands; ++y) {
        const uint32_t a = picture.pix(y, side);
        if (a != picture.pix(y, side + last_column) || a == T) {
            bands = false;
        } else {
            if (y > 0 && a != previous) {
                bands = run >= min_band_rows;
                run = 0;
            }
            ++run;
            previous = a;
        }
    }
    if (bands && run >= min_band_rows) {
        for (int32_t y = 0; y < rows; ++y) {
            uint32_t* row = picture.row(y);
            fill_sides(row, side, row[side], row[side]);
        }
        return;
    }

    // Each side on its own: a uniform edge column continues, a transparent
    // one leaves the side transparent, anything else becomes black rather
    // than a smear of stretched detail.
    auto fill_side = [&](int32_t edge, int32_t x0, int32_t x1) {
        const uint32_t top = picture.pix(0, edge);
        bool uniform = top != T;
        bool all_transparent = true;
        for (int32_t y = 0; y < rows; ++y) {
            const uint32_t p = picture.pix(y, edge);
            uniform &= p == top;
            all_transparent &= p == T;
        }
        if (all_transparent)
            return;
        const uint32_t fill = uniform ? top : 0;
        for (int32_t y = 0; y < rows; ++y)
            std::fill(picture.row(y) + x0, picture.row(y) + x1, fill);
    };
    fill_side(side, 0, side);
    fill_side(side + last_column, side + columns, width);
}

bool corvin::in_blank_band(int layer, int32_t y) const
{
    if (!video_profile || layer < 0 || layer > 7)
        return false;
    const game::layer_window& band = video_profile->layer_window;
    return ((band.layer_mask >> layer) & 1) && (tiles.h_scroll(layer >> 1) & tile_renderer::line_scroll_bit) &&
           y >= band.first_row && y < band.end_row;
}

void corvin::blank_side_band(bitmap_rgb32& picture, int layer, uint32_t flags)
{
    const int32_t side = side_columns;
    if (!video_profile || side <= 0 || !same_geometry(picture, side))
        return;
    // The game's band scrolls line by line under the HUD; continuing it
    // into the sides would smear it, so the sides stay empty there.
    const uint32_t fill = (flags & opaque) ? 0 : T;
    for (int32_t y = 0; y < rows; ++y) {
        if (in_blank_band(layer, y))
            fill_sides(picture.row(y), side, fill, fill);
    }
}

int corvin::classify_cell(const bitmap_rgb32& picture, int cx, int cy, uint32_t base, int32_t scroll) const
{
    const int32_t x0 = side_columns + cell_size * cx;
    const int32_t y0 = cell_size * cy;
    bool empty = true;
    for (int32_t y = y0; y < y0 + cell_size && empty; ++y) {
        const uint32_t* row = picture.row(y) + x0;
        for (int32_t x = 0; x < cell_size; ++x)
            empty &= row[x] == T;
    }
    if (empty)
        return 0;
    const uint32_t index = (base + uint32_t(((cell_size * cx - scroll) >> 3) & 63)) & tile_index_mask;
    const uint16_t code = tiles.tile_ram[index] & character_mask;
    int found = 1;
    if (video_profile) {
        const std::vector<game::tile_code_range>& ranges = video_profile->side_tile_ranges;
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            if (ranges[i].first <= code && code <= ranges[i].last)
                found = 2 + int(i);
        }
    }
    return found;
}

void corvin::spread_hud(bitmap_rgb32& picture, int layer, layer_record*)
{
    const int32_t side = side_columns;
    if (layer != 1 || !wide_scene() || !same_geometry(picture, side))
        return;

    const int32_t first_row = (scene_byte() & low_hud_scene_mask) == low_hud_scene ? low_hud_first_row : 0;
    const uint16_t h = tiles.h_scroll(0);
    const uint16_t v = tiles.v_scroll(0);
    std::vector<int> cls(std::size_t(cell_columns) * cell_rows, 0);
    for (int32_t cy = first_row; cy < cell_rows; ++cy) {
        const int32_t scroll = (h & tile_renderer::line_scroll_bit) ? tiles.line_entry(0, cell_size * cy) : h;
        const uint32_t base = uint32_t(((int32_t(v) + cell_size * cy) >> 3) & 63) * 64;
        for (int32_t cx = 0; cx < cell_columns; ++cx)
            cls[std::size_t(cy) * cell_columns + cx] = classify_cell(picture, cx, cy, base, scroll);
    }

    // The 4:3 part as it was, before any piece moves.
    const int32_t first_pixel_row = first_row * cell_size;
    std::vector<uint32_t> copy(std::size_t(rows - first_pixel_row) * columns);
    for (int32_t y = first_pixel_row; y < rows; ++y)
        std::copy(picture.row(y) + side, picture.row(y) + side + columns,
                  copy.begin() + std::ptrdiff_t(y - first_pixel_row) * columns);

    struct moved_cell {
        int32_t cx, cy, move;
    };
    std::vector<moved_cell> moved;
    std::vector<uint8_t> visited(cls.size(), 0);
    std::vector<int32_t> blob;
    for (int32_t cy = first_row; cy < cell_rows; ++cy) {
        for (int32_t cx = 0; cx < cell_columns; ++cx) {
            const std::size_t start = std::size_t(cy) * cell_columns + cx;
            if (visited[start] || cls[start] == 0)
                continue;
            const int kind = cls[start];
            visited[start] = 1;
            blob.assign(1, int32_t(start));
            int32_t min_cx = cx, max_cx = cx;
            for (std::size_t i = 0; i < blob.size(); ++i) {
                const int32_t bx = blob[i] % cell_columns;
                const int32_t by = blob[i] / cell_columns;
                for (int32_t ny = std::max(by - blob_reach, first_row); ny <= std::min(by + blob_reach, cell_rows - 1); ++ny) {
                    for (int32_t nx = std::max(bx - blob_reach, 0); nx <= std::min(bx + blob_reach, cell_columns - 1); ++nx) {
                        const std::size_t c = std::size_t(ny) * cell_columns + nx;
                        if (visited[c] || cls[c] != kind)
                            continue;
                        visited[c] = 1;
                        blob.push_back(int32_t(c));
                        min_cx = std::min(min_cx, nx);
                        max_cx = std::max(max_cx, nx);
                    }
                }
            }
            int32_t move = 0;
            if (cell_size * max_cx + cell_size - 1 < hud_left_band)
                move = -side;
            else if (cell_size * min_cx > hud_right_band)
                move = side;
            if (move == 0)
                continue;
            for (int32_t c : blob) {
                const int32_t bx = c % cell_columns;
                const int32_t by = c / cell_columns;
                for (int32_t y = by * cell_size; y < (by + 1) * cell_size; ++y) {
                    uint32_t* p = picture.row(y) + side + bx * cell_size;
                    for (int32_t x = 0; x < cell_size; ++x) {
                        if (p[x] != T)
                            p[x] = T;
                    }
                }
                moved.push_back({bx, by, move});
            }
        }
    }

    for (const moved_cell& m : moved) {
        for (int32_t y = m.cy * cell_size; y < (m.cy + 1) * cell_size; ++y) {
            const uint32_t* from = copy.data() + std::size_t(y - first_pixel_row) * columns;
            uint32_t* to = picture.row(y) + side + m.move;
            for (int32_t x = m.cx * cell_size; x < (m.cx + 1) * cell_size; ++x) {
                if (from[x] != T)
                    to[x] = from[x];
            }
        }
    }
}

void corvin::curtain_sides(layer_record& record, int layer, uint32_t flags)
{
    record.edge_rows.fill(0);
    const int32_t side = side_columns;
    if (side <= 0 || !wide_frame || record.sides_filled || (flags & opaque))
        return;
    bitmap_rgb32& picture = record.picture;
    if (!same_geometry(picture, side))
        return;
    const int32_t width = picture.width;

    // The palette nibbles of each row, looked up through the source ids:
    // patterns repeat in the tiles' pixels even where colour cycling or
    // shading makes the colours differ.
    const bool have_ids = record.source_ids.size() == std::size_t(width) * rows;
    std::vector<uint8_t> nibbles;
    if (have_ids)
        nibbles.assign(std::size_t(columns) * rows, 0);

    std::array<int32_t, rows> period{};
    int32_t q = 1;  // the period found last: neighbouring rows usually share it
    for (int32_t y = 0; y < rows; ++y) {
        if (in_blank_band(layer, y))
            continue;
        const uint32_t* row = picture.row(y) + side;
        if (row[0] == T || row[last_column] == T)
            continue;
        int32_t count = 0;
        for (int32_t x = 0; x < columns; ++x)
            count += row[x] != T;
        if (count * 10 <= full_row_tenths)
            continue;
        record.edge_rows[y] = 1;
        period[y] = 1;
        if (count != columns || !have_ids)
            continue;
        const uint32_t* ids = record.source_ids.data() + std::size_t(y) * width + side;
        uint8_t* n = nibbles.data() + std::size_t(y) * columns;
        bool complete = true;
        for (int32_t x = 0; x < columns && complete; ++x) {
            if (ids[x] == no_source)
                complete = false;
            else
                n[x] = uint8_t(tiles.page_pixel(ids[x]) & 15);
        }
        if (!complete)
            continue;
        if (q > 1 && periodic(n, q)) {
            period[y] = q;
            record.edge_rows[y] = 0;
            continue;
        }
        for (int32_t k = 1; k <= max_period; ++k) {
            if (!periodic(n, k))
                continue;
            if (k >= 2) {
                period[y] = k;
                q = k;
                record.edge_rows[y] = 0;
            }
            break;
        }
    }

    // A game may ask that edge stretching only applies to runs of rows
    // whose eight edge pixels are uniform on both sides: stretching a
    // detailed edge draws streaks.
    if (video_profile && video_profile->layer_window.uniform_edges) {
        for (int32_t y0 = 0; y0 < rows;) {
            if (!record.edge_rows[y0]) {
                ++y0;
                continue;
            }
            int32_t y1 = y0;
            bool keep = true;
            while (y1 < rows && record.edge_rows[y1]) {
                const uint32_t* row = picture.row(y1) + side;
                for (int32_t x = 1; x <= 7; ++x)
                    keep &= row[x] == row[0] && row[last_column - x] == row[last_column];
                ++y1;
            }
            if (!keep)
                std::fill(record.edge_rows.begin() + y0, record.edge_rows.begin() + y1, uint8_t(0));
            y0 = y1;
        }
    }

    for (int32_t y0 = 0; y0 < rows;) {
        const int32_t p = period[y0];
        int32_t y1 = y0 + 1;
        while (y1 < rows && period[y1] == p)
            ++y1;
        if (p >= 2)
            continue_band(record, y0, y1 - y0, p, nibbles);
        y0 = y1;
    }
}

void corvin::continue_band(layer_record& record, int32_t y0, int32_t count, int32_t period,
                           const std::vector<uint8_t>& nibbles)
{
    const int32_t side = side_columns;
    bitmap_rgb32& picture = record.picture;

    bool exact = true;
    for (int32_t r = 0; r < count && exact; ++r)
        exact = periodic(picture.row(y0 + r) + side, period);

    curtain_stitch plain{period, std::vector<int16_t>(std::size_t(count), 0)};
    std::array<curtain_stitch, 2> sides{plain, plain};  // left, right

    if (!exact && count >= 2 && period >= min_search_period) {
        std::array<std::vector<uint8_t>, 2> bytes;
        for (std::vector<uint8_t>& b : bytes)
            b.resize(std::size_t(count) * period);
        for (int32_t r = 0; r < count; ++r) {
            const uint8_t* n = nibbles.data() + std::size_t(y0 + r) * columns;
            for (int32_t x = 0; x < period; ++x) {
                bytes[0][std::size_t(r) * period + x] = n[x];
                bytes[1][std::size_t(r) * period + x] = n[last_column - x];
            }
        }
        std::array<uint64_t, 2> hashes{stitch_hash(bytes[0], count, period), stitch_hash(bytes[1], count, period)};
        std::array<std::future<curtain_stitch>, 2> jobs;
        std::array<bool, 2> cached{};
        {
            std::lock_guard lock(curtain_mutex);
            for (int s = 0; s < 2; ++s) {
                const auto hit = curtain_cache.find(hashes[s]);
                cached[s] = hit != curtain_cache.end();
                if (cached[s])
                    sides[s] = hit->second;
            }
        }
        for (int s = 0; s < 2; ++s) {
            if (cached[s])
                continue;
            ++stat_stitch_searches;
            jobs[s] = std::async(std::launch::async, [d = std::move(bytes[s]), count, period] {
                return stitch_band(d, count, period);
            });
        }
        // Both sides search at once; a job's exception surfaces here.
        for (int s = 0; s < 2; ++s) {
            if (jobs[s].valid())
                sides[s] = jobs[s].get();
        }
        std::lock_guard lock(curtain_mutex);
        for (int s = 0; s < 2; ++s) {
            if (!curtain_cache.count(hashes[s]) && curtain_cache.size() >= curtain_cache_limit)
                curtain_cache.clear();
            curtain_cache[hashes[s]] = sides[s];
        }
    }

    for (curtain_stitch& s : sides) {
        if (!usable(s, count))
            s = plain;
    }

    const int32_t width = picture.width;
    for (int32_t r = 0; r < count; ++r) {
        uint32_t* row = picture.row(y0 + r);
        {
            const int32_t shift = sides[0].shift;
            const int32_t s = sides[0].seam[std::size_t(r)];
            for (int32_t x = s - 1; x >= -side; --x) {
                const int32_t m = ((x - s) % shift + shift) % shift;
                row[side + x] = row[side + s + m];
            }
        }
        {
            const int32_t shift = sides[1].shift;
            const int32_t s = sides[1].seam[std::size_t(r)];
            for (int32_t x = s - 1; x >= -side; --x) {
                const int32_t m = ((x - s) % shift + shift) % shift;
                row[side + last_column - x] = row[side + last_column - (s + m)];
            }
        }
        record.row_first[y0 + r] = 0;
        record.row_end[y0 + r] = int16_t(width);
    }
}

corvin::curtain_stitch corvin::stitch_band(const std::vector<uint8_t>& d, int32_t count, int32_t period)
{
    curtain_stitch answer;
    const int32_t p = period;
    if (count < 1 || p < 2 || d.size() < std::size_t(count) * std::size_t(p))
        return answer;
    // How far into the pattern the seam may lie.
    const int32_t band = 2 * p > wide_band_limit ? wide_band : (2 * p) / 5;
    if (band < 1)
        return answer;  // no seam position: no candidate
    const int32_t first = std::max(p - band - shift_reach, band);
    const int32_t last = p - band;
    auto row = [&](int32_t r) { return d.data() + std::size_t(r) * p; };

    // A pattern slanting one way is stitched more cheaply along that slant:
    // weight the seam's diagonal steps by which diagonal differs less.
    int32_t w1 = 4;
    int32_t w2 = 1;
    if (count >= 2) {
        int64_t a_sum = 0;
        int64_t d_sum = 0;
        for (int32_t r = 1; r < count; ++r) {
            const uint8_t* above = row(r - 1);
            const uint8_t* below = row(r);
            for (int32_t x = 1; x < p; ++x) {
                a_sum += std::abs(int32_t(below[x]) - int32_t(above[x - 1]));
                d_sum += std::abs(int32_t(below[x - 1]) - int32_t(above[x]));
            }
        }
        if (d_sum < a_sum) {
            w1 = 1;
            w2 = 4;
        }
    }

    auto own = [&](const uint8_t* r, int32_t i, int32_t j) {
        int32_t c = 2 * std::abs(int32_t(r[i + j]) - int32_t(r[j + 1]));
        const int32_t k1 = std::min(j + 4, p - i);
        for (int32_t k = std::max(j - 2, 0); k < k1; ++k)
            c += std::abs(int32_t(r[k]) - int32_t(r[k + i]));
        return c;
    };
    auto trans = [&](const uint8_t* a, const uint8_t* b, int32_t i, int32_t l, int32_t j) {
        int32_t c = 0;
        const int32_t m1 = std::max(l, j) + 1;
        for (int32_t m = std::max(std::min(l, j) - 1, 0); m <= m1; ++m) {
            const bool c1 = m < l + 1;
            const bool c2 = m < j;
            if (c1 != c2)
                c += w1 * std::abs(int32_t(c1 ? a[m + i] : a[m]) - int32_t(c2 ? b[m + 1 + i] : b[m + 1]));
            const bool c3 = m < l;
            const bool c4 = m < j + 1;
            if (c3 != c4)
                c += w2 * std::abs(int32_t(c3 ? a[m + 1 + i] : a[m + 1]) - int32_t(c4 ? b[m + i] : b[m]));
        }
        return c;
    };

    constexpr int32_t none = std::numeric_limits<int32_t>::max();
    int32_t best = none;
    std::vector<int32_t> cost(std::size_t(band), 0);
    std::vector<int32_t> next(std::size_t(band), 0);
    std::vector<int16_t> back(std::size_t(count) * std::size_t(band), 0);
    for (int32_t i = first; i <= last; ++i) {
        for (int32_t j = 0; j < band; ++j)
            cost[std::size_t(j)] = own(row(0), i, j);
        bool abandoned = false;
        for (int32_t r = 1; r < count && !abandoned; ++r) {
            const uint8_t* a = row(r - 1);
            const uint8_t* b = row(r);
            int32_t row_min = none;
            for (int32_t j = 0; j < band; ++j) {
                int32_t best_here = none;
                int32_t from = 0;
                for (int32_t l = std::max(j - seam_step, 0); l <= std::min(j + seam_step, band - 1); ++l) {
                    // The step costs nothing negative: a start already no
                    // better than the best so far cannot win.
                    if (cost[std::size_t(l)] >= best_here)
                        continue;
                    const int32_t c = cost[std::size_t(l)] + trans(a, b, i, l, j);
                    if (c < best_here) {
                        best_here = c;
                        from = l;
                    }
                }
                next[std::size_t(j)] = best_here + own(b, i, j);
                back[std::size_t(r) * band + j] = int16_t(from);
                row_min = std::min(row_min, next[std::size_t(j)]);
            }
            cost.swap(next);
            // Costs only grow row by row: this shift can no longer win.
            abandoned = row_min >= best;
        }
        if (abandoned)
            continue;
        const auto at = std::min_element(cost.begin(), cost.end());
        if (*at >= best)
            continue;
        best = *at;
        answer.shift = i;
        answer.seam.assign(std::size_t(count), 0);
        int32_t j = int32_t(at - cost.begin());
        for (int32_t r = count - 1; r >= 0; --r) {
            answer.seam[std::size_t(r)] = int16_t(j + 1);
            if (r > 0)
                j = back[std::size_t(r) * band + j];
        }
    }
    return answer;
}
