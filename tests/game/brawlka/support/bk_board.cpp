/*
 * Builds a Brawlka board with a blank program image and gives tests byte access to its memories.
 * RAM goes through one address lookup that fails the test on a miss, while the program image is
 * reached by plain offsets with bounds checks of their own. The board has to be made first, since
 * the other helpers work on its memories.
 */
#include "bk_board.h"

#include "board_fixture.h"

#include <gtest/gtest.h>

namespace bk_test {

namespace {

// The bound covers the whole access, so 4 bytes starting 2 before the end are refused. The failure
// is not fatal: callers get null, and poke then writes nothing while peek returns 0.
uint8_t* memory_at(corvin& board, uint32_t address, int bytes)
{
    std::vector<uint8_t>* memory = nullptr;
    uint32_t offset = 0;
    if (address >= 0x400000 && address < 0x500000) {
        memory = &board.ram_a;
        offset = address - 0x400000;
    } else if (address >= 0x500000 && address < 0x600000) {
        memory = &board.work_ram;
        offset = address - 0x500000;
    }
    if (!memory || offset + uint32_t(bytes) > memory->size()) {
        ADD_FAILURE() << std::hex << "no test memory at 0x" << address;
        return nullptr;
    }
    return memory->data() + offset;
}

}  // namespace

bk_board make_bk_board(bool io_board, std::size_t program_size)
{
    corvin::regions r = board_test::tiny_regions("bk");
    r.maincpu.assign(program_size, 0xFF);
    if (io_board)
        r.ioboard.assign(16, 0x00);
    bk_board b;
    b.board = board_test::make_board(std::move(r));
    b.state = game::bk::state_of(*b.board);
    EXPECT_NE(b.state, nullptr);
    return b;
}

// The low byte goes first: 0xFFC57B over 4 bytes is stored as 7B C5 FF 00. The count must not
// exceed 4, the width of the value.
void poke(corvin& board, uint32_t address, uint32_t value, int bytes)
{
    if (uint8_t* p = memory_at(board, address, bytes))
        for (int i = 0; i < bytes; ++i)
            p[i] = uint8_t(value >> (8 * i));
}

uint32_t peek(corvin& board, uint32_t address, int bytes)
{
    uint32_t v = 0;
    if (const uint8_t* p = memory_at(board, address, bytes))
        for (int i = 0; i < bytes; ++i)
            v |= uint32_t(p[i]) << (8 * i);
    return v;
}

void put_rom(corvin& board, uint64_t offset, const std::vector<uint8_t>& bytes)
{
    ASSERT_LE(offset + bytes.size(), board.roms.maincpu.size());
    std::copy(bytes.begin(), bytes.end(), board.roms.maincpu.begin() + std::ptrdiff_t(offset));
}

std::vector<uint8_t> rom_bytes(const corvin& board, uint64_t offset, std::size_t count)
{
    const std::vector<uint8_t>& image = board.roms.maincpu;
    if (offset + count > image.size())
        return {};
    return std::vector<uint8_t>(image.begin() + std::ptrdiff_t(offset), image.begin() + std::ptrdiff_t(offset + count));
}

}  // namespace bk_test
