/*
 * Builds the boards and reference pictures that the composition tests compare. A compose_board
 * lends its board pointers to its own video profile and to the caller's pool, so it must stay
 * where it was constructed. The helpers change tile video through the renderer's write functions
 * with a full mask.
 */
#include "compose_support.h"

namespace compose_test {

compose_board::compose_board(row_pool& pool)
{
    board->video_profile = &video;
    board->tiles.pool = &pool;
}

void compose_board::randomise(unsigned seed, const tile_ref::modes& m)
{
    // One generator feeds the tiles first and the palette second, so a seed fixes both.
    std::mt19937 rng(seed);
    tile_ref::randomise(board->tiles, rng, m);
    for (uint32_t i = 0; i < corvin::palette_words; ++i)
        board->write_palette(i, rng() & 0xFFFF, 0xFFFF);
}

void compose_board::paint_3d(std::function<void(const board_test::painted_picture&)> paint)
{
    gpu.attach(*board);
    gpu.paint = std::move(paint);
    board_test::write_one_quad_list(*board);
}

void compose_board::all_maps_off()
{
    for (int map = 0; map < 4; ++map)
        board->tiles.write_tile_ram(tile_renderer::scroll_registers + 4 + map, tile_renderer::layers_off_bit, 0xFFFF);
}

bitmap_rgb32 upscale(const bitmap_rgb32& src, int s)
{
    bitmap_rgb32 out(src.width * s, src.height * s);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.pix(y, x) = src.pix(y / s, x / s);
    return out;
}

void solid_character(tile_renderer& tiles, uint32_t character, uint8_t nibble)
{
    // Repeats the nibble in all four places: 3 gives 0x3333.
    const uint16_t word = uint16_t(nibble * 0x1111);
    for (uint32_t i = 0; i < 16; ++i)
        tiles.write_char_ram(character * 16 + i, word, 0xFFFF);
}

void put_tile(tile_renderer& tiles, int map, int row, int column, uint16_t word)
{
    tiles.write_tile_ram(uint32_t(map) * tile_renderer::map_words + uint32_t(row) * 64 + uint32_t(column), word, 0xFFFF);
}

bool row_is(const bitmap_rgb32& p, int side, int y, uint32_t colour)
{
    for (int x = side; x < side + 496; ++x) {
        if (p.pix(y, x) != colour)
            return false;
    }
    return true;
}

}  // namespace compose_test
