#pragma once

// The opcode table: one handler per 16-bit opcode, built once and shared
// (it never changes, so instances share nothing mutable). Each instruction
// family decodes its own opcodes and returns null for encodings it does not
// own or that the 68000 does not define.

#include "core/m68k/state.h"

namespace m68k::detail {

const handler* opcode_table();

handler decode_move(uint16_t op);      // MOVE, MOVEA, MOVEQ
handler decode_alu(uint16_t op);       // ADD SUB AND OR EOR CMP and their A/I/Q/X/M forms, NEG NOT CLR TST EXT SWAP EXG
handler decode_muldiv(uint16_t op);    // MULU MULS DIVU DIVS
handler decode_bcd(uint16_t op);       // ABCD SBCD NBCD
handler decode_shift(uint16_t op);     // ASx LSx ROx ROXx
handler decode_bit(uint16_t op);       // BTST BCHG BCLR BSET
handler decode_branch(uint16_t op);    // Bcc BRA BSR DBcc Scc JMP JSR RTS LEA PEA
handler decode_system(uint16_t op);    // SR access, TRAP, TRAPV, CHK, RTE, RTR, STOP, RESET, NOP, LINK, UNLK, MOVE USP, TAS
handler decode_movem(uint16_t op);     // MOVEM, MOVEP

}  // namespace m68k::detail
