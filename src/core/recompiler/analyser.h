#pragma once

// The code analyser: finds the V60 program's instructions and cuts them into
// functions for the native build and for RAM code compiled on first reach.
// It does not decode the instruction set itself: it disassembles each
// address (v60_disasm), takes the length from the result word, classifies
// the instruction by its first byte (control_flow.h), and reads branch,
// jump and call targets back out of the disassembly text, whose form is
// therefore part of this file's contract.
//
// The memory image is read at addresses masked to 24 bits, and only inside
// the image: an instruction that would read past its end is not decoded,
// which ends the walk there (the code is left to the interpreter).

#include "core/recompiler/code_map.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace rec {

// Bounds of an analysis, so that no program (a code map entry into a run of
// zero bytes, say, which decodes as one endless straight line) can make a
// build without end: a function keeps at most max_function_instructions
// instructions (one straight walk decodes no more either), and one
// exploration decodes at most max_analysed_instructions. Code past a bound
// has no native code: it is interpreted when reached.
inline constexpr std::size_t max_function_instructions = 16384;
inline constexpr std::size_t max_analysed_instructions = std::size_t(1) << 20;

enum class instruction_kind : uint8_t { normal, branch, jump, call, ret, bad };
const char* kind_name(instruction_kind kind);

struct instruction_info {
    uint32_t address = 0;
    uint32_t length = 0;
    uint8_t first_byte = 0;
    instruction_kind kind = instruction_kind::normal;
    std::string text;
    std::vector<uint32_t> targets;       // static targets, 24-bit
    std::vector<uint32_t> edge_targets;  // the code map's, for branches and jumps
    bool indirect = false;               // a jump or call whose target is computed
};

struct function_body {
    uint32_t start = 0;
    std::vector<uint32_t> instructions;  // the start, then the rest ascending
};

struct analysis {
    std::map<uint32_t, instruction_info> instructions;
    std::vector<function_body> functions;  // ascending by start
    std::map<uint32_t, std::set<uint32_t>> edges;  // cleaned
    std::vector<address_range> ram;
    std::set<uint32_t> splits;
};

// With `executable` empty, decoding stays in the areas that hold ROM
// (0x000000-0x0FFFFF, 0x200000-0x3FFFFF, 0xF80000-0xFFFFFF); otherwise in
// the given ranges.
analysis analyse(const std::vector<uint8_t>& image, const hints& h, bool keep_text,
                 const std::vector<address_range>& executable);

// Appends the target of a branch-shaped text ("mnemonic  HEX" or
// "mnemonic  HEX[PC]"), masked to 24 bits; false when the text has another
// shape.
bool parse_branch_target(std::vector<uint32_t>& targets, const std::string& text);

class analyser {
public:
    analyser(const std::vector<uint8_t>& image, bool keep_text, std::vector<address_range> executable);

    // Disassembles and classifies one instruction. `decoded` is false when
    // its bytes do not all lie in the image.
    instruction_info decode(uint32_t address, bool& decoded) const;
    void explore(const std::set<uint32_t>& seeds);

    std::set<uint32_t> entries;
    std::set<uint32_t> splits;
    std::map<uint32_t, std::set<uint32_t>> edges;
    std::map<uint32_t, instruction_info> instructions;
    // The instructions one exploration decodes at most (tests lower it),
    // and whether an exploration stopped there.
    std::size_t decode_limit = max_analysed_instructions;
    bool capped = false;

private:
    bool executable(uint32_t address) const;

    const std::vector<uint8_t>& m_image;
    bool m_keep_text;
    std::vector<address_range> m_executable;
};

}  // namespace rec
