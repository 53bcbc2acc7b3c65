// Data moves and conversions: MOV, MOVEA, MOVS, MOVZ, MOVT, RVBIT, RVBYT,
// MOV.D and XCH.
//
// All of them use the two-operand encoding (format I or II, format12.h).
// Most read operand 1 through the value decoder and only write operand 2;
// MOVEA takes operand 1's effective address instead; MOV.D and XCH take
// both operands by address. None changes a flag, except MOVT, which reports
// in OV whether the value survived the truncation as a signed number.

#include "core/v60/format12.h"
#include "core/v60/operand_access.h"

namespace {

enum size_code : uint8_t { byte = 0, half = 1, word = 2, dword = 3 };

using v60_format::length;

// The plain moves: operand 1's value of size S1, converted, written to
// operand 2 with size S2.
template <uint8_t S1, uint8_t S2, uint32_t (*Convert)(uint32_t)>
inline uint32_t move(v60& c)
{
    c.decode_first_operand(&v60::read_operand, S1);
    v60_operand::set_write_value<S2>(c, Convert(c.m_op1));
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
    v60_operand::set_write_value<S2>(c, v);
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

template <uint8_t S>
inline uint32_t exchange(v60& c)
{
    c.decode_operands(&v60::operand_address, S, &v60::operand_address, S);
    const uint32_t a = v60_operand::read<S>(c, c.m_op1, c.m_flag1);
    const uint32_t b = v60_operand::read<S>(c, c.m_op2, c.m_flag2);
    v60_operand::write<S>(c, c.m_op1, c.m_flag1, b);
    v60_operand::write<S>(c, c.m_op2, c.m_flag2, a);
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
    v60_operand::write_pair(*this, m_op2, m_flag2, v60_operand::read_pair(*this, m_op1, m_flag1));
    return length(*this);
}
