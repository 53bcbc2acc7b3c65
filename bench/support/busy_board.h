#pragma once

// What the picture benchmarks share: a board on regions too small for any
// program (the video side reads none of them) and a busy screen for it to
// draw.

#include "core/board/corvin.h"

#include <cstdint>
#include <memory>
#include <algorithm>
#include <random>
#include <string_view>
#include <thread>

namespace bench_support {

// Worker threads for the "many workers" figures: one per core, at most 4.
inline int machine_workers()
{
    return std::clamp(int(std::thread::hardware_concurrency()), 1, 4);
}

// A board of the game registered under `key`, reset, every region it needs
// 64 zero bytes long.
inline std::unique_ptr<corvin> small_board(std::string_view key)
{
    corvin::regions r;
    r.key = key;
    for (auto member : {&corvin::regions::maincpu, &corvin::regions::copro_tables, &corvin::regions::polygons,
                        &corvin::regions::sndcpu, &corvin::regions::pcm1, &corvin::regions::pcm2})
        (r.*member).assign(64, 0);
    auto board = std::make_unique<corvin>(std::move(r));
    board->reset();
    return board;
}

// A busy screen: random characters with some transparency, random tiles of
// both priorities, window masks mixing open, closed and split rows, a random
// palette. With `line_scroll`, map 1's line-scroll table is filled as well.
inline void fill_busy_screen(corvin& b, std::mt19937& rng, bool line_scroll)
{
    tile_renderer& t = b.tiles;
    for (uint32_t i = 0; i < tile_renderer::char_ram_words; ++i) {
        uint16_t w = 0;
        for (int k = 0; k < 4; ++k)
            w = uint16_t(w << 4 | (rng() % 4 == 0 ? 0 : rng() % 16));
        t.write_char_ram(i, w, 0xFFFF);
    }
    for (uint32_t i = 0; i < 0x4000; ++i)
        t.write_tile_ram(i, uint16_t(rng()), 0xFFFF);
    if (line_scroll)
        for (uint32_t i = 0; i < 0x800; ++i)
            t.write_tile_ram(0x4000 + i, uint16_t(rng() & 0x1FF), 0xFFFF);
    for (uint32_t y = 0; y < 2 * 384; ++y) {
        const uint32_t base = 0x6000 + (y >= 384 ? 0x800 : 0) + 4 * (y % 384);
        const uint16_t kind = uint16_t(y % 3 == 0 ? 0 : y % 3 == 1 ? 0xF0F0 : rng());
        for (uint32_t k = 0; k < 4; ++k)
            t.write_tile_ram(base + k, kind, 0xFFFF);
    }
    for (uint32_t i = 0; i < corvin::palette_words; ++i)
        b.write_palette(i, rng() & 0xFFFF, 0xFFFF);
}

}  // namespace bench_support
