// Format I and II operand decoding: which field belongs to which operand,
// where each field starts, the m bits, and the format-byte register.

#include "core/v60/format12.h"
#include "v60_encoder.h"
#include "v60_fixture.h"

#include <gtest/gtest.h>

using namespace v60enc;
using v60_test::machine;

namespace {

constexpr uint32_t at = 0x1000;

struct decoder_machine : machine {
    decoder_machine(const std::vector<uint8_t>& code)
    {
        for (uint32_t a = 0x2000; a < 0x2100; ++a)
            mem.poke8(a, uint8_t(a * 7 + 1));
        cpu.m_regs[1] = 0x2000;
        cpu.m_regs[2] = 0x2040;
        cpu.m_regs[3] = 0x12345678;
        cpu.m_regs[4] = 0x2080;
        load(at, code);
    }
};

TEST(V60Format2, DecodesOperandOneFirstThenTheFieldThatFollowsIt)
{
    // Operand 2 uses R1, which operand 1's autoincrement has already moved.
    const auto code = encode("ADD.W", {inc(1), disp(1, 4)});
    ASSERT_EQ(code, (std::vector<uint8_t>{0x84, 0xC0, 0x81, 0x01, 0x04}));
    decoder_machine m(code);
    m.cpu.decode_operands(&v60::read_operand, 2, &v60::operand_address, 2);
    EXPECT_EQ(m.cpu.m_op1, m.mem.peek32(0x2000));
    EXPECT_EQ(m.cpu.m_flag1, 0);
    EXPECT_EQ(m.cpu.m_length1, 1u);
    EXPECT_EQ(m.cpu.m_op2, 0x2008u);
    EXPECT_EQ(m.cpu.m_flag2, 0);
    EXPECT_EQ(m.cpu.m_length2, 2u);
    EXPECT_EQ(m.cpu.m_regs[1], 0x2004u);
}

TEST(V60Format2, MBitsComeFromFormatByteBits6And5)
{
    // 0xA0: operand 1's field with m = 0 ([R1]), operand 2's with m = 1 (R2).
    decoder_machine m({0x84, 0xA0, 0x61, 0x62});
    m.cpu.decode_operands(&v60::read_operand, 2, &v60::operand_address, 2);
    EXPECT_EQ(m.cpu.m_op1, m.mem.peek32(0x2000)) << "[R1]";
    EXPECT_EQ(m.cpu.m_op2, 2u) << "R2 by number";
    EXPECT_EQ(m.cpu.m_flag2, 1);

    // 0xC0: the reverse.
    decoder_machine n({0x84, 0xC0, 0x61, 0x62});
    n.cpu.decode_operands(&v60::read_operand, 2, &v60::operand_address, 2);
    EXPECT_EQ(n.cpu.m_op1, 0x2000u) << "R1's value";
    EXPECT_EQ(n.cpu.m_op2, 0x2040u) << "[R2]'s address";
    EXPECT_EQ(n.cpu.m_flag2, 0);
}

TEST(V60Format1, RegisterAsOperandTwo)
{
    const auto code = encode("MOV.B", {disp(1, 4), R(3)});
    ASSERT_EQ(code[1], 0x23);
    decoder_machine m(code);
    m.cpu.decode_operands(&v60::read_operand, 0, &v60::operand_address, 0);
    EXPECT_EQ(m.cpu.m_op1, m.mem.peek8(0x2004));
    EXPECT_EQ(m.cpu.m_length1, 2u);
    EXPECT_EQ(m.cpu.m_op2, 3u);
    EXPECT_EQ(m.cpu.m_flag2, 1);
    EXPECT_EQ(m.cpu.m_length2, 0u);

    // Under the value decoder the register reads as its value cut to the size.
    decoder_machine v(code);
    v.cpu.decode_operands(&v60::read_operand, 0, &v60::read_operand, 1);
    EXPECT_EQ(v.cpu.m_op2, 0x5678u);
    EXPECT_EQ(v.cpu.m_flag2, 0);
}

TEST(V60Format1, RegisterAsOperandOneWithTheFieldsMBitFromBit6)
{
    const auto code = encode("MOV.W", {R(3), R(4)}, form::II);  // for reference: both fields
    ASSERT_EQ(code.size(), 4u);
    // F = 0x43: d = 0, R3 is operand 1, the field at PC + 2 has m = 1.
    decoder_machine m({0x2D, 0x43, 0x64});
    m.cpu.decode_operands(&v60::read_operand, 2, &v60::operand_address, 2);
    EXPECT_EQ(m.cpu.m_op1, 0x12345678u);
    EXPECT_EQ(m.cpu.m_length1, 0u);
    EXPECT_EQ(m.cpu.m_op2, 4u) << "R4 as a register";
    EXPECT_EQ(m.cpu.m_flag2, 1);
    EXPECT_EQ(m.cpu.m_length2, 1u);

    // F = 0x03: the same field byte with m = 0 is [R4].
    decoder_machine n({0x2D, 0x03, 0x64});
    n.cpu.decode_operands(&v60::operand_address, 2, &v60::operand_address, 2);
    EXPECT_EQ(n.cpu.m_op1, 3u) << "address decoder: the register's number";
    EXPECT_EQ(n.cpu.m_flag1, 1);
    EXPECT_EQ(n.cpu.m_op2, 0x2080u);
    EXPECT_EQ(n.cpu.m_flag2, 0);
}

TEST(V60Format1, WriteToTheFormatRegisterKeepsItsUpperBits)
{
    decoder_machine m(encode("MOV.B", {disp(1, 4), R(3)}));
    m.cpu.decode_first_operand(&v60::read_operand, 0);
    EXPECT_EQ(m.cpu.m_formatbyte, 0x23);
    EXPECT_EQ(m.cpu.m_op1, m.mem.peek8(0x2004));
    m.cpu.m_writebyte = 0xAB;
    m.cpu.write_second_operand(0);
    EXPECT_EQ(m.cpu.m_regs[3], 0x123456ABu);
    EXPECT_EQ(m.cpu.m_length2, 0u);

    m.cpu.m_writehalf = 0xCDEF;
    m.cpu.write_second_operand(1);
    EXPECT_EQ(m.cpu.m_regs[3], 0x1234CDEFu);
}

TEST(V60Format1, WriteToTheFieldWhenTheRegisterIsTheSource)
{
    decoder_machine m(encode("MOV.W", {R(3), disp(1, 8)}));
    ASSERT_EQ(m.mem.peek8(at + 1), 0x03);
    m.cpu.decode_first_operand(&v60::read_operand, 2);
    EXPECT_EQ(m.cpu.m_op1, 0x12345678u);
    EXPECT_EQ(m.cpu.m_length1, 0u);
    m.cpu.m_writeword = m.cpu.m_op1;
    m.cpu.write_second_operand(2);
    EXPECT_EQ(m.cpu.m_length2, 2u);
    EXPECT_EQ(m.mem.peek32(0x2008), 0x12345678u);
}

TEST(V60Format2, WriteGoesToTheSecondFieldWithBit5AsItsMBit)
{
    // MOVS.BW [R1+], R4 as format II: the destination field is R4 (m = 1).
    const auto code = encode("MOVS.BW", {inc(1), R(4)}, form::II);
    ASSERT_EQ(code, (std::vector<uint8_t>{0x0C, 0xE0, 0x81, 0x64}));
    decoder_machine m(code);
    m.cpu.decode_first_operand(&v60::read_operand, 0);
    EXPECT_EQ(m.cpu.m_length1, 1u);
    m.cpu.m_writeword = 0xFFFFFF80;
    m.cpu.write_second_operand(2);
    EXPECT_EQ(m.cpu.m_regs[4], 0xFFFFFF80u);
    EXPECT_EQ(m.cpu.m_length2, 1u);
    EXPECT_EQ(m.cpu.m_regs[1], 0x2001u);
}

}  // namespace
