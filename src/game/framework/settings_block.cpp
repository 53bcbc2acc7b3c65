#include "game/framework/settings_block.h"

namespace game {

namespace {

uint32_t shift8(uint32_t r)
{
    for (int k = 0; k < 8; ++k)
        r = (r << 1) ^ ((r & 0x80000000u) ? 0x10210000u : 0u);
    return r;
}

}  // namespace

uint16_t settings_block_checksum(uint32_t initial, const uint8_t* bytes, std::size_t count)
{
    uint32_t r = initial;
    for (std::size_t i = 0; i < count; ++i)
        r = shift8((r & ~0xFFu) | bytes[i]);
    return uint16_t(shift8(r) >> 16);
}

}  // namespace game
