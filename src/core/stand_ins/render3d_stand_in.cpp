#include "core/board/corvin.h"

// The board's calls into the 3D display lists. The 3D subsystem replaces
// this file (and the list-control members of corvin.h) with the real list
// walk, uploads and drawing; until then the control registers and the
// vertical-blank bank flip work, no upload runs and nothing is drawn.

namespace {

constexpr uint16_t list_bank_select = 0x40;  // word 0: the bank the next frame draws
constexpr uint16_t list_auto_flip = 0x04;    // word 0: flip banks every other frame
constexpr uint16_t list_status_bits = 0x30;  // read back set in word 0

}  // namespace

void corvin::make_3d_buffers()
{
    list_control = {};
    current_list = list_bank[0].data();
    texture_ram.assign(texture_ram_words, 0);
    polygon_ram.assign(polygon_ram_words, 0);
}

void corvin::list_vblank(bool run)
{
    if (!run)
        return;
    if ((list_control[0] & list_auto_flip) && (frame_count & 1))
        list_control[0] ^= list_bank_select;
}

uint32_t corvin::read_list_control(uint32_t index)
{
    return index == 0 ? uint32_t(list_control[0] | list_status_bits) : list_control[1];
}

void corvin::write_list_control(uint32_t index, uint32_t value, uint32_t mask)
{
    uint16_t& word = list_control[index & 1];
    word = uint16_t((value & mask) | (word & ~mask));
}

void corvin::draw_at_frame_end() {}
