#pragma once

// Shared pieces of the composition tests: a board with its own video
// profile and worker pool, tile video set up at random or by hand, and
// plain picture helpers written from the pixel rules.

#include "board_fixture.h"
#include "core/workers/row_pool.h"
#include "test_gpu3d.h"
#include "tile_reference.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace compose_test {

inline constexpr uint32_t T = 0xFF000000;
inline constexpr uint32_t opaque = tile_renderer::opaque;

struct compose_board {
    board_test::test_gpu3d gpu;  // outlives the board that borrows it
    std::unique_ptr<corvin> board = board_test::make_board(board_test::game8);
    game::video_profile video;

    explicit compose_board(row_pool& pool);
    corvin* operator->() { return board.get(); }
    corvin& operator*() { return *board; }

    // Random characters, tiles, masks and scroll registers in the given
    // modes, and a random palette.
    void randomise(unsigned seed, const tile_ref::modes& m = {});
    // Every map's layers off (vertical register bit 15).
    void all_maps_off();
    tile_ref::video ref() const { return {board->tiles.tile_ram, board->tiles.char_ram, board->palette_rgb.data()}; }
    // Composes the whole screen picture.
    void compose() { board->screen_update(board->screen, whole(board->screen)); }
    void next_frame() { ++board->frame_count; }
    // The 3D on the board's GPU path, drawn by the test GPU: the list holds
    // one quad so that each frame reaches the renderer, which paints what
    // `paint` paints.
    void paint_3d(std::function<void(const board_test::painted_picture&)> paint);
    // The board's 3D on its GPU path, with nothing to paint.
    void use_gpu() { gpu.attach(*board); }

    static rectangle whole(const bitmap_rgb32& p) { return {0, p.width - 1, 0, p.height - 1}; }
};

// Every pixel of `src` becomes an s x s block.
bitmap_rgb32 upscale(const bitmap_rgb32& src, int s);

// Character c (1-15 usable) filled with one nibble everywhere.
void solid_character(tile_renderer& tiles, uint32_t character, uint8_t nibble);

// Writes a tile word of map m at tile row r, column c.
void put_tile(tile_renderer& tiles, int map, int row, int column, uint16_t word);

// Tells whether every pixel of the 4:3 part of row y equals `colour`.
bool row_is(const bitmap_rgb32& p, int side, int y, uint32_t colour);

}  // namespace compose_test
