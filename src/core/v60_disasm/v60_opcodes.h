#pragma once

#include <cstdint>

// The V60 instruction set as the disassembler prints it: for every opcode the
// mnemonic, the instruction format, the descriptors of its operands and the
// flags it adds to the result word.
namespace v60dasm {

// Operand descriptor: a size code, plus a flag for operands that denote an
// address rather than a value (bit strings, bit fields). The size decides
// how long an immediate is; the address flag only changes the text ("@").
enum : uint8_t {
    k_size_byte = 0,
    k_size_half = 1,
    k_size_word = 2,
    k_size_double = 3,
    k_size_mask = 0x03,
    k_address_flag = 0x80,
};

enum class format : uint8_t {
    undefined,     // "$%02X" with the main opcode, one byte
    plain,         // the mnemonic alone, one byte
    short_branch,  // opcode, disp8
    long_branch,   // opcode, disp16
    loop,          // dbcc and tb: opcode, sub-operation/register byte, disp16
    f1,            // format I only: one general field and a register from the format byte
    f1f2,          // format byte bit 7 selects format II (two fields) over format I
    f2,            // format II only: sub-operation byte, two general fields
    f3,            // one general field right after the opcode; opcode bit 0 is its m bit
    f7a,           // field, length byte, field, length byte
    f7b,           // field, length byte, field
    f7c,           // field, field, length byte
    group_5x,      // 0x58-0x5F: 32-entry table by the second byte & 0x1F
    group_loop,    // 0xC6, 0xC7: 8-entry table by the second byte >> 5
};

struct opcode_entry {
    const char* mnemonic = nullptr;
    format fmt = format::undefined;
    // Operand descriptors as printed (size code | k_address_flag).
    uint8_t desc1 = 0;
    uint8_t desc2 = 0;
    // Size codes with which the CPU decodes the operands. They differ from
    // the printed ones for a few instructions, where the CPU reads a wider
    // or narrower immediate than the printed operand size suggests; the
    // length must follow the CPU, since the code walker steps by it.
    uint8_t size1 = 0;
    uint8_t size2 = 0;
    uint32_t flags = 0;  // disasm_interface::k_conditional / k_call / k_return
};

// The entry for an opcode byte and the byte after it (which selects the
// sub-table entry for 0x58-0x5F, 0xC6 and 0xC7 and is ignored otherwise).
// Never a group entry.
const opcode_entry& lookup(uint8_t opcode, uint8_t second);

// The main table entry of an opcode (group entries included).
const opcode_entry& main_entry(uint8_t opcode);

}  // namespace v60dasm
