// The analyser on hand-assembled images: what it decodes, how it classifies,
// where functions start and end, and that it never reads past the image.

#include "core/recompiler/analyser.h"
#include "v60_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace v60enc;
using rec::instruction_kind;

namespace {

// Assembles small V60 programs into byte vectors, runs the analyser over them and compares the
// instructions, targets and function bodies it reports with the addresses the assembler handed
// out. Tests of whole programs fill an image, plant a jump at the reset address or name an entry
// in the hints, and pass the bytes to rec::analyse; two others drive rec::analyser directly, to
// look at a single decode or to lower its limit. Code has to be in the image before the analysis
// runs, and an image given a reset jump needs the full 16 MiB, since 0xFFFFF0 lies near its end.
struct image {
    explicit image(std::size_t size = 0x1000000) : bytes(size, 0) {}
    std::vector<uint8_t> bytes;
    // The copy does not grow the image: bytes must already reach the origin plus the length of the
    // code. A later program over the same addresses replaces the earlier one.
    void put(const assembler& a) { std::copy(a.code().begin(), a.code().end(), bytes.begin() + a.origin()); }
    void reset_to(uint32_t target)
    {
        assembler r(0xFFFFF0);
        r.emit("JMP", {direct(target)});
        put(r);
    }
};

// A set lets a test compare the starts without depending on the order of a.functions; two
// functions with one start would show up as a single element.
std::set<uint32_t> starts(const rec::analysis& a)
{
    std::set<uint32_t> s;
    for (const rec::function_body& f : a.functions)
        s.insert(f.start);
    return s;
}

// The reference points into a, so the analysis has to outlive it. A missing start throws, which
// gtest reports as a failure of the running test.
const rec::function_body& function_at(const rec::analysis& a, uint32_t start)
{
    const auto f = std::find_if(a.functions.begin(), a.functions.end(),
                                [start](const rec::function_body& b) { return b.start == start; });
    if (f == a.functions.end())
        throw std::out_of_range("no function");
    return *f;
}

TEST(analyser, an_empty_map_finds_the_functions_called_from_the_reset_address)
{
    image m;
    m.reset_to(0x1000);
    assembler main(0x1000);
    const uint32_t bsr = main.branch("BSR", 0x2000);
    const uint32_t call = main.emit("CALL", {direct(0x3000), R(0)});
    const uint32_t jsr = main.emit("JSR", {direct(0x4000)});
    const uint32_t jsr_pc = main.emit("JSR", {pc(0x3000)});
    const uint32_t self = main.here();
    // A jump to itself has no fall-through, so the walk ends here without needing a return.
    main.branch("BR", self);
    m.put(main);
    // The displacement counts from the first byte of the JSR itself, not from the instruction
    // after it.
    const uint32_t pc_relative = jsr_pc + 0x3000;
    for (uint32_t f : {0x2000u, 0x3000u, 0x4000u, pc_relative}) {
        assembler r(f);
        r.emit("RSR");
        m.put(r);
    }
    const rec::analysis a = rec::analyse(m.bytes, {}, true, {});
    // The jump at the reset address stays inside its function, so 0x1000 is no start, while the
    // target of each call is one.
    EXPECT_EQ(starts(a), (std::set<uint32_t>{0x2000, 0x3000, 0x4000, pc_relative, 0xFFFFF0}));
    const rec::function_body& top = function_at(a, 0xFFFFF0);
    // The start comes first although it is the highest address; the rest follow in ascending
    // order.
    EXPECT_EQ(top.instructions, (std::vector<uint32_t>{0xFFFFF0, bsr, call, jsr, jsr_pc, self}));
    EXPECT_EQ(a.instructions.at(call).targets, (std::vector<uint32_t>{0x3000}));
    EXPECT_EQ(a.instructions.at(jsr).targets, (std::vector<uint32_t>{0x4000}));
    EXPECT_EQ(a.instructions.at(jsr_pc).targets, (std::vector<uint32_t>{pc_relative}));
    EXPECT_EQ(a.instructions.at(self).kind, instruction_kind::jump);
}

// Displacements are added to the address of the instruction, here 0x1000: the bytes 34 12 are
// 0x1234, low byte first, and give 0x2234, while 00 FF is -0x100 and gives 0x0F00.
TEST(analyser, classification_of_branches_jumps_calls_and_returns)
{
    struct kind_case {
        const char* name;
        std::vector<uint8_t> bytes;
        instruction_kind kind;
        std::vector<uint32_t> targets;
        // Set where the destination comes from a register, from memory or through a trap; targets
        // is then empty.
        bool indirect;
    };
    constexpr uint32_t at = 0x1000;
    const kind_case cases[] = {
        {"be8_back", encode("BE", {rel(-4, 8)}), instruction_kind::branch, {at - 4}, false},
        {"bne16", encode("BNE", {rel(0x300, 16)}), instruction_kind::branch, {at + 0x300}, false},
        {"bv8_opcode_60", {0x60, 0x10}, instruction_kind::branch, {at + 0x10}, false},
        {"bv16_opcode_70", {0x70, 0x34, 0x12}, instruction_kind::branch, {at + 0x1234}, false},
        {"bgt16_opcode_7f_back", {0x7F, 0x00, 0xFF}, instruction_kind::branch, {at - 0x100}, false},
        {"br8_is_a_jump", encode("BR", {rel(6, 8)}), instruction_kind::jump, {at + 6}, false},
        {"br16_is_a_jump", encode("BR", {rel(-0x200, 16)}), instruction_kind::jump, {at - 0x200}, false},
        {"dbr_loop", encode("DBR", {R(3), rel(-8, 16)}), instruction_kind::branch, {at - 8}, false},
        {"tb", encode("TB", {R(3), rel(0x10, 16)}), instruction_kind::branch, {at + 0x10}, false},
        {"jmp_direct", encode("JMP", {direct(0x2468)}), instruction_kind::jump, {0x2468}, false},
        {"jmp_register_indirect", encode("JMP", {ind(5)}), instruction_kind::jump, {}, true},
        {"jsr_register_indirect", encode("JSR", {ind(5)}), instruction_kind::call, {}, true},
        {"call_pc_relative", encode("CALL", {pc(0x40), R(0)}), instruction_kind::call, {at + 0x40}, false},
        {"call_through_memory", encode("CALL", {direct_ind(0x2000), R(0)}), instruction_kind::call, {}, true},
        {"trap", encode("TRAP", {imm(0xA1)}), instruction_kind::call, {}, true},
        {"undefined_opcode", {0x6B, 0x00}, instruction_kind::bad, {}, false},
        {"invalid_addressing_mode", {0x2D, 0x80, 0xF7, 0x61}, instruction_kind::bad, {}, false},
    };
    for (const kind_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Some expected targets, such as 0x2468, lie past this 0x2000-byte image: a decode reports
        // them without the target having to be inside.
        image m(0x2000);
        std::copy(c.bytes.begin(), c.bytes.end(), m.bytes.begin() + at);
        const rec::analyser a(m.bytes, true, {});
        bool decoded = false;
        const rec::instruction_info in = a.decode(at, decoded);
        // Holds for the two bad cases too: an undefined opcode is a decoded instruction of kind
        // bad, not a failed decode.
        ASSERT_TRUE(decoded);
        EXPECT_EQ(in.kind, c.kind) << in.text;
        EXPECT_EQ(in.targets, c.targets) << in.text;
        EXPECT_EQ(in.indirect, c.indirect) << in.text;
        if (c.kind != instruction_kind::bad) {
            EXPECT_EQ(in.length, c.bytes.size());
        }
    }
}

TEST(analyser, a_split_ends_a_function_and_starts_its_own)
{
    image m;
    m.reset_to(0x1000);
    assembler main(0x1000);
    main.emit("NOP");
    // NOP is one byte long, so the split falls on 0x1001, where the code from 0x1000 would
    // otherwise simply run on.
    const uint32_t split = main.emit("NOP");
    const uint32_t loop = main.emit("ADD.W", {quick(1), R(0)});
    main.loop("DBR", 2, loop);
    main.emit("RSR");
    m.put(main);
    rec::hints h;
    h.splits = {split};
    const rec::analysis a = rec::analyse(m.bytes, h, true, {});
    EXPECT_EQ(function_at(a, 0xFFFFF0).instructions, (std::vector<uint32_t>{0xFFFFF0, 0x1000}));
    const rec::function_body& tail = function_at(a, split);
    EXPECT_EQ(tail.instructions.size(), 4u);  // nop, add, dbr (back into itself), rsr
}

TEST(analyser, edges_are_cleaned_and_followed)
{
    image m;
    m.reset_to(0x1000);
    assembler main(0x1000);
    const uint32_t normal = main.emit("NOP");
    const uint32_t branch = main.branch("BE", 0x1100);
    const uint32_t jump = main.emit("JMP", {ind(4)});
    m.put(main);
    for (uint32_t t : {0x1100u, 0x1200u}) {
        assembler r(t);
        r.emit("RSR");
        m.put(r);
    }
    rec::hints h;
    h.edges[normal] = {0x1200};                 // from a normal instruction: dropped
    // The BE takes three bytes here, which makes this the address of the JMP.
    h.edges[branch] = {branch + 3};             // only its fall-through: dropped
    h.edges[jump] = {0x1200, 0x1100};           // through a register: kept
    h.edges[0x9000] = {0x1200};                 // never decoded: dropped
    const rec::analysis a = rec::analyse(m.bytes, h, true, {});
    // The targets are held in a set, so the order given in the hint is lost and edge_targets comes
    // out ascending.
    EXPECT_EQ(a.edges, (std::map<uint32_t, std::set<uint32_t>>{{jump, {0x1100, 0x1200}}}));
    EXPECT_EQ(a.instructions.at(jump).edge_targets, (std::vector<uint32_t>{0x1100, 0x1200}));
    // Known edges do not make the jump a direct one; the flag still describes its operand.
    EXPECT_TRUE(a.instructions.at(jump).indirect);
    const std::vector<uint32_t>& body = function_at(a, 0xFFFFF0).instructions;
    // No branch in the code leads to 0x1200, so its RSR is in this body only because the walk
    // followed the edge, as a jump within the function and not as a call.
    EXPECT_NE(std::find(body.begin(), body.end(), 0x1200u), body.end());
}

TEST(analyser, code_reached_only_by_a_pc_line_belongs_to_no_function)
{
    image m;
    m.reset_to(0x1000);
    assembler main(0x1000);
    main.emit("RSR");
    m.put(main);
    assembler lone(0x5000);
    lone.emit("NOP");
    lone.emit("RSR");
    m.put(lone);
    rec::hints h;
    h.pcs = {0x5000};
    const rec::analysis a = rec::analyse(m.bytes, h, true, {});
    // The walk from the hint at 0x5000 goes on through the one-byte NOP to the RSR, yet no
    // function is made of the two.
    EXPECT_TRUE(a.instructions.contains(0x5001));
    EXPECT_EQ(starts(a), (std::set<uint32_t>{0xFFFFF0}));
}

TEST(analyser, an_executable_range_keeps_decoding_inside_it)
{
    image m;
    assembler ram(0x500000);
    ram.branch("BSR", 0x4FF000);  // outside: an entry, never decoded
    ram.emit("NOP");
    ram.emit("NOP");  // runs out of the range below
    m.put(ram);
    rec::hints h;
    h.entries = {0x500000};
    // The end of the range is exclusive: the BSR fills 0x500000 to 0x500002, the first NOP sits at
    // 0x500003, and the second, at 0x500004, is already outside.
    const rec::analysis a = rec::analyse(m.bytes, h, true, {{0x500000, 0x500004}});
    EXPECT_EQ(starts(a), (std::set<uint32_t>{0x500000}));
    EXPECT_FALSE(a.instructions.contains(0x4FF000));
    EXPECT_EQ(function_at(a, 0x500000).instructions, (std::vector<uint32_t>{0x500000, 0x500003}));
}

// A short image: nothing is read past its end, and the walk stops there.
TEST(analyser, an_instruction_past_the_end_of_a_short_image_is_not_decoded)
{
    assembler main(0x100);
    main.emit("NOP");
    main.emit("MOV.W", {imm(0x12345678), direct(0x500000)});  // ten bytes
    // Seven of the ten bytes remain, so the image ends at 0x108 while the MOV at 0x101 would need
    // bytes up to 0x10A.
    std::vector<uint8_t> bytes(main.code().begin(), main.code().end() - 3);
    bytes.insert(bytes.begin(), 0x100, 0);
    rec::hints h;
    h.entries = {0x100};
    const rec::analysis a = rec::analyse(bytes, h, true, {});
    EXPECT_TRUE(a.instructions.contains(0x100));
    EXPECT_FALSE(a.instructions.contains(0x101));
    EXPECT_EQ(function_at(a, 0x100).instructions, (std::vector<uint32_t>{0x100}));
    // Even an empty image.
    const rec::analysis none = rec::analyse({}, h, true, {});
    EXPECT_TRUE(none.instructions.empty());
}

// One exploration decodes at most its limit of instructions: two entries
// whose code together has exactly that many are decoded whole; one more
// instruction, and the exploration stops at the limit. (The build's limit is
// a million instructions, seconds of decoding: a small one stands in.)
TEST(analyser, an_exploration_decodes_up_to_its_limit_and_not_one_more)
{
    constexpr std::size_t limit = 100;
    for (std::size_t count : {limit, limit + 1}) {
        SCOPED_TRACE(count);
        std::vector<uint8_t> bytes(0x2000, 0);
        // The sizes are 60 and 40, then 60 and 41. Neither piece reaches 100 alone, so the limit
        // has to count across both entries.
        for (const auto& [at, n] : {std::pair<uint32_t, std::size_t>{0x100, 60}, {0x1000, count - 60}}) {
            assembler a(at);
            // Starting at 1 leaves room for the closing RSR, so each piece has exactly n
            // instructions.
            for (std::size_t i = 1; i < n; ++i)
                a.emit("NOP");
            a.emit("RSR");
            std::copy(a.code().begin(), a.code().end(), bytes.begin() + at);
        }
        rec::analyser a(bytes, true, {});
        a.decode_limit = limit;
        a.entries = {0x100, 0x1000};
        a.explore({});
        EXPECT_EQ(a.capped, count > limit);
        EXPECT_EQ(a.instructions.size(), limit);
    }
}

TEST(analyser, branch_targets_are_read_from_the_text)
{
    std::vector<uint32_t> t;
    EXPECT_TRUE(rec::parse_branch_target(t, "jmp     1234"));
    EXPECT_TRUE(rec::parse_branch_target(t, "jsr     FF001234[PC]"));
    EXPECT_FALSE(rec::parse_branch_target(t, "jmp     [R4]"));
    EXPECT_FALSE(rec::parse_branch_target(t, "jmp     @1234"));
    // A success appends to t and a failure leaves it alone. FF001234 is cut to its low 24 bits,
    // which gives 001234.
    EXPECT_EQ(t, (std::vector<uint32_t>{0x1234, 0x001234}));
}

}  // namespace
