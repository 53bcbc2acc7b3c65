#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "core/v60_disasm/disasm_interface.h"

// The NEC V60 disassembler: one instruction as a line of text, and a result
// word with its length (bits 0-15) and how control leaves it (the flags of
// util::disasm_interface). The recompiler's code walker steps by the length
// and reads branch and call targets back out of the text, so the text's form
// is fixed: mnemonics left-justified in eight columns, upper-case hexadecimal
// without a prefix, PC-relative operands shown as their absolute address
// followed by "[PC]", "$%02X" for undefined opcodes and "!ERRAM<n>" for
// invalid addressing modes.
//
// The length always follows the CPU's own decoding: where the CPU reads an
// immediate with another size than the printed operand size (OUT.B/OUT.H
// ports, CVT.WS/CVT.SW, the CMPC.H family, CLRTLB) or XCH in format II, the
// length counts the bytes the CPU consumes.
class v60_disassembler : public util::disasm_interface {
public:
    ~v60_disassembler() override = default;

    uint32_t opcode_alignment() const override { return 1; }

    // Prints the instruction at pc onto stream and returns the result word.
    // Every byte is read through read at its absolute address.
    uint32_t disassemble(std::ostream& stream, uint32_t pc, const util::byte_reader& read) const override;

    // The same result word without building the text.
    static uint32_t measure(uint32_t pc, const util::byte_reader& read);
};

namespace v60dasm {

// The longest instruction: format VII-a with two nine-byte fields.
constexpr uint32_t k_max_instruction_length = 22;

struct buffer_instruction {
    uint32_t result = 0;    // the disassembler's result word
    uint32_t length = 0;    // result & k_length_mask
    bool complete = false;  // every byte the decoding needed lies in the buffer
};

// Decodes the instruction at pc in code, a buffer holding the V60 address
// space from base up. Bytes outside the buffer are never touched: they read
// as 0 and the result is marked incomplete. With text, the line is stored
// there too.
buffer_instruction instruction_at(std::span<const uint8_t> code, uint32_t base, uint32_t pc,
                                  std::string* text = nullptr);

// Disassembles [start, end) of code (laid out as for instruction_at) as a
// listing, one line per instruction: the address in six hexadecimal digits,
// the instruction's bytes and its text. An instruction that runs past the
// buffer ends the listing with a note.
void write_listing(std::ostream& out, std::span<const uint8_t> code, uint32_t base, uint32_t start, uint32_t end);

}  // namespace v60dasm
