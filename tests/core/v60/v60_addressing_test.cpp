// Addressing fields: AM1 (value), AM2 (address), AM3 (write), BAM1 (bit
// value) and BAM2 (bit address), in every mode, driven through their entry
// operations with fields built by the test-side encoder.
//
// Every case runs on the same scene: the instruction's opcode at 0x1000, its
// field at 0x1002, R1 = 0x2000 (a base), R2 = 3 (an index), R5 = 0x2800 (the
// autoincrement register), R6 = 0xFFFFFFFF, R7 = 29, pointers planted at
// 0x2010 (-> 0x4000), 0x1040 (-> 0x5000) and 0xE000 (-> 0x6000), and a byte
// pattern in the rest of the low 128 KB. The expected effective addresses in
// the tables are worked out by hand from the mode definitions.

#include "v60_encoder.h"
#include "v60_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace v60enc;
using v60_test::bus_access;
using v60_test::access_kind;
using v60_test::machine;

namespace {

// Fields sit two bytes after the opcode so that PC-relative modes can show which address they
// count from: pc(0x40) must give 0x1040, while counting from the field would give 0x1042.
constexpr uint32_t opcode_at = 0x1000;
constexpr uint32_t field_at = 0x1002;
// These values both seed the registers and serve as the expected ones afterwards. r6 acts as an
// index of -1, and r7 = 29 splits into 3 whole bytes plus bit 5, so a bit index has to move the
// address and leave a remainder.
constexpr uint32_t r1 = 0x2000, r2 = 3, r5 = 0x2800, r6 = 0xFFFFFFFF, r7 = 29;

// Each case builds a new scene, because a decode can step R5, rewrite m_fieldm and, for AM3,
// change memory. The memory must hold at least 0x20000 bytes, since the constructor fills that
// range without a bounds check.
struct scene : machine {
    explicit scene(size_t memory_bytes = full_memory) : machine(memory_bytes)
    {
        uint8_t* p = mem.data();
        // The factor 37 is odd, so the 256 bytes of one page all differ, and the page term shifts
        // the pattern from page to page. A read from a slightly wrong address therefore shows up
        // in the value. The pattern repeats after 0x10000 bytes, so the tests check the logged
        // address too.
        for (uint32_t a = 0; a < 0x20000; ++a)
            p[a] = uint8_t(a * 37 + (a >> 8) * 11 + 5);
        // The pointers go in after the fill, which would overwrite them. They lie where the
        // tables' usual operands point: R1 + 0x10, the opcode address + 0x40, and the direct
        // address 0xE000.
        mem.poke32(0x2010, 0x4000);
        mem.poke32(0x1040, 0x5000);
        mem.poke32(0xE000, 0x6000);
        cpu.m_regs[1] = r1;
        cpu.m_regs[2] = r2;
        cpu.m_regs[5] = r5;
        cpu.m_regs[6] = r6;
        cpu.m_regs[7] = r7;
        cpu.PC() = opcode_at;
    }

    // Places the field and sets up the decode inputs as an instruction would.
    field place(const operand& op, int size, uint32_t at = field_at)
    {
        // The bit operand codes 10 and 11 are outside the range 0 to 3, so the field is encoded as
        // if for size 2, while m_opsize below still receives the real code. Size 3 is passed on to
        // the encoder unchanged.
        const field f = encode_field(op, size < 0 || size > 3 ? 2 : size);
        mem.load(at, f.bytes);
        // The entry operations take no arguments and find the field through these members. A test
        // that decodes twice must set them again where the first decode may have changed them,
        // m_fieldm above all.
        cpu.m_fieldaddr = at;
        cpu.m_fieldm = f.m;
        cpu.m_opsize = uint8_t(size);
        return f;
    }

    // Reads through mem rather than through the data bus whose log the tests examine. The result
    // is zero-extended, and a size above 1 reads 32 bits.
    uint32_t peek(uint32_t a, int size) const
    {
        switch (size) {
        case 0: return mem.peek8(a);
        case 1: return mem.peek16(a);
        default: return mem.peek32(a);
        }
    }

    // Keeps the order of the accesses, so back() on the result is the last one made. For a read
    // that goes through a pointer this is the operand itself, with the pointer read before it.
    std::vector<bus_access> data_log(access_kind k) const
    {
        std::vector<bus_access> out;
        for (const bus_access& e : data.log_entries)
            if (e.kind == k)
                out.push_back(e);
        return out;
    }
};

// Turns a size code into bytes per element: 0, 1, 2 and 3 give 1, 2, 4 and 8. The code must stay
// below 32 for the shift to be defined, so the bit operand codes 10 and 11 have no meaning here.
uint32_t scale(int size)
{
    return 1u << size;
}

// ---------------------------------------------------------------------------
// The memory modes of AM1, AM2 and AM3. The effective address is
// ea_base + index_elems x element size; the autoincrement register R5 moves
// by r5_elems elements.

struct mode_case {
    const char* name;
    operand op;
    // The address before any scaled part is added. In the pointer modes this is the pointer's
    // content plus the outer displacement, not the place the pointer is read from.
    uint32_t ea_base;
    // Counted in elements, since the byte distance depends on the size under test: 3 where R2 is
    // the index, and -1 for autodecrement, whose operand lies one element below the old R5.
    int index_elems;
    // The number of field bytes the decode must report: one mode byte, one more when an index is
    // used, and the displacements. An indexed 32-bit displacement takes 2 + 4 = 6, and a double
    // 32-bit one 1 + 4 + 4 = 9.
    uint32_t length;
    int r5_elems;
};

// Displacements are signed here: 0xFFFF added to 0x2000 gives 0x1FFF, and an outer 0x80 added to
// the pointer 0x4000 gives 0x3F80. Indexes are scaled: disp_indexed8 with a word operand reaches
// 0x2010 + 3 x 4 = 0x201C. A new row must not let its operand overlap the field at 0x1002 or the
// pointer it uses, because the AM3 test writes there and then decodes again.
const mode_case mode_cases[] = {
    {"disp8", disp(1, 0x10), 0x2010, 0, 2, 0},
    {"disp8_negative", disp(1, -1), 0x1FFF, 0, 2, 0},
    {"disp16", disp(1, 0x1234, 16), 0x3234, 0, 3, 0},
    {"disp16_ffff_is_minus_one", disp(1, 0xFFFF, 16), 0x1FFF, 0, 3, 0},
    {"disp32", disp(1, 0x12345, 32), 0x14345, 0, 5, 0},
    {"register_indirect", ind(1), 0x2000, 0, 1, 0},
    {"disp_indirect8", disp_ind(1, 0x10), 0x4000, 0, 2, 0},
    {"disp_indirect16", disp_ind(1, 0x10, 16), 0x4000, 0, 3, 0},
    {"disp_indirect32", disp_ind(1, 0x10, 32), 0x4000, 0, 5, 0},
    {"double_disp8", dbl(1, 0x10, 0x08), 0x4008, 0, 3, 0},
    {"double_disp8_80_is_minus_128", dbl(1, 0x10, 0x80, 8), 0x3F80, 0, 3, 0},
    {"double_disp16", dbl(1, 0x10, 0x108, 16), 0x4108, 0, 5, 0},
    {"double_disp32", dbl(1, 0x10, 0x10008, 32), 0x14008, 0, 9, 0},
    {"autoincrement", inc(5), 0x2800, 0, 1, +1},
    {"autodecrement", dec(5), 0x2800, -1, 1, -1},
    {"disp_indexed8", idx(1, 0x10, 2), 0x2010, 3, 3, 0},
    {"disp_indexed16", idx(1, 0x10, 2, 16), 0x2010, 3, 4, 0},
    {"disp_indexed32", idx(1, 0x10, 2, 32), 0x2010, 3, 6, 0},
    {"register_indirect_indexed", ind_idx(1, 2), 0x2000, 3, 2, 0},
    {"disp_indirect_indexed8", disp_ind_idx(1, 0x10, 2), 0x4000, 3, 3, 0},
    {"disp_indirect_indexed16", disp_ind_idx(1, 0x10, 2, 16), 0x4000, 3, 4, 0},
    {"disp_indirect_indexed32", disp_ind_idx(1, 0x10, 2, 32), 0x4000, 3, 6, 0},
    {"pc_disp8_from_the_opcode", pc(0x40), 0x1040, 0, 2, 0},
    {"pc_disp8_negative", pc(-0x10), 0x0FF0, 0, 2, 0},
    {"pc_disp16", pc(0x1234, 16), 0x2234, 0, 3, 0},
    {"pc_disp32", pc(0x10000, 32), 0x11000, 0, 5, 0},
    {"direct", direct(0xE000), 0xE000, 0, 5, 0},
    {"pc_disp_indirect8", pc_ind(0x40), 0x5000, 0, 2, 0},
    {"pc_disp_indirect16", pc_ind(0x40, 16), 0x5000, 0, 3, 0},
    {"pc_disp_indirect32", pc_ind(0x40, 32), 0x5000, 0, 5, 0},
    {"direct_deferred", direct_ind(0xE000), 0x6000, 0, 5, 0},
    {"pc_double_disp8", pc_dbl(0x40, 0x20), 0x5020, 0, 3, 0},
    {"pc_double_disp16", pc_dbl(0x40, 0x20, 16), 0x5020, 0, 5, 0},
    {"pc_double_disp32", pc_dbl(0x40, 0x20, 32), 0x5020, 0, 9, 0},
    {"pc_disp_indexed8", pc_idx(0x40, 2), 0x1040, 3, 3, 0},
    {"pc_disp_indexed16", pc_idx(0x40, 2, 16), 0x1040, 3, 4, 0},
    {"pc_disp_indexed32", pc_idx(0x40, 2, 32), 0x1040, 3, 6, 0},
    {"direct_indexed", direct_idx(0xE000, 2), 0xE000, 3, 6, 0},
    {"pc_disp_indirect_indexed8", pc_ind_idx(0x40, 2), 0x5000, 3, 3, 0},
    {"pc_disp_indirect_indexed16", pc_ind_idx(0x40, 2, 16), 0x5000, 3, 4, 0},
    {"pc_disp_indirect_indexed32", pc_ind_idx(0x40, 2, 32), 0x5000, 3, 6, 0},
    {"direct_deferred_indexed", direct_ind_idx(0xE000, 2), 0x6000, 3, 6, 0},
};

// A negative index relies on unsigned wraparound: -1 element of 4 bytes becomes 0xFFFFFFFC, and
// adding 0x2800 gives 0x27FC.
uint32_t ea_of(const mode_case& c, int size)
{
    return c.ea_base + uint32_t(c.index_elems) * scale(size);
}

TEST(V60MemoryMode, Am1ReadsTheValueAtTheEffectiveAddress)
{
    for (const mode_case& c : mode_cases) {
        SCOPED_TRACE(c.name);
        // Stops at the word size, because size code 3 makes AM1 read no value;
        // SizeCodesBeyondWordReadAndWriteNothing covers that case.
        for (int size = 0; size <= 2; ++size) {
            SCOPED_TRACE("size code " + std::to_string(size));
            scene s;
            s.place(c.op, size);
            const uint32_t ea = ea_of(c, size);
            // Logging is switched on once the scene is ready, so the accesses checked below are
            // those of the decode.
            s.start_logging();
            EXPECT_EQ(s.cpu.read_operand(), c.length);
            EXPECT_EQ(s.cpu.m_amresult, s.peek(ea, size));
            const auto reads = s.data_log(access_kind::read);
            // An assertion that ends the test, because back() on an empty vector is undefined.
            ASSERT_FALSE(reads.empty());
            // The value has to be the last read. The limit of two holds for the double
            // displacement modes as well, which go through one pointer and add the outer
            // displacement to its content.
            EXPECT_EQ(reads.back().address, ea) << "the bus sees the effective address";
            EXPECT_EQ(reads.back().width, 8 << size);
            EXPECT_LE(reads.size(), 2u) << "at most one pointer read before the value";
            EXPECT_TRUE(s.data_log(access_kind::write).empty());
            // Outside the autoincrement and autodecrement rows r5_elems is 0, so this also proves
            // that other modes leave R5 alone. With a word operand, autoincrement ends at 0x2804
            // and autodecrement at 0x27FC.
            EXPECT_EQ(s.cpu.m_regs[5], r5 + uint32_t(c.r5_elems) * scale(size));
            EXPECT_EQ(s.cpu.m_regs[1], r1);
            EXPECT_EQ(s.cpu.m_regs[2], r2);
        }
    }
}

TEST(V60MemoryMode, Am2DeliversTheAddressTheBusWouldSee)
{
    for (const mode_case& c : mode_cases) {
        SCOPED_TRACE(c.name);
        // Size code 3 is included here because AM2 moves no value and needs the size just for
        // scaling: an index of 3 then adds 24 bytes, and R5 steps by 8.
        for (int size = 0; size <= 3; ++size) {
            SCOPED_TRACE("size code " + std::to_string(size));
            scene s;
            s.place(c.op, size);
            // Starts at 1 so that the 0 expected below must have been written by the decode. A
            // flag of 0 marks the result as not being a register number.
            s.cpu.m_amflag = 1;
            s.start_logging();
            EXPECT_EQ(s.cpu.operand_address(), c.length);
            EXPECT_EQ(s.cpu.m_amresult, ea_of(c, size));
            EXPECT_EQ(s.cpu.m_amflag, 0);
            EXPECT_TRUE(s.data_log(access_kind::write).empty());
            // Unlike AM1, the operand itself must not be read, which leaves room for the pointer
            // read alone.
            EXPECT_LE(s.data_log(access_kind::read).size(), 1u) << "only the pointer is read";
            EXPECT_EQ(s.cpu.m_regs[5], r5 + uint32_t(c.r5_elems) * scale(size));
        }
    }
}

TEST(V60MemoryMode, Am3WritesWhatAm1ThenReadsBack)
{
    for (const mode_case& c : mode_cases) {
        SCOPED_TRACE(c.name);
        // The three values are not truncations of one another, so taking the source from the wrong
        // write member for a size gives a visibly wrong result.
        const uint32_t values[3] = {0xA7, 0xBEEF, 0xCAFEF00D};
        for (int size = 0; size <= 2; ++size) {
            SCOPED_TRACE("size code " + std::to_string(size));
            scene s;
            s.place(c.op, size);
            const uint32_t ea = ea_of(c, size);
            // All three sources are filled for every size, and m_opsize alone has to choose which
            // one is written.
            s.cpu.m_writebyte = uint8_t(values[0]);
            s.cpu.m_writehalf = uint16_t(values[1]);
            s.cpu.m_writeword = values[2];
            // A marker value that no step of the write should disturb.
            s.cpu.m_amresult = 0x5555;
            s.start_logging();
            EXPECT_EQ(s.cpu.write_operand(), c.length);
            const auto writes = s.data_log(access_kind::write);
            // Exactly one write, so a halfword or word must go out as a single access of its full
            // width and not as separate bytes.
            ASSERT_EQ(writes.size(), 1u);
            EXPECT_EQ(writes[0], (bus_access{access_kind::write, 8 << size, ea, values[size]}));
            EXPECT_EQ(s.peek(ea, size), values[size]);
            EXPECT_EQ(s.cpu.m_amresult, 0x5555u) << "AM3 leaves the decode results alone";
            EXPECT_EQ(s.cpu.m_regs[5], r5 + uint32_t(c.r5_elems) * scale(size));

            // Decoding the same field again from the same registers reads the value back.
            s.cpu.m_regs[5] = r5;
            // The decode may have normalised m_fieldm, so it is taken from the encoder again.
            // m_fieldaddr is not restored, which means that this second decode also depends on
            // write_operand having left it in place.
            s.cpu.m_fieldm = encode_field(c.op, size).m;
            s.cpu.m_opsize = uint8_t(size);
            EXPECT_EQ(s.cpu.read_operand(), c.length);
            EXPECT_EQ(s.cpu.m_amresult, values[size]);
        }
    }
}

// With size code 3 both AM1 and AM3 must still return the field's length, so that an instruction
// can step over it. Unlike AM2, which steps R5 by 8 for this code, they must leave R5 where it
// was.
TEST(V60MemoryMode, SizeCodesBeyondWordReadAndWriteNothing)
{
    for (const mode_case& c : mode_cases) {
        SCOPED_TRACE(c.name);
        scene s;
        s.place(c.op, 3);
        s.cpu.m_amresult = 0x1234;
        s.start_logging();
        EXPECT_EQ(s.cpu.read_operand(), c.length);
        EXPECT_EQ(s.cpu.m_amresult, 0x1234u);
        // Runs on the same field without another place(), so it also relies on the read having
        // kept the decode inputs usable.
        EXPECT_EQ(s.cpu.write_operand(), c.length);
        // Just the writes are checked, as a pointer mode may still read its pointer.
        EXPECT_TRUE(s.data_log(access_kind::write).empty());
        EXPECT_EQ(s.cpu.m_regs[5], r5) << "no step without a size";
    }
}


// ---------------------------------------------------------------------------
// Register and immediate modes

TEST(V60Am1, RegisterModeCutsToTheSizeAndZeroExtends)
{
    // The low byte 0x80 has its top bit set, so a sign extension would turn the first expected
    // value into 0xFFFFFF80.
    const uint32_t expected[3] = {0x80, 0x5680, 0x12345680};
    for (int size = 0; size <= 2; ++size) {
        scene s;
        s.cpu.m_regs[3] = 0x12345680;
        s.place(R(3), size);
        s.start_logging();
        EXPECT_EQ(s.cpu.read_operand(), 1u);
        EXPECT_EQ(s.cpu.m_amresult, expected[size]) << "size " << size;
        // A register operand must not touch the data bus at all.
        EXPECT_TRUE(s.data.log_entries.empty());
    }
}

TEST(V60Am1, QuickImmediateIgnoresTheSize)
{
    // The value is part of the mode byte itself, so the length stays 1 and the result stays 7
    // whichever size is set.
    for (int size = 0; size <= 2; ++size) {
        scene s;
        s.place(quick(7), size);
        EXPECT_EQ(s.cpu.read_operand(), 1u);
        EXPECT_EQ(s.cpu.m_amresult, 7u);
    }
}

TEST(V60Am1, ImmediateComesFromTheInstructionStream)
{
    const uint32_t values[3] = {0xAB, 0xBEEF, 0xDEADBEEF};
    // One mode byte followed by 1, 2 or 4 bytes of value.
    const uint32_t lengths[3] = {2, 3, 5};
    for (int size = 0; size <= 2; ++size) {
        scene s;
        s.place(imm(values[size]), size);
        s.start_logging();
        EXPECT_EQ(s.cpu.read_operand(), lengths[size]);
        EXPECT_EQ(s.cpu.m_amresult, values[size]);
        EXPECT_TRUE(s.data.log_entries.empty()) << "no data bus_access";
        // The value must be fetched in one access of its own width, starting right behind the mode
        // byte at 0x1003, even though that address is odd.
        EXPECT_EQ(s.fetch.log_entries.back(), (bus_access{access_kind::read, 8 << size, field_at + 1, values[size]}));
    }
}

TEST(V60Am1, ImmediateHalfwordIsZeroExtended)
{
    scene s;
    // Bit 15 is set on purpose: sign extension would deliver 0xFFFF8001.
    s.place(imm(0x8001), 1);
    EXPECT_EQ(s.cpu.read_operand(), 3u);
    EXPECT_EQ(s.cpu.m_amresult, 0x8001u);
}

TEST(V60Am1, NonzeroMBitCountsAsOne)
{
    scene s;
    s.cpu.m_regs[3] = 0x77;
    s.place(R(3), 2);
    // Set after place(), which stores the encoder's own m value. The decode must test for nonzero
    // and not compare with 1, and it writes the normalised 1 back, as checked below.
    s.cpu.m_fieldm = 0x40;  // as a format byte's bit 6 arrives
    EXPECT_EQ(s.cpu.read_operand(), 1u);
    EXPECT_EQ(s.cpu.m_amresult, 0x77u);
    EXPECT_EQ(s.cpu.m_fieldm, 1);
    // The mode byte is kept as fetched: 011 in the top three bits and register 3 in the low five
    // give 0x63.
    EXPECT_EQ(s.cpu.m_fieldbyte, 0x63);
}

TEST(V60Am2, RegisterModeDeliversTheRegisterNumber)
{
    scene s;
    // Register 31 would also be a valid memory address, so m_amresult alone can't tell the two
    // apart. The caller has to look at m_amflag, which is 1 just for this mode among the ones
    // tested.
    s.place(R(31), 2);
    EXPECT_EQ(s.cpu.operand_address(), 1u);
    EXPECT_EQ(s.cpu.m_amresult, 31u);
    EXPECT_EQ(s.cpu.m_amflag, 1);
}

TEST(V60Am2, ImmediatesDeliverTheirValue)
{
    scene s;
    s.cpu.m_amflag = 1;
    // The byte 0xE5 is 111 0 0101 in bits, and its low four bits are the value 5. For immediates
    // AM2 hands over the value itself, with the flag cleared as for a memory address.
    s.place(raw_field(false, {0xE5}), 2);
    EXPECT_EQ(s.cpu.operand_address(), 1u);
    EXPECT_EQ(s.cpu.m_amresult, 5u);
    EXPECT_EQ(s.cpu.m_amflag, 0);

    // Raised again because the first decode has just cleared it.
    s.cpu.m_amflag = 1;
    s.place(imm(0x9876), 1);
    EXPECT_EQ(s.cpu.operand_address(), 3u);
    EXPECT_EQ(s.cpu.m_amresult, 0x9876u);
    EXPECT_EQ(s.cpu.m_amflag, 0);
}

struct reg_write_case {
    int size;
    // The whole register after the write, including the old bits that must survive above the
    // operand.
    uint32_t result;
};

TEST(V60Am3, RegisterWriteKeepsTheBitsAboveTheSize)
{
    // The register starts as 0x12345678. A byte write replaces 78 with A7, a halfword write
    // replaces 5678 with BEEF, and a word write replaces everything.
    const reg_write_case cases[] = {{0, 0x123456A7}, {1, 0x1234BEEF}, {2, 0xCAFEF00D}};
    for (const reg_write_case& c : cases) {
        scene s;
        s.cpu.m_regs[9] = 0x12345678;
        s.cpu.m_writebyte = 0xA7;
        s.cpu.m_writehalf = 0xBEEF;
        s.cpu.m_writeword = 0xCAFEF00D;
        s.place(R(9), c.size);
        s.start_logging();
        EXPECT_EQ(s.cpu.write_operand(), 1u);
        EXPECT_EQ(s.cpu.m_regs[9], c.result) << "size " << c.size;
        EXPECT_TRUE(s.data.log_entries.empty());
    }
}

// ---------------------------------------------------------------------------
// 24-bit data accesses, 32-bit fetches and addresses

TEST(V60Addressing, FieldBytesAreFetchedAtTheFull32BitAddress)
{
    scene s;
    // PC lies above the 24-bit range, so a cut made anywhere in the fetch path or in the address
    // calculation changes a checked number.
    s.cpu.PC() = 0x01001000;
    s.place(pc(0x40, 16), 2, 0x01001002);
    s.start_logging();
    EXPECT_EQ(s.cpu.operand_address(), 3u);
    EXPECT_EQ(s.cpu.m_amresult, 0x01001040u) << "AM2 keeps all 32 bits";
    ASSERT_GE(s.fetch.log_entries.size(), 2u);
    // The mode byte comes first and its 16-bit displacement directly after it, both at uncut
    // addresses.
    EXPECT_EQ(s.fetch.log_entries[0].address, 0x01001002u);
    EXPECT_EQ(s.fetch.log_entries[1].address, 0x01001003u);

    // Placed again so that the second decode starts from fresh inputs. The same field now goes
    // through AM1, whose operand read uses the data bus and loses bits 24 to 31.
    s.place(pc(0x40, 16), 2, 0x01001002);
    s.start_logging();
    s.cpu.read_operand();
    EXPECT_EQ(s.data_log(access_kind::read).back().address, 0x001040u) << "the data read is cut to 24 bits";
}

TEST(V60Addressing, AddressesAboveTheBusReachMemoryAtTheirLow24Bits)
{
    scene s;
    // AM2 reports the address as the instruction formed it. The cut belongs to the later data
    // access, so the result keeps its 0xFF on top.
    s.place(direct(0xFF003000), 2);
    EXPECT_EQ(s.cpu.operand_address(), 5u);
    EXPECT_EQ(s.cpu.m_amresult, 0xFF003000u);

    s.cpu.m_writeword = 0x600DF00D;
    s.start_logging();
    s.place(direct(0xFF003000), 2);
    s.cpu.write_operand();
    EXPECT_EQ(s.data_log(access_kind::write).at(0).address, 0x003000u);
    // Confirms that the cut address really is the one used, by finding the word at 0x3000.
    EXPECT_EQ(s.mem.peek32(0x3000), 0x600DF00Du);

    // A pointer with high bits set is cut when it is used, and so is the
    // address the pointer is read from.
    s.mem.poke32(0x3100, 0xAB004000);
    // Two cuts in a row: 0x77003100 is read at 0x003100, and the 0xAB004000 found there is used as
    // 0x004000.
    s.place(direct_ind(0x77003100), 2);
    s.start_logging();
    s.cpu.read_operand();
    const auto reads = s.data_log(access_kind::read);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].address, 0x003100u);
    EXPECT_EQ(reads[1].address, 0x004000u);
    EXPECT_EQ(s.cpu.m_amresult, s.mem.peek32(0x4000));
}

// ---------------------------------------------------------------------------
// BAM1: the 32-bit word holding the bit, and the bit's place in it.

struct bam1_case {
    const char* name;
    operand op;
    // Code 10 or 11. Both read the same kind of word, but they step R5 differently in the
    // autoincrement and autodecrement modes: by 1 byte for 10 and by 4 for 11.
    uint8_t size;
    // The word starts at the byte that contains the bit, so it need not be aligned: bit 11 from
    // 0x2000 gives address 0x2001 and bit 3.
    uint32_t word_address;  // before the 24-bit cut
    // The remainder after whole bytes are moved into the address, so it lies between 0 and 7.
    int32_t bit;
    uint32_t length;
    // In bytes, unlike r5_elems in mode_case, since the step here isn't scaled by an element size.
    int32_t r5_delta;
};

// A plain displacement counts bits and is unsigned: 0xF8 is 248 bits, or 31 bytes, giving 0x201F.
// With an index the displacement counts bytes and the index counts bits: 0x2010 plus 29 bits is
// 0x2013, bit 5. The index 0xFFFFFFFF is unsigned too, so it adds 0x1FFFFFFF bytes and leaves bit
// 7, giving 0x2000200F.
const bam1_case bam1_cases[] = {
    {"disp8_counts_bits_unsigned", disp(1, 0xF8, 8), 10, 0x201F, 0, 2, 0},
    {"disp8", disp(1, 0x0B), 10, 0x2001, 3, 2, 0},
    {"disp16_unsigned", disp(1, 0x8123, 16), 11, 0x3024, 3, 3, 0},
    {"disp32_negative_wraps", disp(1, 0xFFFFFFF8, 32), 11, 0x20001FFF, 0, 5, 0},
    {"register_indirect", ind(1), 11, 0x2000, 0, 1, 0},
    {"disp_indirect8", disp_ind(1, 0x10), 11, 0x4000, 0, 2, 0},
    {"disp_indirect16", disp_ind(1, 0x10, 16), 11, 0x4000, 0, 3, 0},
    {"disp_indirect32", disp_ind(1, 0x10, 32), 11, 0x4000, 0, 5, 0},
    {"double_disp8", dbl(1, 0x10, 0xF1, 8), 11, 0x401E, 1, 3, 0},
    {"double_disp16", dbl(1, 0x10, 0x0100, 16), 11, 0x4020, 0, 5, 0},
    {"double_disp32", dbl(1, 0x10, 0x21, 32), 11, 0x4004, 1, 9, 0},
    {"autoincrement_bit_string", inc(5), 10, 0x2800, 0, 1, +1},
    {"autoincrement_bit_field", inc(5), 11, 0x2800, 0, 1, +4},
    {"autodecrement_bit_string", dec(5), 10, 0x27FF, 0, 1, -1},
    {"autodecrement_bit_field", dec(5), 11, 0x27FC, 0, 1, -4},
    {"disp_indexed8", idx(1, 0x10, 7), 11, 0x2013, 5, 3, 0},
    {"disp_indexed_by_minus_one", idx(1, 0x10, 6), 11, 0x2000200F, 7, 3, 0},
    {"disp_indexed16", idx(1, 0x10, 7, 16), 11, 0x2013, 5, 4, 0},
    {"disp_indexed32", idx(1, 0x10, 7, 32), 11, 0x2013, 5, 6, 0},
    {"register_indirect_indexed", ind_idx(1, 7), 11, 0x2003, 5, 2, 0},
    {"disp_indirect_indexed8", disp_ind_idx(1, 0x10, 7), 11, 0x4003, 5, 3, 0},
    {"disp_indirect_indexed16", disp_ind_idx(1, 0x10, 7, 16), 11, 0x4003, 5, 4, 0},
    {"disp_indirect_indexed32", disp_ind_idx(1, 0x10, 7, 32), 11, 0x4003, 5, 6, 0},
    {"pc_disp8", pc(0x40), 10, 0x1008, 0, 2, 0},
    {"pc_disp16", pc(0x0123, 16), 10, 0x1024, 3, 3, 0},
    {"pc_disp32", pc(0x100, 32), 10, 0x1020, 0, 5, 0},
    {"direct", direct(0xE000), 10, 0xE000, 0, 5, 0},
    {"pc_disp_indirect8", pc_ind(0x40), 10, 0x5000, 0, 2, 0},
    {"pc_disp_indirect16", pc_ind(0x40, 16), 10, 0x5000, 0, 3, 0},
    {"pc_disp_indirect32", pc_ind(0x40, 32), 10, 0x5000, 0, 5, 0},
    {"direct_deferred", direct_ind(0xE000), 10, 0x6000, 0, 5, 0},
    {"pc_double_disp8", pc_dbl(0x40, 0x11), 10, 0x5002, 1, 3, 0},
    {"pc_double_disp16", pc_dbl(0x40, 0x11, 16), 10, 0x5002, 1, 5, 0},
    {"pc_double_disp32", pc_dbl(0x40, 0x11, 32), 10, 0x5002, 1, 9, 0},
    {"pc_disp_indexed8", pc_idx(0x40, 7), 10, 0x1043, 5, 3, 0},
    {"pc_disp_indexed16", pc_idx(0x40, 7, 16), 10, 0x1043, 5, 4, 0},
    {"pc_disp_indexed32", pc_idx(0x40, 7, 32), 10, 0x1043, 5, 6, 0},
    {"direct_indexed", direct_idx(0xE000, 7), 10, 0xE003, 5, 6, 0},
    {"pc_disp_indirect_indexed8", pc_ind_idx(0x40, 7), 10, 0x5003, 5, 3, 0},
    {"pc_disp_indirect_indexed16", pc_ind_idx(0x40, 7, 16), 10, 0x5003, 5, 4, 0},
    {"pc_disp_indirect_indexed32", pc_ind_idx(0x40, 7, 32), 10, 0x5003, 5, 6, 0},
    {"direct_deferred_indexed", direct_ind_idx(0xE000, 7), 10, 0x6003, 5, 6, 0},
};

TEST(V60Bam1, ReadsTheWordThatHoldsTheBit)
{
    for (const bam1_case& c : bam1_cases) {
        SCOPED_TRACE(c.name);
        scene s;
        s.place(c.op, c.size);
        s.start_logging();
        EXPECT_EQ(s.cpu.read_bit_operand(), c.length);
        // The table holds the full sum and the bus sees its low 24 bits: 0x20001FFF is read at
        // 0x001FFF.
        const uint32_t bus_address = c.word_address & 0xFFFFFF;
        const auto reads = s.data_log(access_kind::read);
        ASSERT_FALSE(reads.empty());
        EXPECT_EQ(reads.back(), (bus_access{access_kind::read, 32, bus_address, s.mem.peek32(bus_address)}));
        // The result is the whole word, not shifted. The caller extracts the bit with the help of
        // m_bitoffset.
        EXPECT_EQ(s.cpu.m_amresult, s.mem.peek32(bus_address));
        EXPECT_EQ(s.cpu.m_bitoffset, c.bit);
        EXPECT_EQ(s.cpu.m_regs[5], r5 + uint32_t(c.r5_delta));
    }
}


// ---------------------------------------------------------------------------
// BAM2: base address and signed bit offset, nothing read but pointers.

struct bam2_case {
    const char* name;
    operand op;
    uint8_t size;
    uint32_t base;
    // The full signed distance in bits from base. It isn't reduced to 0 to 7, so the caller still
    // has to split it into bytes and a bit.
    int32_t bit_offset;
    uint32_t length;
    int32_t r5_delta;
};

// Displacements are signed here, unlike in BAM1: 0xF8 means -8 from 0x2000, with the base left
// alone. The pair 0x0100 and 0xFF00 must give 256 and -256; swapped bytes would give 1 and 255. An
// index of 0xFFFFFFFF is delivered as -1, and autodecrement reports the base after the step.
const bam2_case bam2_cases[] = {
    {"disp8_signed", disp(1, 0xF8, 8), 10, 0x2000, -8, 2, 0},
    {"disp16_signed", disp(1, 0x8123, 16), 10, 0x2000, int32_t(0xFFFF8123), 3, 0},
    {"disp32", disp(1, 0x12345, 32), 10, 0x2000, 0x12345, 5, 0},
    {"register_indirect", ind(1), 10, 0x2000, 0, 1, 0},
    {"disp_indirect8", disp_ind(1, 0x10), 10, 0x4000, 0, 2, 0},
    {"disp_indirect16", disp_ind(1, 0x10, 16), 10, 0x4000, 0, 3, 0},
    {"disp_indirect32", disp_ind(1, 0x10, 32), 10, 0x4000, 0, 5, 0},
    {"double_disp8_negative", dbl(1, 0x10, 0x80, 8), 11, 0x4000, -128, 3, 0},
    {"double_disp16_0100", dbl(1, 0x10, 0x0100, 16), 11, 0x4000, 256, 5, 0},
    {"double_disp16_ff00", dbl(1, 0x10, 0xFF00, 16), 11, 0x4000, -256, 5, 0},
    {"double_disp32", dbl(1, 0x10, 0x10000, 32), 11, 0x4000, 0x10000, 9, 0},
    {"autoincrement_bit_string", inc(5), 10, 0x2800, 0, 1, +1},
    {"autoincrement_bit_field", inc(5), 11, 0x2800, 0, 1, +4},
    {"autodecrement_bit_string", dec(5), 10, 0x27FF, 0, 1, -1},
    {"autodecrement_bit_field", dec(5), 11, 0x27FC, 0, 1, -4},
    {"disp_indexed_raw_index", idx(1, 0x10, 6), 10, 0x2010, -1, 3, 0},
    {"disp_indexed16", idx(1, 0x10, 7, 16), 10, 0x2010, 29, 4, 0},
    {"disp_indexed32", idx(1, 0x10, 7, 32), 10, 0x2010, 29, 6, 0},
    {"register_indirect_indexed", ind_idx(1, 7), 10, 0x2000, 29, 2, 0},
    {"disp_indirect_indexed8", disp_ind_idx(1, 0x10, 7), 11, 0x4000, 29, 3, 0},
    {"disp_indirect_indexed16", disp_ind_idx(1, 0x10, 7, 16), 11, 0x4000, 29, 4, 0},
    {"disp_indirect_indexed32", disp_ind_idx(1, 0x10, 7, 32), 11, 0x4000, 29, 6, 0},
    {"pc_disp8", pc(-4), 10, 0x1000, -4, 2, 0},
    {"pc_disp16", pc(0x300, 16), 10, 0x1000, 0x300, 3, 0},
    {"pc_disp32", pc(0x30000, 32), 10, 0x1000, 0x30000, 5, 0},
    {"direct", direct(0xE000), 10, 0xE000, 0, 5, 0},
    {"pc_disp_indirect8", pc_ind(0x40), 10, 0x5000, 0, 2, 0},
    {"pc_disp_indirect16", pc_ind(0x40, 16), 10, 0x5000, 0, 3, 0},
    {"pc_disp_indirect32", pc_ind(0x40, 32), 10, 0x5000, 0, 5, 0},
    {"direct_deferred", direct_ind(0xE000), 10, 0x6000, 0, 5, 0},
    {"pc_double_disp8", pc_dbl(0x40, 0x11), 10, 0x5000, 17, 3, 0},
    {"pc_double_disp16", pc_dbl(0x40, -2, 16), 10, 0x5000, -2, 5, 0},
    {"pc_double_disp32", pc_dbl(0x40, 0x11, 32), 10, 0x5000, 17, 9, 0},
    {"pc_disp_indexed8", pc_idx(0x40, 7), 10, 0x1040, 29, 3, 0},
    {"pc_disp_indexed16", pc_idx(0x40, 7, 16), 10, 0x1040, 29, 4, 0},
    {"pc_disp_indexed32", pc_idx(0x40, 7, 32), 10, 0x1040, 29, 6, 0},
    {"direct_indexed", direct_idx(0xE000, 7), 10, 0xE000, 29, 6, 0},
    {"pc_disp_indirect_indexed8", pc_ind_idx(0x40, 7), 10, 0x5000, 29, 3, 0},
    {"pc_disp_indirect_indexed16", pc_ind_idx(0x40, 7, 16), 10, 0x5000, 29, 4, 0},
    {"pc_disp_indirect_indexed32", pc_ind_idx(0x40, 7, 32), 10, 0x5000, 29, 6, 0},
    {"direct_deferred_indexed", direct_ind_idx(0xE000, 7), 10, 0x6000, 29, 6, 0},
};

TEST(V60Bam2, SplitsTheOperandIntoBaseAndBitOffset)
{
    for (const bam2_case& c : bam2_cases) {
        SCOPED_TRACE(c.name);
        scene s;
        s.place(c.op, c.size);
        // Preset to 1 so that the expected 0 proves the decode wrote it.
        s.cpu.m_amflag = 1;
        s.start_logging();
        EXPECT_EQ(s.cpu.bit_operand_address(), c.length);
        EXPECT_EQ(s.cpu.m_amresult, c.base);
        EXPECT_EQ(s.cpu.m_bitoffset, c.bit_offset);
        EXPECT_EQ(s.cpu.m_amflag, 0);
        EXPECT_TRUE(s.data_log(access_kind::write).empty());
        // Whatever is read can be just the pointer; the word holding the bit is left to the
        // caller.
        EXPECT_LE(s.data_log(access_kind::read).size(), 1u);
        EXPECT_EQ(s.cpu.m_regs[5], r5 + uint32_t(c.r5_delta));
    }
}


// ---------------------------------------------------------------------------
// Reserved and refused encodings

enum class set { am1, bam1, am2, bam2, am3 };

// Lets one parameterised test drive all five entry operations. The switch has no default, so a
// compiler that warns about unhandled enumerators can point out a new set that was forgotten here.
uint32_t decode(v60& cpu, set which)
{
    switch (which) {
    case set::am1: return cpu.read_operand();
    case set::bam1: return cpu.read_bit_operand();
    case set::am2: return cpu.operand_address();
    case set::bam2: return cpu.bit_operand_address();
    case set::am3: return cpu.write_operand();
    }
    // Reached just for a value outside the enumeration; it keeps the function from ending without
    // a result.
    return 0;
}

struct error_case {
    const char* name;
    set which;
    operand op;
    uint8_t size;
    // A regular expression, which is why the parentheses are escaped. The anchors and the final
    // newline make it cover the complete text, so extra output fails the case.
    const char* report;
};

// These fields are given byte by byte, with the m bit as the first argument. They must stay above
// error_cases, which copies from them: objects at namespace scope in one file are initialised in
// the order of their definition.
const operand reserved_main = raw_field(true, {0xE0});               // m=1, 111
const operand reserved_group7 = raw_field(false, {0xF5});            // group 7, 0x15
const operand reserved_group7_1f = raw_field(false, {0xFF});         // group 7, 0x1F
// The first byte, 0xC0, selects the indexed form with register 0, and the second byte then picks
// the mode. The three fields from here on differ in that second byte alone.
const operand group7a_without_bit4 = raw_field(true, {0xC0, 0xE0});  // indexed byte 2 = 111 0 0000
const operand reserved_group7a = raw_field(true, {0xC0, 0xF4});      // group 7a, 4
const operand reserved_group7a_15 = raw_field(true, {0xC0, 0xFF});   // group 7a, 15

// The PC in the reports is the opcode's address 0x1000, not the field's 0x1002. The reports don't
// share one form, as BAM1 - 7 carries no PC, so a new row needs its own exact text. AM2 with the
// reserved main selector has no row because it doesn't stop the CPU; V60Am2Reserved covers it.
const error_case error_cases[] = {
    {"am1_reserved_main", set::am1, reserved_main, 2, "^CPU - AM1 - 1 \\(PC=001000\\)\n$"},
    {"am1_reserved_group7", set::am1, reserved_group7, 2, "^CPU - AM1 - 2 \\(PC=001000\\)\n$"},
    {"am1_reserved_group7_1f", set::am1, reserved_group7_1f, 2, "^CPU - AM1 - 2 \\(PC=001000\\)\n$"},
    {"am1_group7a_without_bit4", set::am1, group7a_without_bit4, 2, "^CPU - AM1 - 4 \\(PC=001000\\)\n$"},
    {"am1_reserved_group7a", set::am1, reserved_group7a, 2, "^CPU - AM1 - 5 \\(PC=001000\\)\n$"},
    {"am1_immediate_with_size3", set::am1, raw_field(false, {0xF4, 1, 0, 0, 0, 0, 0, 0, 0}), 3,
     "^v60: check failed: immediate operand with size code above 2 \\(PC=001000\\)\n$"},
    {"bam1_reserved_main", set::bam1, reserved_main, 10, "^CPU - BAM1 - 1 \\(PC=001000\\)\n$"},
    {"bam1_reserved_group7", set::bam1, reserved_group7, 10, "^CPU - BAM1 - 2 \\(PC=001000\\)\n$"},
    {"bam1_group7a_without_bit4", set::bam1, group7a_without_bit4, 10, "^CPU - BAM1 - 4 \\(PC=001000\\)\n$"},
    {"bam1_reserved_group7a_15", set::bam1, reserved_group7a_15, 10, "^CPU - BAM1 - 5 \\(PC=001000\\)\n$"},
    {"bam1_register", set::bam1, R(1), 10, "^CPU - BAM1 - 6 \\(PC=001000\\)\n$"},
    {"bam1_quick", set::bam1, quick(1), 10, "^CPU - BAM1 - 6 \\(PC=001000\\)\n$"},
    {"bam1_immediate", set::bam1, raw_field(false, {0xF4, 1, 0, 0, 0}), 11, "^CPU - BAM1 - 6 \\(PC=001000\\)\n$"},
    {"bam1_autoincrement_word_size", set::bam1, inc(5), 2, "^CPU - BAM1 - 7\n$"},
    {"bam1_autodecrement_word_size", set::bam1, dec(5), 2, "^CPU - BAM1 - 7\n$"},
    {"am2_reserved_group7", set::am2, reserved_group7, 2, "^CPU - AM2 - 2 \\(PC=001000\\)\n$"},
    {"am2_group7a_without_bit4", set::am2, group7a_without_bit4, 2, "^CPU - AM2 - 4 \\(PC=001000\\)\n$"},
    {"am2_reserved_group7a", set::am2, reserved_group7a, 2, "^CPU - AM2 - 5 \\(PC=001000\\)\n$"},
    {"bam2_reserved_main", set::bam2, reserved_main, 10, "^CPU - BAM2 - 1 \\(PC=001000\\)\n$"},
    {"bam2_reserved_group7_1f", set::bam2, reserved_group7_1f, 10, "^CPU - BAM2 - 2 \\(PC=001000\\)\n$"},
    {"bam2_group7a_without_bit4", set::bam2, group7a_without_bit4, 10, "^CPU - BAM2 - 4 \\(PC=001000\\)\n$"},
    {"bam2_reserved_group7a", set::bam2, reserved_group7a, 10, "^CPU - BAM2 - 5 \\(PC=001000\\)\n$"},
    {"bam2_register", set::bam2, R(1), 10, "^CPU - BAM2 - 6 \\(PC=001000\\)\n$"},
    {"bam2_quick", set::bam2, quick(1), 10, "^CPU - BAM2 - 6 \\(PC=001000\\)\n$"},
    {"bam2_immediate", set::bam2, raw_field(false, {0xF4, 1, 0, 0, 0}), 11, "^CPU - BAM2 - 6 \\(PC=001000\\)\n$"},
    {"bam2_autoincrement_word_size", set::bam2, inc(5), 2, "^CPU - AM2 - 7 \\(t0 PC=1000\\)\n$"},
    {"bam2_autodecrement_word_size", set::bam2, dec(5), 2, "^CPU - BAM2 - 7 \\(PC=001000\\)\n$"},
    {"am3_reserved_main", set::am3, reserved_main, 2, "^CPU - AM3 - 1 \\(PC=001000\\)\n$"},
    {"am3_reserved_group7", set::am3, reserved_group7, 2, "^CPU - AM3 - 2 \\(PC=001000\\)\n$"},
    {"am3_group7a_without_bit4", set::am3, group7a_without_bit4, 2, "^CPU - AM3 - 4 \\(PC=001000\\)\n$"},
    {"am3_reserved_group7a_15", set::am3, reserved_group7a_15, 2, "^CPU - AM3 - 5 \\(PC=001000\\)\n$"},
    {"am3_quick", set::am3, quick(3), 2, "^CPU - AM3 - IMMQ \\(PC=001000\\)\n$"},
    {"am3_immediate", set::am3, imm(3), 2, "^CPU - AM3 - IMM \\(PC=001000\\)\n$"},
};

class V60AddressingStopTest : public ::testing::TestWithParam<error_case> {};

TEST_P(V60AddressingStopTest, StopsWithTheSetsReport)
{
    const error_case& c = GetParam();
    // 256 KB is enough for the scene, whose fill ends at 0x20000.
    scene s(1 << 18);
    s.place(c.op, c.size);
    EXPECT_V60_STOPS(s.cpu, decode(s.cpu, c.which), c.report);
}

// The row's name becomes part of the test's name, so it must be unique in the table and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Reports, V60AddressingStopTest, ::testing::ValuesIn(error_cases),
                         [](const auto& info) { return std::string(info.param.name); });

class V60Am2Reserved : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so the switch is removed even when an
    // assertion ended the test early; otherwise later tests would log as well.
    void TearDown() override { unsetenv("V60_LOG"); }
};

// The reserved main selector of AM2 is only logged: no bytes consumed, the
// previous results left in place.
TEST_F(V60Am2Reserved, IsLoggedAndLeavesThePreviousResult)
{
    scene s;
    s.place(reserved_main, 2);
    // Recognisable old values, since this case is about what the decode leaves untouched.
    s.cpu.m_amresult = 0xABCD;
    s.cpu.m_amflag = 1;
    // The switch may already be set in the environment the tests were started from.
    unsetenv("V60_LOG");
    ::testing::internal::CaptureStderr();
    // A length of 0 tells the caller that no field bytes were used, even though the mode byte was
    // examined.
    EXPECT_EQ(s.cpu.operand_address(), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(s.cpu.m_amresult, 0xABCDu);
    EXPECT_EQ(s.cpu.m_amflag, 1);

    setenv("V60_LOG", "1", 1);
    ::testing::internal::CaptureStderr();
    // Decodes again without another place(), so the first call must have kept the field's address
    // and m bit usable.
    EXPECT_EQ(s.cpu.operand_address(), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "CPU - AM2 - 1 (PC=001000)");
}

}  // namespace
