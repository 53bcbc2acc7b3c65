// The extra objects Nebrix adds at display-list writes, chosen by the main
// CPU's program counter, on boards whose registers and memory the test sets.

#include "nbx_board.h"

#include "game/nebrix/hooks/extra_objects.h"
#include "v60_encoder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <map>

namespace {

using namespace nbx_test;
namespace nbx = game::nbx;

void set_reg(corvin& board, int n, uint32_t v) { board.cpu.m_regs[n] = v; }

std::vector<game::extra_object> write_at(corvin& board, uint32_t pc, uint32_t& index)
{
    board.cpu.PC() = pc;
    return board.gameplay.extra_objects(index);
}

TEST(nebrix_extra_objects, nothing_on_a_4_3_screen_with_the_switches_as_built)
{
    auto board = make_board();
    state(*board).replacement_pending = true;
    set_reg(*board, 11, 0x44 + 2 * 10);
    for (uint32_t pc : {0xC18C1u, 0xEADAEu, 0xD5525u, 0xC191Bu, 0xEB1EBu, 0x123456u}) {
        uint32_t index = 11;
        EXPECT_TRUE(write_at(*board, pc, index).empty()) << std::hex << pc;
        EXPECT_EQ(index, 11u);
    }
}

TEST(nebrix_extra_objects, side_repeat_counts)
{
    const int cases[][2] = {{0, 0}, {1, 1}, {64, 2}, {124, 3}, {200, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(nbx::side_repeat_count(c[0]), c[1]) << c[0];
}

TEST(nebrix_extra_objects, wall_segments_repeat_beside_the_view)
{
    auto board = make_board();
    widen(*board, 64);
    board->cpu.SP() = 0x40E000;
    put32(*board, 0x40E000, 0xC57D6);
    set_reg(*board, 31, 0x40E000);
    set_reg(*board, 1, 0x51111);
    set_reg(*board, 2, 0x222222);
    set_reg(*board, 3, 0x78 - 3);  // odd: the copies go right
    uint32_t index = 40;
    const std::vector<game::extra_object> r = write_at(*board, 0xC191B, index);
    ASSERT_EQ(r.size(), 2u);
    for (std::size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].texture, 0x51111u);
        EXPECT_EQ(r[i].polygon, 0x222222u);
        EXPECT_EQ(r[i].has_matrix, 1);
        EXPECT_EQ(r[i].matrix[0], 1.0f);
        EXPECT_EQ(r[i].matrix[9], 45.0f * float(i + 1));
        EXPECT_EQ(r[i].brightness, 1.0f);
    }
    index = 41;  // the segment's second word
    EXPECT_TRUE(write_at(*board, 0xC191B, index).empty());
    set_reg(*board, 3, 0x78 - 4);
    index = 50;
    EXPECT_EQ(write_at(*board, 0xC191B, index).at(1).matrix[9], -90.0f);
    set_reg(*board, 3, 0x78 - 0x14);  // past the segments that repeat
    index = 60;
    EXPECT_TRUE(write_at(*board, 0xC191B, index).empty());
    put32(*board, 0x40E000, 0xC57D8);  // another caller
    set_reg(*board, 3, 0x78 - 3);
    index = 70;
    EXPECT_TRUE(write_at(*board, 0xC191B, index).empty());
}

// Real V60 code reaches the hooks: register loads, then at the game's
// address `site` an instruction whose memory access the board hands to a
// hook, with the program counter the CPU itself holds there; the CPU runs
// from the first load to a branch to itself after the access.
void run_code_ending_at(corvin& board, uint32_t site, const std::vector<std::pair<uint32_t, int>>& setup,
                        const char* mnemonic, const std::vector<v60enc::operand>& access)
{
    using namespace v60enc;
    auto assemble = [&](uint32_t origin) {
        assembler a(origin);
        for (const auto& [value, reg] : setup)
            a.emit("MOV.W", {imm(value), R(reg)});
        const uint32_t at = a.emit(mnemonic, access);
        a.branch("BR", a.here());
        return std::pair{a, at};
    };
    const uint32_t setup_length = assemble(site).second - site;
    const auto [code, at] = assemble(site - setup_length);
    ASSERT_EQ(at, site);
    for (std::size_t i = 0; i < code.code().size(); ++i)
        board.roms.maincpu[code.origin() + i] = code.code()[i];
    board.cpu.PC() = code.origin();
    board.cpu.m_cycles = 0;
    board.cpu.run(int(setup.size() + 3) * v60::cycles_per_insn);
}

TEST(nebrix_extra_objects, a_v60_program_reaches_the_hooks_with_its_own_program_counter)
{
    // The wall segment's write at 0xC191B: a 32-bit store into list bank 0
    // at word 0x28, called from 0xC57D6 (the word at the stack pointer).
    for (const uint32_t site : {0xC191Bu, 0xC191Cu}) {
        auto board = make_board();
        widen(*board, 64);
        put32(*board, 0x40E000, 0xC57D6);
        run_code_ending_at(*board, site, {{0x40E000, 31}, {0x51111, 1}, {0x222222, 2}, {0x78 - 3, 3}, {0x600050, 5}},
                           "MOV.W", {v60enc::R(1), v60enc::ind(5)});
        EXPECT_EQ(board->list_banks[0][0x28], 0x1111) << "the store was made";
        const auto& extras = board->list_notes[0].extra_objects;
        const auto found = extras.find(0x28);
        if (site != 0xC191B) {
            EXPECT_TRUE(found == extras.end()) << "the same store one byte on is not the game's";
            continue;
        }
        ASSERT_TRUE(found != extras.end());
        ASSERT_EQ(found->second.size(), 2u);
        EXPECT_EQ(found->second[1].texture, 0x51111u);
        EXPECT_EQ(found->second[1].matrix[9], 90.0f);
    }

    // The read hook: a halfword read of an entry of the game's object table
    // at 0xDB1DD notes the entry's object.
    auto board = make_board();
    run_code_ending_at(*board, 0xDB1DD, {{0xDF3A4 + 28 * 3, 4}, {0x403300, 11}}, "MOV.H",
                       {v60enc::ind(4), v60enc::R(6)});
    EXPECT_EQ(state(*board).slot_keys, (std::map<uint32_t, uint32_t>{{0xDF3A4 + 28 * 3 - 26, 0x403300}}));
}

TEST(nebrix_extra_objects, the_swapped_model_replaces_the_next_object_once)
{
    program p;
    p.put32(0x23C022, 0x00ABCDEF);
    auto board = make_board(p);
    nbx::gameplay_state& s = state(*board);
    s.patches_off = false;
    s.replacement_pending = true;
    set_reg(*board, 11, 0x44 + 2 * 0x100);  // the object's list word is 0x100
    uint32_t index = 0x100;
    EXPECT_TRUE(write_at(*board, 0xC18C1, index).empty());
    EXPECT_TRUE(s.replacement_pending);
    index = 0x101;
    const std::vector<game::extra_object> r = write_at(*board, 0xC18C1, index);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(index, 0x100u);
    EXPECT_EQ(r[0].texture, 0x53777u);
    EXPECT_EQ(r[0].polygon, 0x00ABCDEFu);
    EXPECT_EQ(r[0].has_matrix, 0);
    EXPECT_FALSE(s.replacement_pending);
    index = 0x101;
    EXPECT_TRUE(write_at(*board, 0xC18C1, index).empty());
}

TEST(nebrix_extra_objects, the_object_grid_adds_its_far_rows)
{
    program p;
    const uint32_t r1 = 0x269AEE - 32;  // two rows before the table's end
    for (uint32_t e = 0; e < 8; ++e) {
        p.put32(r1 + 8 + 8 * e, 0x51000 + e);
        p.put32(r1 + 12 + 8 * e, 0x30000 + e);
    }
    auto board = make_board(p);
    nbx::gameplay_state& s = state(*board);
    s.object_capture = true;
    set_reg(*board, 1, r1);
    set_reg(*board, 3, 1);
    set_reg(*board, 4, 1);
    set_reg(*board, 25, 0x400000);
    put_float(*board, 0x407424, -512.0f);
    uint32_t index = 5;
    const std::vector<game::extra_object> r = write_at(*board, 0xD5525, index);
    ASSERT_EQ(r.size(), 8u);
    // Row 1, columns 3 down to 0, then row 2.
    EXPECT_EQ(r[0].texture, 0x51003u);
    EXPECT_EQ(r[0].polygon, 0x30003u);
    EXPECT_EQ(r[0].matrix[9], -2048.0f);
    EXPECT_EQ(r[0].matrix[11], 6144.0f);
    EXPECT_EQ(r[3].texture, 0x51000u);
    EXPECT_EQ(r[4].texture, 0x51007u);
    EXPECT_EQ(r[4].matrix[9], -4096.0f);
    EXPECT_EQ(s.grid_records, 8u);

    put_float(*board, 0x407424, -500.0f);  // the camera not far enough out
    EXPECT_TRUE(write_at(*board, 0xD5525, index).empty());
}

TEST(nebrix_extra_objects, ground_records_turn_by_heading_less_yaw)
{
    const game::extra_object o = nbx::ground_record(1, 2, 0x4000, 0x4000, 100.0f, 0.0f);
    EXPECT_FLOAT_EQ(o.matrix[0], 1.0f);
    EXPECT_NEAR(o.matrix[9], 0.0f, 1e-3f);  // yaw a quarter turn: x goes to z
    EXPECT_NEAR(o.matrix[11], 100.0f, 1e-3f);
    const game::extra_object q = nbx::ground_record(1, 2, 0x4000, 0, 0.0f, 0.0f);
    EXPECT_NEAR(q.matrix[2], -1.0f, 1e-6f);
    EXPECT_NEAR(q.matrix[6], 1.0f, 1e-6f);
}

TEST(nebrix_extra_objects, polygon_bounds_from_the_model_points)
{
    auto board = make_board();
    std::vector<uint8_t>& rom = board->roms.polygons;
    rom.assign(4 * 64, 0);
    auto word = [&](uint32_t i, uint32_t v) { std::memcpy(rom.data() + 4 * i, &v, 4); };
    auto point = [&](uint32_t i, float x, float y, float z) {
        word(i, std::bit_cast<uint32_t>(x));
        word(i + 1, std::bit_cast<uint32_t>(y));
        word(i + 2, std::bit_cast<uint32_t>(z));
    };
    point(4, -1, 0, 0);
    point(7, 1, 2, 0);
    word(10, 1);  // a further polygon
    point(14, 3, 0, 4);
    point(17, 0, -2, 0);
    word(20, 0);  // the last
    nbx::gameplay_state& s = state(*board);
    const nbx::model_bounds b = nbx::polygon_bounds(*board, s, 4);
    EXPECT_EQ(b.centre, (std::array<float, 3>{1.0f, 0.0f, 2.0f}));
    EXPECT_EQ(b.half, (std::array<float, 3>{2.0f, 2.0f, 2.0f}));
    EXPECT_FLOAT_EQ(b.radius, 5.0f);
    EXPECT_EQ(s.bounds_cache.size(), 1u);
    const nbx::model_bounds none = nbx::polygon_bounds(*board, s, 62);  // does not fit
    EXPECT_EQ(none.radius, 0.0f);
}

}  // namespace
