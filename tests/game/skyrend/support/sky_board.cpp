#include "sky_board.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace sky_test {

void program::put16(uint32_t address, uint16_t v)
{
    image[address] = uint8_t(v);
    image[address + 1] = uint8_t(v >> 8);
}

void program::put32(uint32_t address, uint32_t v)
{
    put16(address, uint16_t(v));
    put16(address + 2, uint16_t(v >> 16));
}

void program::put_float(uint32_t address, float v) { put32(address, std::bit_cast<uint32_t>(v)); }

void program::put_text(uint32_t address, std::string_view text)
{
    std::memcpy(image.data() + address, text.data(), text.size());
}

std::unique_ptr<corvin> make_board(const program& p)
{
    corvin::regions r;
    r.key = "skyrend";
    r.maincpu = p.image;
    r.copro_tables.assign(16, 0);
    r.polygons = p.polygons;
    r.sndcpu.assign(16, 0);
    r.pcm1.assign(16, 0);
    r.pcm2.assign(16, 0);
    auto board = std::make_unique<corvin>(std::move(r));
    board->run_hook = [](int) {};  // the CPU stays idle
    board->draw_frames = false;
    std::fill(board->ram_a.begin(), board->ram_a.end(), 0);
    std::fill(board->ram_b.begin(), board->ram_b.end(), 0);
    board->reset();
    return board;
}

game::skyrend::gameplay_state& state(corvin& board)
{
    std::shared_ptr<game::skyrend::gameplay_state> s = game::skyrend::state_of(board);
    EXPECT_TRUE(s);
    return *s;
}

void put_float(corvin& board, uint32_t address, float v) { board.write32(address, std::bit_cast<uint32_t>(v)); }
float get_float(corvin& board, uint32_t address) { return std::bit_cast<float>(board.read32(address)); }

}  // namespace sky_test
