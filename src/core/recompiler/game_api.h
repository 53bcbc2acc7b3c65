#pragma once

// The recompiler's services for game modules, as a table of function
// pointers that the recompiler fills when it is linked into the program
// (at static initialisation). A game module calls through it and takes an
// empty `add_hook` slot as the sign that no recompiler is present.

#include <cstdint>

class v60;

namespace rec {

struct game_api {
    // Removes every hook of the address, then adds the handler when it is
    // not null. A hook that returns true has carried out the code there.
    void (*add_hook)(uint32_t address, bool (*handler)(v60* cpu)) = nullptr;
    // Sets PC to `pc` and runs the code at `address` (native code, RAM code
    // or the interpreter, without the hooks) until it returns.
    void (*dispatch_from_game)(uint32_t address, uint32_t pc) = nullptr;
    // Charges 8 cycles an instruction; lets the host run when the budget is
    // spent or an interrupt is pending.
    void (*charge_cycles)(int instructions) = nullptr;
    // The game wrote the program image in [start, end): the native code made
    // from those bytes is dropped, so it never runs stale.
    void (*code_written)(uint32_t start, uint32_t end) = nullptr;
};

// The one table of the process.
game_api& game_api_table();

}  // namespace rec
