#pragma once

// Which game object a display-list write belongs to: the game's video
// profile names the writing routines (program counter, and optionally the
// caller's return address on the stack) and where each keeps the object's
// record (a register plus an offset, possibly read through memory). Pure;
// the board's part (hooks, tables per bank) lives in board_tagging.cpp.

#include "core/game_api/records.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace smoothing {

struct writer_tag {
    uint32_t tag = 0;
    uint8_t flag = 0;
};

// The writer's CPU state at the write. `peek32` must read memory without
// side effects: a tag read through memory must never touch I/O.
struct writer_state {
    uint32_t pc = 0;
    uint32_t stack_word = 0;  // the 32-bit word at the stack pointer
    const uint32_t* registers = nullptr;  // the 32 general registers
    std::function<uint32_t(uint32_t)> peek32;
};

// The first writer entry that names this write, or nullopt. A tag outside
// [range.first, range.end) becomes 1.
std::optional<writer_tag> find_writer_tag(const std::vector<game::object_tag_rule>& writers,
                                          const game::address_range& range, const writer_state& s);

}  // namespace smoothing
