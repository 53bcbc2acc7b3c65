// Data moves and conversions: MOV, MOVEA, MOVS, MOVZ, MOVT, RVBIT, RVBYT,
// MOV.D and XCH.
//
// All of them use the two-operand encoding (format I or II, format12.h).
// Most read operand 1 through the value decoder and only write operand 2;
// MOVEA takes operand 1's effective address instead; MOV.D and XCH take
// both operands by address. None changes a flag, except MOVT, which reports
// in OV whether the value survived the truncation as a signed number.

#include "core/v60/format12.h"

namespace {

enum size_code : uint8_t { byte = 0, half = 1, word = 2, dword = 3 };

constexpr uint32_t format12_length = 2;  // opcode and format byte
constexpr uint32_t reg_mask = 0x1F;

inline uint32_t length(const v60& c)
{
    return format12_length + c.m_length1 + c.m_length2;
}

// The plain moves: operand 1's value of size S1, converted, written to
// operand 2 with size S2.
template <uint8_t S1, uint8_t S2, uint32_t (*Convert)(uint32_t)>
inline uint32_t move(v60& c)
{
    c.decode_first_operand(&v60::read_operand, S1);
    const uint32_t v = Convert(c.m_op1);
    if constexpr (S2 == byte)
        c.m_writebyte = uint8_t(v);
    else if constexpr (S2 == half)
        c.m_writehalf = uint16_t(v);
    else
        c.m_writeword = v;
    c.write_second_operand(S2);
    return length(c);
}

inline uint32_t same(uint32_t v) { return v; }
inline uint32_t sext8(uint32_t v) { return uint32_t(int32_t(int8_t(v))); }
inline uint32_t sext16(uint32_t v) { return uint32_t(int32_t(int16_t(v))); }
inline uint32_t zext8(uint32_t v) { return v & 0xFF; }
inline uint32_t zext16(uint32_t v) { return v & 0xFFFF; }

inline uint32_t reverse_bits8(uint32_t v)
{
    uint32_t r = 0;
    for (int i = 0; i < 8; ++i)
        r |= ((v >> i) & 1) << (7 - i);
    return r;
}

inline uint32_t reverse_bytes32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// MOVT: the value fits the smaller size as a signed number exactly when it
// equals the truncation sign-extended back.
template <uint8_t S1, uint8_t S2>
inline uint32_t move_truncate(v60& c)
{
    c.decode_first_operand(&v60::read_operand, S1);
    const uint32_t v = c.m_op1;
    const uint32_t back = S2 == byte ? sext8(v) : sext16(v);
    const uint32_t in_mask = S1 == half ? 0xFFFF : 0xFFFFFFFF;
    c.m_ov = (back & in_mask) != v;
    if constexpr (S2 == byte)
        c.m_writebyte = uint8_t(v);
    else
        c.m_writehalf = uint16_t(v);
    c.write_second_operand(S2);
    return length(c);
}

template <uint8_t S>
inline uint32_t move_address(v60& c)
{
    // The size code sets only the index scale, the autoincrement step and
    // the immediate's width; a register operand delivers its number.
    c.decode_first_operand(&v60::operand_address, S);
    c.m_writeword = c.m_op1;
    c.write_second_operand(word);
    return length(c);
}

// An address-decoded operand of size S: the low part of a register, or
// memory.
template <uint8_t S>
inline uint32_t read_place(v60& c, uint32_t op, uint8_t is_reg)
{
    if (is_reg) {
        const uint32_t r = c.m_regs[op & reg_mask];
        return S == byte ? (r & 0xFF) : S == half ? (r & 0xFFFF) : r;
    }
    return S == byte ? c.read8(op) : S == half ? c.read16(op) : c.read32(op);
}

template <uint8_t S>
inline void write_place(v60& c, uint32_t op, uint8_t is_reg, uint32_t v)
{
    if (is_reg) {
        uint32_t& r = c.m_regs[op & reg_mask];
        if constexpr (S == byte)
            r = (r & 0xFFFFFF00) | (v & 0xFF);
        else if constexpr (S == half)
            r = (r & 0xFFFF0000) | (v & 0xFFFF);
        else
            r = v;
        return;
    }
    if constexpr (S == byte)
        c.write8(op, v);
    else if constexpr (S == half)
        c.write16(op, v);
    else
        c.write32(op, v);
}

template <uint8_t S>
inline uint32_t exchange(v60& c)
{
    c.decode_operands(&v60::operand_address, S, &v60::operand_address, S);
    const uint32_t a = read_place<S>(c, c.m_op1, c.m_flag1);
    const uint32_t b = read_place<S>(c, c.m_op2, c.m_flag2);
    write_place<S>(c, c.m_op1, c.m_flag1, b);
    write_place<S>(c, c.m_op2, c.m_flag2, a);
    return length(c);
}

}  // namespace

uint32_t v60::op_mov_b() { return move<byte, byte, same>(*this); }
uint32_t v60::op_mov_h() { return move<half, half, same>(*this); }
uint32_t v60::op_mov_w() { return move<word, word, same>(*this); }

uint32_t v60::op_movea_b() { return move_address<byte>(*this); }
uint32_t v60::op_movea_h() { return move_address<half>(*this); }
uint32_t v60::op_movea_w() { return move_address<word>(*this); }

uint32_t v60::op_movs_bh() { return move<byte, half, sext8>(*this); }
uint32_t v60::op_movs_bw() { return move<byte, word, sext8>(*this); }
uint32_t v60::op_movs_hw() { return move<half, word, sext16>(*this); }
uint32_t v60::op_movz_bh() { return move<byte, half, zext8>(*this); }
uint32_t v60::op_movz_bw() { return move<byte, word, zext8>(*this); }
uint32_t v60::op_movz_hw() { return move<half, word, zext16>(*this); }

uint32_t v60::op_movt_hb() { return move_truncate<half, byte>(*this); }
uint32_t v60::op_movt_wb() { return move_truncate<word, byte>(*this); }
uint32_t v60::op_movt_wh() { return move_truncate<word, half>(*this); }

uint32_t v60::op_rvbit() { return move<byte, byte, reverse_bits8>(*this); }
uint32_t v60::op_rvbyt() { return move<word, word, reverse_bytes32>(*this); }

uint32_t v60::op_xch_b() { return exchange<byte>(*this); }
uint32_t v60::op_xch_h() { return exchange<half>(*this); }
uint32_t v60::op_xch_w() { return exchange<word>(*this); }

// MOV.D: 64 bits, low word first. A register pair is register n and the one
// after it in the register file; after R31 comes PC, so a pair named R31
// reads the instruction's own address as its high word, and writing one
// puts the high word in PC, to which the run loop then adds this
// instruction's length. The encoding is kept working that way rather than
// refused, as the register file lays it out.
uint32_t v60::op_mov_d()
{
    decode_operands(&v60::operand_address, dword, &v60::operand_address, dword);
    uint32_t lo, hi;
    if (m_flag1) {
        const uint32_t n = m_op1 & reg_mask;
        lo = m_regs[n];
        hi = m_regs[n + 1];
    } else {
        lo = read32(m_op1);
        hi = read32(m_op1 + 4);
    }
    if (m_flag2) {
        const uint32_t n = m_op2 & reg_mask;
        m_regs[n] = lo;
        m_regs[n + 1] = hi;
    } else {
        write32(m_op2, lo);
        write32(m_op2 + 4, hi);
    }
    return length(*this);
}
