#pragma once

// Which V60 opcodes enter code that comes back, and which come back: one rule
// for the dispatcher's call depth (runtime.cpp) and the analyser's kinds
// (analyser.cpp), so the two never disagree about where a callee ends.
//
// Calls: bsr, call, brk, brkv, jsr and trap. brk counts as a call like the
// others that enter a handler ending in a return: the handler's retis must
// close it, not the code that ran the brk. (The interpreter here treats brk
// as a no-op that never transfers control; counting it costs nothing then.)
// Returns: rsr, ret, retiu and retis.

#include <cstdint>

namespace rec {

constexpr bool is_call_opcode(uint8_t opcode)
{
    switch (opcode) {
    case 0x48:  // bsr
    case 0x49:  // call
    case 0xC8:  // brk
    case 0xC9:  // brkv
    case 0xE8:
    case 0xE9:  // jsr
    case 0xF8:
    case 0xF9:  // trap
        return true;
    default:
        return false;
    }
}

constexpr bool is_return_opcode(uint8_t opcode)
{
    switch (opcode) {
    case 0xCA:  // rsr
    case 0xE2:
    case 0xE3:  // ret
    case 0xEA:
    case 0xEB:  // retiu
    case 0xFA:
    case 0xFB:  // retis
        return true;
    default:
        return false;
    }
}

}  // namespace rec
