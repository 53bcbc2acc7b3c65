// Character-string instructions of groups 58 (bytes) and 5A (halfwords):
// compare, move up and down, search and skip.
//
// Two layouts follow the sub-operation byte S (bits 4-0 the entry, bit 6 the
// first field's m bit, bit 5 the second's):
//   VII-a  field 1, length 1, field 2, length 2     4 + both field lengths
//   VII-b  field 1, length 1, field 2               3 + both field lengths
// A length byte with bit 7 set names a register whose whole value is the
// length; otherwise it is the length itself (0-127). Lengths count elements.
//
// R26 holds the fill or stop element (its low byte or half); R27 and R28
// receive the end state. The string operands come from the address decoder
// and are used as addresses, registers included (a register operand's number
// becomes the address: the hardware does not check).

#include "core/v60/format7.h"

#include <algorithm>

namespace {

constexpr int R26 = 26;
constexpr int R27 = 27;
constexpr int R28 = 28;

constexpr uint8_t size_byte = 0;
constexpr uint8_t size_half = 1;

using v60_format7::first_m;
using v60_format7::length_operand;
using v60_format7::second_m;

// One element type: its size in bytes, its decoder size code and access.
struct bytes {
    static constexpr uint32_t size = 1;
    static constexpr uint8_t code = size_byte;
    static constexpr uint32_t mask = 0xFF;
    static uint32_t read(v60& c, uint32_t a) { return c.read8(a); }
    static void write(v60& c, uint32_t a, uint32_t v) { c.write8(a, v); }
};

struct halves {
    static constexpr uint32_t size = 2;
    static constexpr uint8_t code = size_half;
    static constexpr uint32_t mask = 0xFFFF;
    static uint32_t read(v60& c, uint32_t a) { return c.read16(a); }
    static void write(v60& c, uint32_t a, uint32_t v) { c.write16(a, v); }
};

// Field at `at` through the address decoder into m_op1/m_flag1/m_length1 or
// m_op2/m_flag2/m_length2.
uint32_t address_field(v60& c, uint32_t at, uint8_t m_bit, uint8_t size, uint32_t& op, uint8_t& flag)
{
    v60_format7::point_field(c, at, m_bit, size);
    const uint32_t n = c.operand_address();
    op = c.m_amresult;
    flag = c.m_amflag;
    return n;
}

// Format VII-a: both strings with their lengths.
void decode_vii_a(v60& c, uint8_t size1, uint8_t size2)
{
    const uint32_t pc = c.PC();
    c.m_length1 = address_field(c, pc + 2, first_m, size1, c.m_op1, c.m_flag1);
    c.m_strlen1 = length_operand(c, pc + 2 + c.m_length1);
    c.m_length2 = address_field(c, pc + 3 + c.m_length1, second_m, size2, c.m_op2, c.m_flag2);
    c.m_strlen2 = length_operand(c, pc + 3 + c.m_length1 + c.m_length2);
}

uint32_t length_vii_a(const v60& c)
{
    return 4 + c.m_length1 + c.m_length2;
}

// Format VII-b: the string and its length, then the element as a value.
template <class E>
void decode_vii_b(v60& c)
{
    const uint32_t pc = c.PC();
    c.m_length1 = address_field(c, pc + 2, first_m, E::code, c.m_op1, c.m_flag1);
    c.m_strlen1 = length_operand(c, pc + 2 + c.m_length1);
    v60_format7::point_field(c, pc + 3 + c.m_length1, second_m, E::code);
    c.m_length2 = c.read_operand();
    c.m_op2 = c.m_amresult;
}

uint32_t length_vii_b(const v60& c)
{
    return 3 + c.m_length1 + c.m_length2;
}

enum class variant { plain, fill, stop };

// Compare. The comparison covers only the shorter length; the fill variant
// first pads the shorter string to the longer one's length with R26.
// R28 and R27 end up as the two lengths plus the count compared (in bytes
// for halfwords), not as addresses as the moves leave them.
template <class E, variant V>
uint32_t compare(v60& c)
{
    // The compares hand the decoder the byte size even for halfword strings.
    decode_vii_a(c, size_byte, size_byte);
    const uint32_t a1 = c.m_op1, a2 = c.m_op2;
    const uint32_t l1 = c.m_strlen1, l2 = c.m_strlen2;
    const uint32_t m = std::min(l1, l2);
    const uint32_t f = c.m_regs[R26] & E::mask;

    if constexpr (V == variant::fill) {
        for (uint32_t k = l1; k < l2; ++k)
            E::write(c, a1 + k * E::size, f);
        for (uint32_t k = l2; k < l1; ++k)
            E::write(c, a2 + k * E::size, f);
    }

    c.m_s = 0;
    c.m_z = 0;
    if constexpr (V == variant::stop)
        c.m_cy = 1;

    uint32_t i = 0;
    for (; i < m; ++i) {
        const uint32_t e1 = E::read(c, a1 + i * E::size);
        const uint32_t e2 = E::read(c, a2 + i * E::size);
        if (e2 < e1) {
            c.m_s = 1;
            break;
        }
        if (e1 < e2) {
            c.m_s = 0;
            break;
        }
        if constexpr (V == variant::stop) {
            if (e1 == f) {
                c.m_cy = 0;
                break;
            }
        }
    }

    c.m_regs[R28] = l1 + i * E::size;
    c.m_regs[R27] = l2 + i * E::size;

    if (i == m) {
        if (l2 < l1)
            c.m_s = 1;
        else if (l1 < l2)
            c.m_s = 0;
        else
            c.m_z = 1;
    }
    return length_vii_a(c);
}

// Move upward, lowest element first. R28 and R27 are left at the elements
// where the copy stopped (the stop element itself in the stop variant).
template <class E, variant V>
uint32_t move_up(v60& c)
{
    decode_vii_a(c, E::code, E::code);
    const uint32_t a1 = c.m_op1, a2 = c.m_op2;
    const uint32_t l1 = c.m_strlen1, l2 = c.m_strlen2;
    const uint32_t m = std::min(l1, l2);
    const uint32_t f = c.m_regs[R26] & E::mask;

    uint32_t i = 0;
    for (; i < m; ++i) {
        const uint32_t e = E::read(c, a1 + i * E::size);
        E::write(c, a2 + i * E::size, e);
        if constexpr (V == variant::stop) {
            if (e == f)
                break;
        }
    }
    c.m_regs[R28] = a1 + i * E::size;
    c.m_regs[R27] = a2 + i * E::size;

    if constexpr (V == variant::fill) {
        if (l1 < l2) {
            for (uint32_t k = i; k < l2; ++k)
                E::write(c, a2 + k * E::size, f);
            c.m_regs[R27] = a2 + l2 * E::size;
        }
    }
    return length_vii_a(c);
}

// Move downward, highest of the first min(L1, L2) elements first. R28 and
// R27 end one element below the copied part of each string, counted from
// each string's own end.
template <class E, variant V>
uint32_t move_down(v60& c)
{
    decode_vii_a(c, E::code, E::code);
    const uint32_t a1 = c.m_op1, a2 = c.m_op2;
    const uint32_t l1 = c.m_strlen1, l2 = c.m_strlen2;
    const uint32_t m = std::min(l1, l2);
    const uint32_t f = c.m_regs[R26] & E::mask;

    for (uint32_t i = 0; i < m; ++i) {
        const uint32_t k = m - 1 - i;
        E::write(c, a2 + k * E::size, E::read(c, a1 + k * E::size));
    }
    c.m_regs[R28] = a1 + (l1 - 1 - m) * E::size;
    c.m_regs[R27] = a2 + (l2 - 1 - m) * E::size;

    if constexpr (V == variant::fill) {
        if (l1 < l2) {
            for (uint32_t k = l2; k-- > l1;)
                E::write(c, a2 + k * E::size, f);
            c.m_regs[R27] = a2 - E::size;
        }
    }
    return length_vii_a(c);
}

// Search (stop on the element) or skip (stop on anything else), upward.
// Z tells that the walk ran out; R27 is the index where it stopped.
template <class E, bool Search>
uint32_t walk_up(v60& c)
{
    decode_vii_b<E>(c);
    const uint32_t a1 = c.m_op1, l1 = c.m_strlen1;
    const uint32_t v = c.m_op2 & E::mask;
    uint32_t i = 0;
    for (; i < l1; ++i) {
        const bool equal = E::read(c, a1 + i * E::size) == v;
        if (equal == Search)
            break;
    }
    c.m_regs[R28] = a1 + i * E::size;
    c.m_regs[R27] = i;
    c.m_z = i == l1;
    return length_vii_b(c);
}

// Downward byte walk: it starts at A1 + L1, one past the string's last byte,
// and Z is set only when it stops on that first byte. A length with bit 31
// set examines nothing.
template <bool Search>
uint32_t walk_down_bytes(v60& c)
{
    decode_vii_b<bytes>(c);
    const uint32_t a1 = c.m_op1;
    const int32_t l1 = int32_t(c.m_strlen1);
    const uint32_t v = c.m_op2 & bytes::mask;
    int32_t i = l1;
    for (; i >= 0; --i) {
        const bool equal = c.read8(a1 + uint32_t(i)) == v;
        if (equal == Search)
            break;
    }
    c.m_regs[R28] = a1 + uint32_t(i);
    c.m_regs[R27] = uint32_t(i);
    c.m_z = i == l1;
    return length_vii_b(c);
}

// Downward halfword walk: from element L1 - 1 down to 0; Z is always
// cleared. When nothing stops it, R28 ends one halfword below the string and
// R27 at -1.
template <bool Search>
uint32_t walk_down_halves(v60& c)
{
    decode_vii_b<halves>(c);
    const uint32_t a1 = c.m_op1;
    const uint32_t v = c.m_op2 & halves::mask;
    int32_t i = int32_t(c.m_strlen1 - 1);
    for (; i >= 0; --i) {
        const bool equal = c.read16(a1 + uint32_t(i) * 2) == v;
        if (equal == Search)
            break;
    }
    c.m_regs[R28] = a1 + uint32_t(i) * 2;
    c.m_regs[R27] = uint32_t(i);
    c.m_z = 0;
    return length_vii_b(c);
}

}  // namespace

// ---------------------------------------------------------------------------
// group 58: bytes

uint32_t v60::op_cmpc_b()
{
    return compare<bytes, variant::plain>(*this);
}

uint32_t v60::op_cmpcf_b()
{
    return compare<bytes, variant::fill>(*this);
}

uint32_t v60::op_cmpcs_b()
{
    return compare<bytes, variant::stop>(*this);
}

uint32_t v60::op_movcu_b()
{
    return move_up<bytes, variant::plain>(*this);
}

uint32_t v60::op_movcfu_b()
{
    return move_up<bytes, variant::fill>(*this);
}

uint32_t v60::op_movcs_b()
{
    return move_up<bytes, variant::stop>(*this);
}

uint32_t v60::op_movcd_b()
{
    return move_down<bytes, variant::plain>(*this);
}

uint32_t v60::op_movcfd_b()
{
    return move_down<bytes, variant::fill>(*this);
}

uint32_t v60::op_schcu_b()
{
    return walk_up<bytes, true>(*this);
}

uint32_t v60::op_skpcu_b()
{
    return walk_up<bytes, false>(*this);
}

uint32_t v60::op_schcd_b()
{
    return walk_down_bytes<true>(*this);
}

uint32_t v60::op_skpcd_b()
{
    return walk_down_bytes<false>(*this);
}

// ---------------------------------------------------------------------------
// group 5A: halfwords

uint32_t v60::op_cmpc_h()
{
    return compare<halves, variant::plain>(*this);
}

uint32_t v60::op_cmpcf_h()
{
    return compare<halves, variant::fill>(*this);
}

uint32_t v60::op_cmpcs_h()
{
    return compare<halves, variant::stop>(*this);
}

uint32_t v60::op_movcu_h()
{
    return move_up<halves, variant::plain>(*this);
}

uint32_t v60::op_movcfu_h()
{
    return move_up<halves, variant::fill>(*this);
}

uint32_t v60::op_movcs_h()
{
    return move_up<halves, variant::stop>(*this);
}

uint32_t v60::op_movcd_h()
{
    return move_down<halves, variant::plain>(*this);
}

uint32_t v60::op_movcfd_h()
{
    return move_down<halves, variant::fill>(*this);
}

uint32_t v60::op_schcu_h()
{
    return walk_up<halves, true>(*this);
}

uint32_t v60::op_skpcu_h()
{
    return walk_up<halves, false>(*this);
}

uint32_t v60::op_schcd_h()
{
    return walk_down_halves<true>(*this);
}

uint32_t v60::op_skpcd_h()
{
    return walk_down_halves<false>(*this);
}
