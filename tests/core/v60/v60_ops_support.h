#pragma once

// Helpers shared by the instruction-family tests: the four condition flags
// as one value, a CPU with one instruction loaded at a fixed address, and
// the flag bytes a PSW load leaves behind.

#include "v60_encoder.h"
#include "v60_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace v60_ops {

// The flags as truth values; the CPU's bytes count as set when nonzero.
struct flags {
    bool cy = false, ov = false, s = false, z = false;
    bool operator==(const flags&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const flags& f)
{
    return o << (f.cy ? "CY " : "cy ") << (f.ov ? "OV " : "ov ") << (f.s ? "S " : "s ") << (f.z ? "Z" : "z");
}

inline flags flags_of(const v60& c)
{
    return {c.m_cy != 0, c.m_ov != 0, c.m_s != 0, c.m_z != 0};
}

// Flags written the way the PSW lays them out: "C", "V", "S", "Z" letters,
// e.g. "CZ". Tables read better with them.
inline flags parse_flags(const std::string& letters)
{
    flags f;
    for (char ch : letters) {
        switch (ch) {
        case 'C': f.cy = true; break;
        case 'V': f.ov = true; break;
        case 'S': f.s = true; break;
        case 'Z': f.z = true; break;
        default: ADD_FAILURE() << "flag letter " << ch; break;
        }
    }
    return f;
}

// The bytes a loaded PSW leaves in a set flag (its PSW bit: CY 8, OV 4,
// S 2, Z 1), so that a handler that tests "== 1" instead of "!= 0" fails.
inline void load_flags(v60& c, const flags& f)
{
    c.m_cy = f.cy ? 8 : 0;
    c.m_ov = f.ov ? 4 : 0;
    c.m_s = f.s ? 2 : 0;
    c.m_z = f.z ? 1 : 0;
}

// Every flag byte holds 0 or 1.
inline bool flags_normalized(const v60& c)
{
    return c.m_cy <= 1 && c.m_ov <= 1 && c.m_s <= 1 && c.m_z <= 1;
}

// An operand size as the references see it: the mnemonic suffix and the
// width, with the value range worked out on wide integers.
struct size_info {
    const char* suffix;
    int bits;
    uint32_t mask() const { return bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }
    int64_t sx(uint32_t v) const
    {
        v &= mask();
        return (v >> (bits - 1)) & 1 ? int64_t(v) - (int64_t(1) << bits) : int64_t(v);
    }
    bool fits_signed(int64_t v) const { return v >= -(int64_t(1) << (bits - 1)) && v < (int64_t(1) << (bits - 1)); }
    bool negative(uint32_t r) const { return (r >> (bits - 1)) & 1; }
};

inline constexpr size_info sizes[] = {{".B", 8}, {".H", 16}, {".W", 32}};

constexpr uint32_t code_at = 0x1000;

// A CPU with one instruction at code_at. `run` executes it once from there
// and returns the distance PC moved.
struct one_insn : v60_test::machine {
    std::vector<uint8_t> code;

    explicit one_insn(std::vector<uint8_t> insn, size_t memory_bytes = full_memory)
        : machine(memory_bytes), code(std::move(insn))
    {
        load(code_at, code);
        cpu.SP() = 0x8000;
    }
    one_insn(std::string_view mnemonic, const std::vector<v60enc::operand>& ops,
             v60enc::form f = v60enc::form::automatic)
        : one_insn(v60enc::encode(mnemonic, ops, f))
    {
    }

    uint32_t run()
    {
        cpu.PC() = code_at;
        cpu.step();
        return cpu.PC() - code_at;
    }
};

}  // namespace v60_ops
