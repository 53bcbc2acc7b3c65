#include "core/board/gxu_stand_in.h"

// The geometry processor's ports as the memory map reaches them. Until the
// geometry processor lands its windows read as open bus and ignore writes;
// the board's routing (low level over 0xD00000-0xDDFFFF, or the three
// high-level windows) is already the real one.

bool corvin::create_gxu_lle(std::vector<uint8_t>& program)
{
    if (program.size() < gxu_program_min_size)
        return false;
    gxu_low_level = std::make_unique<gxu_lle>(program);
    return true;
}

void corvin::reset_gxu() {}

uint32_t corvin::gxu_lle_read(uint32_t) { return open_bus; }

void corvin::gxu_lle_write(uint32_t, uint32_t, uint32_t) {}

uint32_t corvin::gxu_read_address() { return open_bus; }

void corvin::gxu_write_address(uint32_t, uint32_t) {}

uint32_t corvin::gxu_read_ram(int) { return open_bus; }

void corvin::gxu_write_ram(int, uint32_t, uint32_t) {}

uint32_t corvin::gxu_read_fifo(int) { return open_bus; }

void corvin::gxu_write_fifo(int, uint32_t, uint32_t) {}

void corvin::reset_gxu_hle_state() {}
