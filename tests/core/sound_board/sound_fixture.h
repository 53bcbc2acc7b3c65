#pragma once

// Shared pieces of the sound board tests: boards made from the assembled
// test program and its sample ROMs, and helpers to step them by slices.

#include "core/sound_board/cvaudio.h"
#include "m68k_program.h"
#include "sound_images.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace sound_test {

// The three images a sound board keeps references to, and boards made from
// them (reset, as the main board leaves them).
struct images {
    std::vector<uint8_t> program = m68k_program("sound_test");
    std::vector<uint8_t> samples1 = sample_rom(16);
    std::vector<uint8_t> samples2 = sample_rom(40);

    std::unique_ptr<cvaudio> make()
    {
        auto b = std::make_unique<cvaudio>(program, samples1, samples2);
        b->reset();
        return b;
    }
};

inline std::vector<int16_t> run_slices(cvaudio& b, int slices)
{
    std::vector<int16_t> out;
    for (int i = 0; i < slices; ++i)
        b.run(slice_us, out);
    return out;
}

inline uint16_t ram_word(const cvaudio& b, uint32_t address)
{
    const auto ram = b.ram();
    const uint32_t i = address - cvaudio::ram_base;
    return uint16_t(ram[i] << 8 | ram[i + 1]);
}

// Hands `command` to the board and runs slices until its reply comes back
// (at most `limit` slices); returns the reply or -1.
inline int command_and_reply(cvaudio& b, uint8_t command, int limit = 100)
{
    b.commands.push_back(command);
    std::vector<int16_t> out;
    for (int i = 0; i < limit; ++i) {
        b.run(slice_us, out);
        if (!b.replies.empty()) {
            const int reply = b.replies.front();
            b.replies.pop_front();
            return reply;
        }
    }
    return -1;
}

}  // namespace sound_test
