/*
 * Maps V60 opcode bytes to the mnemonic, format, operand descriptors and control-flow flags that
 * the decoder works from. The tables are built at compile time and are read-only afterwards. The
 * first byte indexes a table of 256 entries; some of these are mere group markers, which tell the
 * decoder to fetch a second byte and ask again for the real entry. Small helper functions create
 * the entries so that operand sizes stay in step with the descriptors, except where the CPU
 * decodes an operand with another size. Slots that no builder assigns keep the default-constructed
 * entry.
 */
#include "core/v60_disasm/v60_opcodes.h"

#include <array>

#include "core/v60_disasm/disasm_interface.h"

namespace v60dasm {
namespace {

constexpr uint32_t k_cond = util::disasm_interface::k_conditional;
constexpr uint32_t k_call = util::disasm_interface::k_call;
constexpr uint32_t k_ret = util::disasm_interface::k_return;

constexpr uint8_t B = k_size_byte;
constexpr uint8_t H = k_size_half;
constexpr uint8_t W = k_size_word;
constexpr uint8_t D = k_size_double;
// The address flag travels in the descriptor alone; entry() masks the descriptor with k_size_mask
// to get the decoding size.
constexpr uint8_t BA = k_size_byte | k_address_flag;  // bit string
constexpr uint8_t WA = k_size_word | k_address_flag;  // bit field

// An operand is described twice: desc1 and desc2 as listed, size1 and size2 as the CPU decodes it.
// Here the sizes are derived from the descriptors; cpu_sizes() replaces them afterwards where the
// two differ. The decoder hands both to decode_operand, so an entry must have them all set.
constexpr opcode_entry entry(const char* m, format f, uint8_t d1 = 0, uint8_t d2 = 0, uint32_t flags = 0)
{
    opcode_entry e;
    e.mnemonic = m;
    e.fmt = f;
    e.desc1 = d1;
    e.desc2 = d2;
    e.size1 = d1 & k_size_mask;
    e.size2 = d2 & k_size_mask;
    e.flags = flags;
    return e;
}

constexpr opcode_entry plain(const char* m, uint32_t flags = 0) { return entry(m, format::plain, 0, 0, flags); }
constexpr opcode_entry f1(const char* m, uint8_t d1, uint8_t d2) { return entry(m, format::f1, d1, d2); }
// The format byte chooses at decode time: with bit 7 set both operands are general fields,
// otherwise one is a register and bit 5 tells which. A format byte of 0x85 selects format II,
// while 0x25 makes register 5 the second operand.
constexpr opcode_entry f12(const char* m, uint8_t d1, uint8_t d2, uint32_t flags = 0)
{
    return entry(m, format::f1f2, d1, d2, flags);
}
// Both operands are general fields whatever bit 7 of the second byte holds, because that byte
// carries the sub-operation number and the two m bits.
constexpr opcode_entry f2(const char* m, uint8_t d1, uint8_t d2) { return entry(m, format::f2, d1, d2); }
// The three format VII helpers differ in their length bytes: f7a has one after each field, f7b one
// after the first field, f7c one after the second. With two one-byte fields the instruction takes
// 6, 5 and 5 bytes.
constexpr opcode_entry f7a(const char* m, uint8_t d1, uint8_t d2) { return entry(m, format::f7a, d1, d2); }
constexpr opcode_entry f7b(const char* m, uint8_t d1, uint8_t d2) { return entry(m, format::f7b, d1, d2); }
constexpr opcode_entry f7c(const char* m, uint8_t d1, uint8_t d2) { return entry(m, format::f7c, d1, d2); }

// The printed descriptors stay as the instruction set lists them; the CPU
// reads the immediates of these operands with other sizes.
constexpr opcode_entry cpu_sizes(opcode_entry e, uint8_t size1, uint8_t size2)
{
    e.size1 = size1;
    e.size2 = size2;
    return e;
}

using main_table = std::array<opcode_entry, 256>;
using group_table = std::array<opcode_entry, 32>;
using loop_table = std::array<opcode_entry, 8>;

// Format III comes in pairs: the even opcode has the field's m bit 0, the odd
// one m bit 1.
constexpr void f3_pair(main_table& t, unsigned opcode, const char* m, uint8_t d, uint32_t flags = 0)
{
    t[opcode] = entry(m, format::f3, d, 0, flags);
    t[opcode + 1] = entry(m, format::f3, d, 0, flags);
}

// Branch conditions in opcode order (low four bits); 11 has none.
constexpr std::array<const char*, 16> k_branch_names = {
    "bv", "bnv", "bl", "bnl", "be", "bne", "bnh", "bh", "bn", "bp", "br", nullptr, "blt", "bge", "ble", "bgt",
};

// Indices are opcode bytes written out literally. As the function is evaluated at compile time, an
// index outside the array stops the build. Gaps in the numbering are left at the default entry.
constexpr main_table build_main()
{
    main_table t{};

    t[0x00] = plain("halt");
    t[0x01] = f12("ldtask", W, W);
    t[0x02] = f12("stpr", W, W);
    t[0x03] = f12("getra", B, W);
    t[0x04] = f12("getpte", B, W);
    t[0x05] = f12("getate", B, D);
    t[0x08] = f12("rvbit", B, B);
    t[0x09] = f12("mov.b", B, B);
    t[0x0A] = f12("movs.bh", B, H);
    t[0x0B] = f12("movz.bh", B, H);
    t[0x0C] = f12("movs.bw", B, W);
    t[0x0D] = f12("movz.bw", B, W);

    t[0x10] = plain("clrtlba");
    t[0x12] = f12("ldpr", W, W);
    t[0x13] = f12("updpsw.w", W, W);
    t[0x14] = f12("updpte", B, W);
    t[0x15] = f12("update", B, D);
    t[0x19] = f12("movt.hb", H, B);
    t[0x1B] = f12("mov.h", H, H);
    t[0x1C] = f12("movs.hw", H, W);
    t[0x1D] = f12("movz.hw", H, W);

    t[0x20] = f12("in.b", B, B);
    // The port operand of OUT is decoded as a word address whatever the
    // transfer size, so an immediate port is four bytes long.
    t[0x21] = cpu_sizes(f12("out.b", B, B), B, W);
    t[0x22] = f12("in.h", H, H);
    t[0x23] = cpu_sizes(f12("out.h", H, H), H, W);
    t[0x24] = f12("in.w", W, W);
    t[0x25] = f12("out.w", W, W);
    t[0x29] = f12("movt.wb", W, B);
    t[0x2B] = f12("movt.wh", W, H);
    t[0x2C] = f12("rvbyt", W, W);
    t[0x2D] = f12("mov.w", W, W);

    t[0x38] = f12("not.b", B, B);
    t[0x39] = f12("neg.b", B, B);
    t[0x3A] = f12("not.h", H, H);
    t[0x3B] = f12("neg.h", H, H);
    t[0x3C] = f12("not.w", W, W);
    t[0x3D] = f12("neg.w", W, W);
    t[0x3F] = f12("mov.d", D, D);

    t[0x40] = f12("movea.b", B, W);
    // XCH is a format I instruction, but the CPU decodes it with the shared
    // two-operand decoder, which takes format II when bit 7 of the format
    // byte is set; the length follows the CPU.
    t[0x41] = f12("xch.b", B, B);
    t[0x42] = f12("movea.h", H, W);
    t[0x43] = f12("xch.h", H, H);
    t[0x44] = f12("movea.w", W, W);
    t[0x45] = f12("xch.w", W, W);
    t[0x47] = f12("setf", B, B);
    // Shares the three-byte layout of the long branches, an opcode and a signed 16-bit
    // displacement counted from the instruction's own address. The k_call flag is what sets it
    // apart in the result word.
    t[0x48] = entry("bsr", format::long_branch, 0, 0, k_call);
    t[0x49] = f12("call", B, W, k_call);
    t[0x4A] = f12("updpsw.h", W, W);
    t[0x4B] = f12("chlvl", B, B);
    // The one entry of this table restricted to format I; a set bit 7 in its format byte does not
    // switch the decoder to two general fields.
    t[0x4C] = f1("caxi", W, W);
    t[0x4D] = f12("chkar", B, B);
    t[0x4E] = f12("chkaw", B, B);
    t[0x4F] = f12("chkae", B, B);

    t[0x50] = f12("rem.b", B, B);
    t[0x51] = f12("remu.b", B, B);
    t[0x52] = f12("rem.h", H, H);
    t[0x53] = f12("remu.h", H, H);
    t[0x54] = f12("rem.w", W, W);
    t[0x55] = f12("remu.w", W, W);
    // These eight entries are markers without a mnemonic. The decoder recognises the format, reads
    // the second byte and replaces the entry through lookup(), so the null name is not printed.
    for (unsigned op = 0x58; op <= 0x5F; ++op)
        t[op] = entry(nullptr, format::group_5x);

    for (unsigned cond = 0; cond < 16; ++cond) {
        const char* name = k_branch_names[cond];
        if (!name)
            continue;  // 0x6B and 0x7B are not branches
        uint32_t flags = cond == 10 ? 0 : k_cond;  // br always branches
        // The same condition number serves both ranges: 4 is "be", giving 0x64 with an 8-bit
        // displacement (two bytes) and 0x74 with a 16-bit one (three bytes).
        t[0x60 + cond] = entry(name, format::short_branch, 0, 0, flags);
        t[0x70 + cond] = entry(name, format::long_branch, 0, 0, flags);
    }

    t[0x80] = f12("add.b", B, B);
    t[0x81] = f12("mul.b", B, B);
    t[0x82] = f12("add.h", H, H);
    t[0x83] = f12("mul.h", H, H);
    t[0x84] = f12("add.w", W, W);
    t[0x85] = f12("mul.w", W, W);
    // The extended multiply and divide entries pair a word source with a doubleword destination.
    t[0x86] = f12("mulx", W, D);
    t[0x87] = f12("test1", W, W);
    t[0x88] = f12("or.b", B, B);
    t[0x89] = f12("rot.b", B, B);
    t[0x8A] = f12("or.h", H, H);
    // Rotate and shift counts are byte operands whatever the size of the value, so an immediate
    // count takes one byte of data even in the .h and .w forms.
    t[0x8B] = f12("rot.h", B, H);
    t[0x8C] = f12("or.w", W, W);
    t[0x8D] = f12("rot.w", B, W);

    t[0x90] = f12("addc.b", B, B);
    t[0x91] = f12("mulu.b", B, B);
    t[0x92] = f12("addc.h", H, H);
    t[0x93] = f12("mulu.h", H, H);
    t[0x94] = f12("addc.w", W, W);
    t[0x95] = f12("mulu.w", W, W);
    t[0x96] = f12("mulux", W, D);
    t[0x97] = f12("set1", W, W);
    t[0x98] = f12("subc.b", B, B);
    t[0x99] = f12("rotc.b", B, B);
    t[0x9A] = f12("subc.h", H, H);
    t[0x9B] = f12("rotc.h", B, H);
    t[0x9C] = f12("subc.w", W, W);
    t[0x9D] = f12("rotc.w", B, W);

    t[0xA0] = f12("and.b", B, B);
    t[0xA1] = f12("div.b", B, B);
    t[0xA2] = f12("and.h", H, H);
    t[0xA3] = f12("div.h", H, H);
    t[0xA4] = f12("and.w", W, W);
    t[0xA5] = f12("div.w", W, W);
    t[0xA6] = f12("divx", W, D);
    t[0xA7] = f12("clr1", W, W);
    t[0xA8] = f12("sub.b", B, B);
    t[0xA9] = f12("shl.b", B, B);
    t[0xAA] = f12("sub.h", H, H);
    t[0xAB] = f12("shl.h", B, H);
    t[0xAC] = f12("sub.w", W, W);
    t[0xAD] = f12("shl.w", B, W);

    t[0xB0] = f12("xor.b", B, B);
    t[0xB1] = f12("divu.b", B, B);
    t[0xB2] = f12("xor.h", H, H);
    t[0xB3] = f12("divu.h", H, H);
    t[0xB4] = f12("xor.w", W, W);
    t[0xB5] = f12("divu.w", W, W);
    t[0xB6] = f12("divux", W, D);
    t[0xB7] = f12("not1", W, W);
    t[0xB8] = f12("cmp.b", B, B);
    t[0xB9] = f12("sha.b", B, B);
    t[0xBA] = f12("cmp.h", H, H);
    t[0xBB] = f12("sha.h", B, H);
    t[0xBC] = f12("cmp.w", W, W);
    t[0xBD] = f12("sha.w", B, W);

    // Both opcodes are markers like 0x58 to 0x5F, but here the top three bits of the second byte
    // select the operation.
    t[0xC6] = entry(nullptr, format::group_loop);
    t[0xC7] = entry(nullptr, format::group_loop);
    t[0xC8] = plain("brk", k_call);
    // Two flags together: the trap may or may not be taken, and when it is, control comes back.
    t[0xC9] = plain("brkv", k_cond | k_call);
    t[0xCA] = plain("rsr", k_ret);
    t[0xCB] = plain("trapfl");
    t[0xCC] = plain("dispose");
    t[0xCD] = plain("nop");

    f3_pair(t, 0xD0, "dec.b", B);
    f3_pair(t, 0xD2, "dec.h", H);
    f3_pair(t, 0xD4, "dec.w", W);
    // Carries no control-flow flag, just like br. The result word therefore looks the same as that
    // of an instruction that falls through, and a caller following control flow has to recognise
    // the jump from the text.
    f3_pair(t, 0xD6, "jmp", B);
    f3_pair(t, 0xD8, "inc.b", B);
    f3_pair(t, 0xDA, "inc.h", H);
    f3_pair(t, 0xDC, "inc.w", W);
    f3_pair(t, 0xDE, "prepare", W);
    f3_pair(t, 0xE0, "tasi", B);
    f3_pair(t, 0xE2, "ret", W, k_ret);
    f3_pair(t, 0xE4, "popm", W);
    f3_pair(t, 0xE6, "pop", W);
    f3_pair(t, 0xE8, "jsr", B, k_call);
    f3_pair(t, 0xEA, "retiu", H, k_ret);
    f3_pair(t, 0xEC, "pushm", W);
    f3_pair(t, 0xEE, "push", W);
    f3_pair(t, 0xF0, "test.b", B);
    f3_pair(t, 0xF2, "test.h", H);
    f3_pair(t, 0xF4, "test.w", W);
    f3_pair(t, 0xF6, "getpsw", W);
    f3_pair(t, 0xF8, "trap", B, k_call);
    f3_pair(t, 0xFA, "retis", H, k_ret);
    f3_pair(t, 0xFC, "sttask", W);
    // This has to run before the size overrides below, because it writes two complete entries with
    // size1 set to a byte. The entries are separate copies, so both need the override.
    f3_pair(t, 0xFE, "clrtlb", B);
    // The CPU reads CLRTLB's operand (and discards it) as a word.
    t[0xFE].size1 = W;
    t[0xFF].size1 = W;

    return t;
}

// Byte (0x58) and halfword (0x5A) strings share one layout.
constexpr group_table build_strings(bool half)
{
    const uint8_t s = half ? H : B;
    group_table t{};
    // The compare family is decoded with the byte size for halfword strings
    // too; only index scaling, register steps and immediates notice.
    t[0x00] = cpu_sizes(f7a(half ? "cmpc.h" : "cmpc.b", s, s), B, B);
    t[0x01] = cpu_sizes(f7a(half ? "cmpcf.h" : "cmpcf.b", s, s), B, B);
    t[0x02] = cpu_sizes(f7a(half ? "cmpcs.h" : "cmpcs.b", s, s), B, B);
    t[0x08] = f7a(half ? "movcu.h" : "movcu.b", s, s);
    t[0x09] = f7a(half ? "movcd.h" : "movcd.b", s, s);
    t[0x0A] = f7a(half ? "movcfu.h" : "movcfu.b", s, s);
    t[0x0B] = f7a(half ? "movcfd.h" : "movcfd.b", s, s);
    t[0x0C] = f7a(half ? "movcs.h" : "movcs.b", s, s);
    // The search and skip operations take a length for the first field only, hence format VII-b;
    // their second operand has no length byte.
    t[0x18] = f7b(half ? "schcu.h" : "schcu.b", s, s);
    t[0x19] = f7b(half ? "schcd.h" : "schcd.b", s, s);
    t[0x1A] = f7b(half ? "skpcu.h" : "skpcu.b", s, s);
    t[0x1B] = f7b(half ? "skpcd.h" : "skpcd.b", s, s);
    return t;
}

constexpr group_table build_decimal()
{
    group_table t{};
    t[0x00] = f7c("adddc", B, B);
    t[0x01] = f7c("subdc", B, B);
    t[0x02] = f7c("subrdc", B, B);
    // A packed byte holds two decimal digits, which fill a halfword once zoned. That is why the
    // operand sizes here are the reverse of those in cvtd.zp.
    t[0x10] = f7c("cvtd.pz", B, H);
    t[0x18] = f7c("cvtd.zp", H, B);
    return t;
}

constexpr group_table build_bit_strings()
{
    group_table t{};
    t[0x00] = f7b("sch0bsu", BA, W);
    t[0x01] = f7b("sch0bsd", BA, W);
    t[0x02] = f7b("sch1bsu", BA, W);
    t[0x03] = f7b("sch1bsd", BA, W);
    // Position in the list fixes the opcode: the names fill 0x08 to 0x0B in order, so inserting or
    // swapping one renumbers those after it. The logic list below works the same way from 0x10 to
    // 0x1B.
    constexpr std::array<const char*, 4> moves = {"movbsu", "movbsd", "notbsu", "notbsd"};
    for (unsigned i = 0; i < moves.size(); ++i)
        t[0x08 + i] = f7b(moves[i], BA, BA);
    constexpr std::array<const char*, 12> logic = {
        "andbsu", "andbsd", "andnbsu", "andnbsd", "orbsu", "orbsd",
        "ornbsu", "ornbsd", "xorbsu",  "xorbsd",  "xornbsu", "xornbsd",
    };
    for (unsigned i = 0; i < logic.size(); ++i)
        t[0x10 + i] = f7b(logic[i], BA, BA);
    return t;
}

// Single (0x5C) and double (0x5E) precision share one layout.
constexpr group_table build_float(bool dbl)
{
    group_table t{};
    t[0x00] = f2(dbl ? "cmpf.l" : "cmpf.s", W, W);
    t[0x08] = f2(dbl ? "movf.l" : "movf.s", W, W);
    t[0x09] = f2(dbl ? "negf.l" : "negf.s", W, W);
    t[0x0A] = f2(dbl ? "absf.l" : "absf.s", W, W);
    // The first operand is a halfword in both precisions, unlike the word operands of the other
    // entries here.
    t[0x10] = f2(dbl ? "sclf.l" : "sclf.s", H, W);
    t[0x18] = f2(dbl ? "addf.l" : "addf.s", W, W);
    t[0x19] = f2(dbl ? "subf.l" : "subf.s", W, W);
    t[0x1A] = f2(dbl ? "mulf.l" : "mulf.s", W, W);
    t[0x1B] = f2(dbl ? "divf.l" : "divf.s", W, W);
    return t;
}

constexpr group_table build_bit_fields()
{
    group_table t{};
    t[0x00] = f7b("cmpbfs", WA, W);
    t[0x01] = f7b("cmpbfz", WA, W);
    t[0x02] = f7b("cmpbfl", WA, W);
    t[0x08] = f7b("extbfs", WA, W);
    t[0x09] = f7b("extbfz", WA, W);
    t[0x0A] = f7b("extbfl", WA, W);
    // The insert operations have the bit field as their second operand, so they use format VII-c
    // where the compare and extract ones use VII-b. Either way the length byte directly follows
    // the bit field.
    t[0x18] = f7c("insbfr", W, WA);
    t[0x19] = f7c("insbfl", W, WA);
    return t;
}

constexpr group_table build_conversions()
{
    group_table t{};
    // The CPU converts between a word integer and a single-precision word:
    // both operands are decoded as words.
    t[0x00] = cpu_sizes(f2("cvt.ws", W, B), W, W);
    t[0x01] = cpu_sizes(f2("cvt.sw", B, W), W, W);
    t[0x08] = f2("cvt.ls", H, B);
    t[0x09] = f2("cvt.lw", H, W);
    t[0x10] = f2("cvt.sl", B, H);
    t[0x11] = f2("cvt.wl", W, H);
    return t;
}

// Slot numbers are the top three bits of the second byte: 0xA0 gives slot 5, which is dbr after
// 0xC6 and tb after 0xC7. Unlike br in the main table, dbr is flagged conditional too.
constexpr loop_table build_loops(bool c7)
{
    constexpr std::array<const char*, 8> c6_names = {"dbv", "dbl", "dbe", "dbnh", "dbn", "dbr", "dblt", "dble"};
    constexpr std::array<const char*, 8> c7_names = {"dbnv", "dbnl", "dbne", "dbh", "dbp", "tb", "dbge", "dbgt"};
    loop_table t{};
    for (unsigned i = 0; i < 8; ++i)
        t[i] = entry(c7 ? c7_names[i] : c6_names[i], format::loop, 0, 0, k_cond);
    return t;
}

constexpr main_table k_main = build_main();

// Indexed by main opcode - 0x58.
constexpr std::array<group_table, 8> k_groups = {
    build_strings(false), build_decimal(), build_strings(true), build_bit_strings(),
    build_float(false),   build_bit_fields(), build_float(true), build_conversions(),
};

// The order matters, as lookup() indexes with the low opcode bit: 0 for 0xC6 and 1 for 0xC7.
constexpr std::array<loop_table, 2> k_loops = {build_loops(false), build_loops(true)};

}  // namespace

// Returns group markers as they are, which lets the decoder find out whether a second byte belongs
// to the opcode before reading it. An 8-bit index cannot leave the table, and the reference stays
// valid for the whole run.
const opcode_entry& main_entry(uint8_t opcode) { return k_main[opcode]; }

const opcode_entry& lookup(uint8_t opcode, uint8_t second)
{
    const opcode_entry& e = k_main[opcode];
    switch (e.fmt) {
    // The mask drops the m bits that share the byte with the sub-operation. For 0x5B followed by
    // 0x48, table 3 and slot 0x08 give movbsu, and bit 6 is left for the decoder as the first
    // field's m bit.
    case format::group_5x: return k_groups[opcode - 0x58][second & 0x1F];
    // The low five bits play no part in the choice: 0xC7 followed by 0x45 gives table 1, slot 2,
    // which is dbne.
    case format::group_loop: return k_loops[opcode & 1][second >> 5];
    // For an opcode outside the groups the second byte is ignored and the result equals
    // main_entry().
    default: return e;
    }
}

}  // namespace v60dasm
