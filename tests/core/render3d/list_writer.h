#pragma once

// Writes display-list words into a board's list bank, wrapping at the end of
// the bank as the hardware's list reads do.

#include "core/board/corvin.h"

#include <bit>
#include <cstdint>

namespace render3d_test {

struct list_writer {
    corvin& board;
    int bank = 0;
    uint32_t at = 0;  // word index of the next word

    list_writer& word(uint16_t w)
    {
        board.list_banks[bank][at & 0x7FFF] = w;
        ++at;
        return *this;
    }
    list_writer& u32(uint32_t v) { return word(uint16_t(v)).word(uint16_t(v >> 16)); }
    list_writer& f32(float v) { return u32(std::bit_cast<uint32_t>(v)); }
};

}  // namespace render3d_test
