#include "game/framework/program_image.h"

#include "core/board/corvin.h"
#include "core/recompiler/game_api.h"
#include "game/framework/byte_image.h"

#include <algorithm>

namespace game {

std::size_t loaded_program_size(const corvin& board)
{
    const std::size_t held = board.roms.maincpu.size();
    const std::size_t loaded = board.roms.maincpu_size;
    return loaded != 0 && loaded < held ? loaded : held;
}

bool write_program_bytes(corvin& board, uint64_t offset, std::span<const uint8_t> bytes)
{
    std::vector<uint8_t>& image = board.roms.maincpu;
    if (!image_holds(image, offset, bytes.size()))
        return false;
    uint64_t first = bytes.size(), last = 0;
    for (uint64_t i = 0; i < bytes.size(); ++i) {
        if (image[offset + i] == bytes[i])
            continue;
        image[offset + i] = bytes[i];
        if (first == bytes.size())
            first = i;
        last = i;
    }
    if (first < bytes.size())
        program_image_written(board, offset + first, offset + last + 1);
    return true;
}

void program_image_written(corvin&, uint64_t start, uint64_t end)
{
    // The program image is the V60's address space from 0, so its offsets
    // are the addresses native code was built from. Without a recompiler in
    // the program the table's slot is empty and nothing was built.
    const auto written = rec::game_api_table().code_written;
    if (!written || start >= end || start > 0xFFFFFFFFu)
        return;
    written(uint32_t(start), uint32_t(std::min<uint64_t>(end, 0xFFFFFFFFu)));
}

}  // namespace game
