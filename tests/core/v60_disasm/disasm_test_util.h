#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/v60_disasm/v60_disasm.h"

namespace v60dasm_test {

// Result-word flags, spelled out here rather than taken from the library.
constexpr uint32_t k_ok = 0x10000000;
constexpr uint32_t k_cond = 0x20000000;
constexpr uint32_t k_call = 0x40000000;
constexpr uint32_t k_ret = 0x80000000;

// Bytes of one instruction placed at pc; reads anywhere else are recorded,
// so a test can tell when the disassembler looked outside what it was given.
struct placed_code {
    uint32_t pc = 0;
    std::vector<uint8_t> bytes;
    mutable bool read_outside = false;
    mutable uint32_t highest_offset = 0;

    uint8_t operator()(uint32_t address) const
    {
        uint32_t offset = address - pc;
        if (offset >= bytes.size()) {
            read_outside = true;
            return 0;
        }
        if (offset > highest_offset)
            highest_offset = offset;
        return bytes[offset];
    }
};

struct disassembly {
    std::string text;
    uint32_t result = 0;
    uint32_t length() const { return result & 0xFFFF; }
    uint32_t flags() const { return result & 0xFFFF0000; }
};

inline disassembly disassemble(const placed_code& code)
{
    v60_disassembler d;
    std::ostringstream out;
    disassembly r;
    r.result = d.disassemble(out, code.pc, code);
    r.text = out.str();
    return r;
}

inline disassembly disassemble(uint32_t pc, std::vector<uint8_t> bytes)
{
    placed_code code{pc, std::move(bytes)};
    return disassemble(code);
}

}  // namespace v60dasm_test
