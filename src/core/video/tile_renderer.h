#pragma once

// The tile video: tile RAM (four 64 x 64 tile maps, per-line scroll tables,
// scroll registers, window masks) and character RAM (16,384 characters of
// 8 x 8 four-bit pixels), decoded into four 512 x 512 pages of palette
// indices with a plane of priority codes, and drawn one layer at a time.
//
// A layer is one half of a tile map: layer n shows the tiles of map n >> 1
// whose priority bit equals n & 1. The memory map writes the RAM images and
// only marks what changed; `update_tiles` decodes the marked tiles, so a
// frame's tile writes become visible together. Version numbers tell the
// layer caches which inputs of a layer moved.
//
// Files: tile_renderer.cpp (memories, marks, decoding), tile_draw.cpp (the
// drawing of layers).

#include "core/common/bitmap.h"

#include <array>
#include <cstdint>
#include <vector>

class row_pool;

class tile_renderer {
public:
    static constexpr uint32_t tile_ram_words = 0x8000;
    static constexpr uint32_t char_ram_words = 0x40000;
    static constexpr uint32_t tile_count = 0x4000;       // 4 maps x 64 x 64 tiles
    static constexpr uint32_t character_count = 0x4000;  // 32 bytes each
    static constexpr uint32_t map_words = 0x1000;        // one map's 64 x 64 tile words
    static constexpr uint32_t line_tables = 0x4000;      // word index of the per-line tables
    static constexpr uint32_t line_table_words = 0x200;  // one map's table
    static constexpr uint32_t scroll_registers = 0x5000;  // 0x5000-0x5003 horizontal, 0x5004-0x5007 vertical
    static constexpr uint32_t mask_tables = 0x6000;       // 0x6000 maps 0/1, 0x6800 maps 2/3
    static constexpr uint32_t mask_table_words = 0x800;

    // Pages: one per map, 512 x 512 pixels.
    static constexpr int page_size = 512;
    static constexpr int page_mask = page_size - 1;
    static constexpr std::size_t page_pixels = std::size_t(page_size) * page_size;

    // The board's own screen.
    static constexpr int screen_columns = 496;
    static constexpr int screen_rows = 384;

    // Register bits.
    static constexpr uint16_t line_scroll_bit = 0x8000;  // horizontal register: take the per-line table
    static constexpr uint16_t layers_off_bit = 0x8000;   // vertical register: both layers of the map hidden
    static constexpr uint16_t pair_mode_bits = 0x6000;   // vertical register of maps 0 and 2
    static constexpr uint16_t pair_tall = 0x2000;        // 512 wide, 1024 tall; else (0x4000, 0x6000) wide

    // Priority plane codes.
    static constexpr uint8_t transparent_code = 0x00;
    static constexpr uint8_t low_priority_code = 0x10;
    static constexpr uint8_t high_priority_code = 0x11;

    // Drawing flag: every covered pixel is written, transparent ones with
    // colour 0 of their bank, whatever the tile's priority bit.
    static constexpr uint32_t opaque = 0x10000;

    // Palette indices reach 13 bits; tile maps only 12 (bank x 16 + pixel).
    static constexpr uint32_t palette_index_mask = 0x1FFF;

    tile_renderer();

    // Merges a word into tile RAM by lane mask; a change marks the tile or
    // bumps the version of the table or register it belongs to. Returns
    // whether the word changed.
    bool write_tile_ram(uint32_t word, uint16_t value, uint16_t mask);

    // Merges a word into character RAM; a change marks its character.
    bool write_char_ram(uint32_t word, uint16_t value, uint16_t mask);

    // Brings the pages up to date with the marked tiles and characters (all
    // tiles on the first call and after `full_rebuild`), bumps the version
    // of every page that changed and clears the marks. `palette` is the
    // converted palette every later drawing reads (8,192 entries).
    void update_tiles(const uint32_t* palette);

    // After the RAM images were replaced wholesale (a state load): the next
    // update decodes everything, and every version moves to one new value
    // so that no layer cache can match an older key.
    void mark_all_changed();

    // Draws layer 0-7 into the target at destination column `x_offset` +
    // screen column. In the independent mode all 384 rows and the 496 screen
    // columns are drawn whatever the clip; in the pair modes the clip
    // (in screen columns) limits the drawing. Nothing is ever written
    // outside the target.
    void draw_layer(bitmap_rgb32& target, const rectangle& clip, int layer, uint32_t flags);

    // Draws the layer over screen columns -side to 495 + side and all 384
    // rows, for pictures wider than the board's screen. In the pair modes a
    // zoom divisor above 0 spreads the picture outward with the side width;
    // `zoom_values` (one per row, may be null) are blended start columns.
    void draw_layer_wide(bitmap_rgb32& target, int layer, uint32_t flags, int side, int32_t zoom_divisor,
                         const float* zoom_values);

    // Only rows [y0, y1) of `draw_layer` and `draw_layer_wide`, on the
    // calling thread (source ids from its own pointer): for callers that
    // spread the rows of several drawings over the pool in one pass. The
    // rows of a drawing are independent, so any split gives the same
    // picture.
    void draw_layer_rows(bitmap_rgb32& target, const rectangle& clip, int layer, uint32_t flags, int y0,
                         int y1) const;
    void draw_layer_wide_rows(bitmap_rgb32& target, int layer, uint32_t flags, int side, int32_t zoom_divisor,
                              const float* zoom_values, int y0, int y1) const;

    // True when the two layers of pair 0 (maps 0/1) or 1 (maps 2/3) with
    // the same priority half, drawn opaque with draw_layer and a clip that
    // covers the screen, write every pixel of screen rows 0-383 and columns
    // 0-495 that lands in the target between them. In the independent mode
    // the window mask gives each 8-column group to one map of the pair, so
    // with both maps shown they always do; with one, only where the mask
    // gives it every group. In the pair modes the even map draws the plane.
    bool opaque_pair_covers_screen(int pair) const;

    // The tile decoded at a page position, for callers that look up what a
    // source id points at.
    uint16_t page_pixel(uint32_t source_id) const
    {
        return pixel_pages[(source_id >> 18) & 3][source_id & 0x3FFFF];
    }

    // While set on a thread, each pixel that a drawing operation called on
    // that thread writes also stores its source, (map << 18) | (page row <<
    // 9) | page column, at the same position of this picture (same size as
    // the target). The sky code recognises stage backgrounds by it.
    static inline thread_local uint32_t* source_ids = nullptr;

    // Rows of a layer are spread over this pool; null = the program's shared
    // pool. Calls from inside a pool job draw on their own thread.
    row_pool* pool = nullptr;
    // The pool in use: `pool`, or the shared one. The layer cache and the
    // screen composition spread their rows over the same pool.
    row_pool& workers() const;

    uint64_t char_ram_changes = 0;
    std::vector<uint16_t> char_ram;
    std::vector<uint16_t> tile_ram;
    int32_t x_offset = 0;
    std::array<std::vector<uint16_t>, 4> pixel_pages;
    std::array<std::vector<uint8_t>, 4> priority_pages;
    // For each page row and priority half (code & 1), the tile columns
    // (bit n: page columns 8n to 8n + 7) that hold a pixel of that half on
    // the row; kept by the decoder with the pages. A layer that is not
    // drawn opaque leaves every other column untouched, so drawing skips
    // them.
    std::array<std::vector<std::array<uint64_t, 2>>, 4> owned_columns;
    const uint32_t* palette = nullptr;
    bool full_rebuild = true;
    uint64_t version_counter = 0;
    std::array<uint64_t, 4> page_version{};
    std::array<uint64_t, 4> line_table_version{};
    std::array<uint64_t, 8> scroll_version{};
    std::array<uint64_t, 2> mask_version{};
    std::vector<uint8_t> tile_dirty;
    std::vector<uint8_t> char_dirty;
    bool tiles_dirty = false;
    bool chars_dirty = false;

    // Register reads.
    uint16_t h_scroll(int map) const { return tile_ram[scroll_registers + map]; }
    uint16_t v_scroll(int map) const { return tile_ram[scroll_registers + 4 + map]; }
    uint16_t line_entry(int map, int row) const { return tile_ram[line_tables + line_table_words * map + row]; }
    // The pair-mode bits of the map's pair (held by map 0's or map 2's
    // vertical register).
    uint16_t pair_mode(int map) const { return v_scroll(map & 2) & pair_mode_bits; }

private:
    struct draw_context;

    void decode_tile(uint32_t index);
    bool pages_ready() const { return palette && !pixel_pages[0].empty(); }
    draw_context context(bitmap_rgb32& target, int layer, uint32_t flags) const;
    draw_context wide_context(bitmap_rgb32& target, int layer, uint32_t flags) const;
    // Rows [y0, y1) of a layer (clipped to what the layer draws).
    void draw_layer_part(const draw_context& c, const rectangle& clip, int y0, int y1) const;
    void draw_wide_part(const draw_context& c, int side, int32_t zoom_divisor, const float* zoom_values, int y0,
                        int y1) const;
    // Runs job(first, end) over `rows` rows on the pool.
    template <class F>
    void run_rows(int rows, F&& job);

    void put_piece(const draw_context& c, int y, int x, int len, int page, int page_row, int pc) const;
    void put_run(const draw_context& c, int y, int x, int end, int page, int page_row, int shift) const;

    // Rows y0 to y1 - 1 of the independent mode: page columns from page_x
    // onward for screen columns x0 to x1 - 1, page rows from page_y onward,
    // 8-column groups hidden by the window mask skipped.
    void draw_row_spans(const draw_context& c, int page, const uint16_t* mask_table, bool invert, int page_x,
                        int page_y, int x0, int y0, int x1, int y1) const;
    // A rectangle (screen columns and rows, clamped to the screen and the
    // target) of one page at page position ((y + y_add), (x + x_add)).
    void draw_block(const draw_context& c, const rectangle& area, int page, int x_add, int y_add) const;
    // The pair modes of `draw_layer_wide`, rows y0 to y1 - 1.
    void draw_layer_zoomed(const draw_context& c, int side, int32_t zoom_divisor, const float* zoom_values, int y0,
                           int y1) const;
    void draw_pair_rows(const draw_context& c, const rectangle& clip, int y0, int y1) const;
};
