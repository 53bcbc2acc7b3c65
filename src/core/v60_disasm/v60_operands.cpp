// The V60's general addressing field: a mode byte (and, for the indexed
// modes, a second byte) followed by displacements, addresses or an immediate.
// The instruction format supplies the m bit that splits the modes into two
// sets of eight by the mode byte's top three bits.

#include "core/v60_disasm/v60_operands.h"

#include <array>

#include "core/v60_disasm/text_line.h"
#include "core/v60_disasm/v60_opcodes.h"

namespace v60dasm {
namespace {

constexpr std::array<const char*, 32> k_register_names = {
    "R0",  "R1",  "R2",  "R3",  "R4",  "R5",  "R6",  "R7",  "R8",  "R9",  "R10",
    "R11", "R12", "R13", "R14", "R15", "R16", "R17", "R18", "R19", "R20", "R21",
    "R22", "R23", "R24", "R25", "R26", "R27", "R28", "AP",  "FP",  "SP",
};

// Selectors of the m = 0 mode byte's top three bits.
enum : uint32_t {
    k_m0_disp8 = 0,              // 0-2: Rn + displacement
    k_m0_register_indirect = 3,  // [Rn]
    k_m0_disp_indirect8 = 4,     // 4-6: [Rn + displacement]
    k_m0_group7 = 7,             // selected further by the low five bits
};

// Selectors of the low five bits when m = 0 and the top bits are 7.
enum : uint32_t {
    k_g7_quick_last = 15,           // 0-15: immediate quick
    k_g7_pc_disp8 = 16,             // 16-18: PC + displacement
    k_g7_direct = 19,               // 32-bit address
    k_g7_immediate = 20,            // immediate of the operand size
    k_g7_pc_disp_indirect8 = 24,    // 24-26: [PC + displacement]
    k_g7_direct_deferred = 27,      // [32-bit address]
    k_g7_pc_double_disp8 = 28,      // 28-30: [PC + inner] + outer
};

// Selectors of the m = 1 mode byte's top three bits.
enum : uint32_t {
    k_m1_double_disp8 = 0,  // 0-2: [Rn + inner] + outer
    k_m1_register = 3,
    k_m1_autoincrement = 4,
    k_m1_autodecrement = 5,
    k_m1_indexed = 6,  // a second byte names the base and selects the mode
    k_m1_invalid = 7,
};

// Selectors of the indexed modes' second byte: top three bits, and for 7
// the low five bits.
enum : uint32_t {
    k_ix_disp8 = 0,               // 0-2: Rb + displacement, indexed
    k_ix_register_indirect = 3,   // [Rb], indexed
    k_ix_disp_indirect8 = 4,      // 4-6: [Rb + displacement], indexed
    k_ix_pc_group = 7,
    k_ix_pc_disp8 = 16,           // 16-18
    k_ix_direct = 19,
    k_ix_pc_disp_indirect8 = 24,  // 24-26
    k_ix_direct_deferred = 27,
};

// Bytes of the displacement selected by the low two bits of a selector run
// (8, 16 or 32 bits).
constexpr uint32_t disp_bytes(uint32_t step) { return step == 0 ? 1 : step == 1 ? 2 : 4; }

class field_reader {
public:
    field_reader(const util::byte_reader& read, uint32_t x) : m_read(read), m_x(x) {}

    uint32_t u8(uint32_t k) const { return m_read(m_x + k); }
    uint32_t u16(uint32_t k) const { return u8(k) | u8(k + 1) << 8; }
    uint32_t u32(uint32_t k) const { return u16(k) | u16(k + 2) << 16; }

    // A signed little-endian displacement of 1, 2 or 4 bytes at offset k.
    int32_t disp(uint32_t k, uint32_t bytes) const
    {
        switch (bytes) {
        case 1: return int8_t(u8(k));
        case 2: return int16_t(u16(k));
        default: return int32_t(u32(k));
        }
    }

private:
    const util::byte_reader& m_read;
    uint32_t m_x;
};

const char* sign_of(int32_t v) { return v < 0 ? "-" : ""; }
uint32_t magnitude_of(int32_t v) { return v < 0 ? 0u - uint32_t(v) : uint32_t(v); }

uint32_t error(text_line* text, const char* marker)
{
    if (text)
        text->put(marker);
    return 1;
}

// Immediate length by the size the CPU decodes with.
uint32_t immediate_length(uint8_t size)
{
    switch (size) {
    case k_size_byte: return 2;
    case k_size_half: return 3;
    case k_size_word: return 5;
    default: return 0;  // no immediate of this size
    }
}

uint32_t decode_group7(const field_reader& f, uint32_t pc, uint32_t low, const char* at, uint8_t desc, uint8_t size,
                       text_line* text)
{
    if (low <= k_g7_quick_last) {
        if (text)
            text->fmt("#%X", low);
        return 1;
    }
    if (low >= k_g7_pc_disp8 && low <= k_g7_pc_disp8 + 2) {
        uint32_t n = disp_bytes(low - k_g7_pc_disp8);
        if (text)
            text->fmt("%X%s[PC]", pc + uint32_t(f.disp(1, n)), at);
        return 1 + n;
    }
    if (low == k_g7_direct) {
        if (text)
            text->fmt("%s%X", at, f.u32(1));
        return 5;
    }
    if (low == k_g7_immediate) {
        uint32_t length = immediate_length(size);
        if (length == 0)
            return error(text, "!ERRAM6");
        if (text) {
            // The value shows at the printed operand size.
            switch (desc & k_size_mask) {
            case k_size_byte: text->fmt("#%X", f.u8(1)); break;
            case k_size_half: text->fmt("#%X", f.u16(1)); break;
            case k_size_word: text->fmt("#%X", f.u32(1)); break;
            default: text->put("!ERRAM6"); break;
            }
        }
        return length;
    }
    if (low >= k_g7_pc_disp_indirect8 && low <= k_g7_pc_disp_indirect8 + 2) {
        uint32_t n = disp_bytes(low - k_g7_pc_disp_indirect8);
        if (text)
            text->fmt("%s[%X[PC]]", at, pc + uint32_t(f.disp(1, n)));
        return 1 + n;
    }
    if (low == k_g7_direct_deferred) {
        if (text)
            text->fmt("%s[%X]", at, f.u32(1));
        return 5;
    }
    if (low >= k_g7_pc_double_disp8 && low <= k_g7_pc_double_disp8 + 2) {
        uint32_t n = disp_bytes(low - k_g7_pc_double_disp8);
        if (text) {
            int32_t inner = f.disp(1, n);
            int32_t outer = f.disp(1 + n, n);
            text->fmt("%s%X%s[%X[PC]]", sign_of(outer), magnitude_of(outer), at, pc + uint32_t(inner));
        }
        return 1 + 2 * n;
    }
    return error(text, "!ERRAM5");  // 21-23, 31
}

uint32_t decode_indexed(const field_reader& f, uint32_t pc, const char* index, bool address, text_line* text)
{
    uint32_t x = f.u8(1);
    uint32_t top = x >> 5;
    const char* base = k_register_names[x & 0x1F];

    if (top <= 2) {
        uint32_t n = disp_bytes(top - k_ix_disp8);
        if (text) {
            int32_t d = f.disp(2, n);
            if (address)
                text->fmt("%s@%s%X[%s]", index, sign_of(d), magnitude_of(d), base);
            else
                text->fmt("%s%X[%s](%s)", sign_of(d), magnitude_of(d), base, index);
        }
        return 2 + n;
    }
    if (top == k_ix_register_indirect) {
        if (text) {
            if (address)
                text->fmt("%s@[%s]", index, base);
            else
                text->fmt("[%s](%s)", base, index);
        }
        return 2;
    }
    if (top != k_ix_pc_group) {
        uint32_t n = disp_bytes(top - k_ix_disp_indirect8);
        if (text) {
            int32_t d = f.disp(2, n);
            if (address)
                text->fmt("%s@[%s%X[%s]]", index, sign_of(d), magnitude_of(d), base);
            else
                text->fmt("[%s%X[%s]](%s)", sign_of(d), magnitude_of(d), base, index);
        }
        return 2 + n;
    }

    uint32_t low = x & 0x1F;
    if (low >= k_ix_pc_disp8 && low <= k_ix_pc_disp8 + 2) {
        uint32_t n = disp_bytes(low - k_ix_pc_disp8);
        if (text) {
            uint32_t target = pc + uint32_t(f.disp(2, n));
            if (address)
                text->fmt("%s@%X[PC]", index, target);
            else
                text->fmt("%X[PC](%s)", target, index);
        }
        return 2 + n;
    }
    if (low == k_ix_direct) {
        if (text) {
            if (address)
                text->fmt("%s@%X", index, f.u32(2));
            else
                text->fmt("%X(%s)", f.u32(2), index);
        }
        return 6;
    }
    if (low >= k_ix_pc_disp_indirect8 && low <= k_ix_pc_disp_indirect8 + 2) {
        uint32_t n = disp_bytes(low - k_ix_pc_disp_indirect8);
        if (text) {
            uint32_t target = pc + uint32_t(f.disp(2, n));
            if (address)
                text->fmt("%s@[%X[PC]]", index, target);
            else
                text->fmt("[%X[PC]](%s)", target, index);
        }
        return 2 + n;
    }
    if (low == k_ix_direct_deferred) {
        if (text) {
            if (address)
                text->fmt("%s@[%X]", index, f.u32(2));
            else
                text->fmt("[%X](%s)", f.u32(2), index);
        }
        return 6;
    }
    return error(text, "!ERRAM3");
}

}  // namespace

const char* register_name(uint32_t field) { return k_register_names[field & 0x1F]; }

uint32_t decode_operand(const util::byte_reader& read, uint32_t pc, uint32_t x, bool m, uint8_t desc, uint8_t size,
                        text_line* text)
{
    const field_reader f(read, x);
    const uint32_t mode = f.u8(0);
    const uint32_t top = mode >> 5;
    const char* reg = k_register_names[mode & 0x1F];
    const bool address = (desc & k_address_flag) != 0;
    const char* at = address ? "@" : "";

    if (!m) {
        if (top <= 2) {
            uint32_t n = disp_bytes(top - k_m0_disp8);
            if (text) {
                int32_t d = f.disp(1, n);
                text->fmt("%s%X%s[%s]", sign_of(d), magnitude_of(d), at, reg);
            }
            return 1 + n;
        }
        if (top == k_m0_register_indirect) {
            if (text)
                text->fmt("%s[%s]", at, reg);
            return 1;
        }
        if (top != k_m0_group7) {
            uint32_t n = disp_bytes(top - k_m0_disp_indirect8);
            if (text) {
                int32_t d = f.disp(1, n);
                text->fmt("%s[%s%X[%s]]", at, sign_of(d), magnitude_of(d), reg);
            }
            return 1 + n;
        }
        return decode_group7(f, pc, mode & 0x1F, at, desc, size, text);
    }

    switch (top) {
    case k_m1_register:
        if (text)
            text->put(reg);
        return 1;
    case k_m1_autoincrement:
        if (text)
            text->fmt("%s[%s+]", at, reg);
        return 1;
    case k_m1_autodecrement:
        if (text)
            text->fmt("%s[-%s]", at, reg);
        return 1;
    case k_m1_indexed: return decode_indexed(f, pc, reg, address, text);
    case k_m1_invalid: return error(text, "!ERRAM1");
    default: {
        uint32_t n = disp_bytes(top - k_m1_double_disp8);
        if (text) {
            int32_t inner = f.disp(1, n);
            int32_t outer = f.disp(1 + n, n);
            text->fmt("%s%X%s[%s%X[%s]]", sign_of(outer), magnitude_of(outer), at, sign_of(inner),
                      magnitude_of(inner), reg);
        }
        return 1 + 2 * n;
    }
    }
}

}  // namespace v60dasm
