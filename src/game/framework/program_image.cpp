#include "game/framework/program_image.h"

#include "core/board/corvin.h"
#include "game/framework/byte_image.h"

namespace game {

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

void program_image_written(corvin&, uint64_t, uint64_t)
{
    // Native code is not built in this program yet (the main CPU always runs
    // on the interpreter), so no code exists that these bytes could have
    // made. When the recompiler joins the program, its code-dropping service
    // is called here with the range.
}

}  // namespace game
