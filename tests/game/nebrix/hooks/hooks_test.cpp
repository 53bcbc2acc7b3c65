// Nebrix's hooks called through the board's hook table the way the board
// calls them, with the game's registers and RAM set as its routines leave
// them.

#include "nbx_board.h"

#include "game/nebrix/hooks/capture.h"
#include "game/nebrix/hooks/rules.h"

#include <gtest/gtest.h>

#include <bit>

namespace {

using namespace nbx_test;
namespace nbx = game::nbx;

// Float words pass through the hooks as raw 32-bit patterns, so the expected values are built the
// same way and compare bit for bit, with no rounding allowance.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

void set_reg(corvin& board, int n, uint32_t v) { board.cpu.m_regs[n] = v; }

TEST(nebrix_rules, extra_view_steps)
{
    // Each pair is an input and its expected step count. Zero and below give 0, 1 to 124 give 1,
    // and 200 gives 2; the table does not pin where between 124 and 200 the second step starts.
    const int cases[][2] = {{-5, 0}, {0, 0}, {1, 1}, {64, 1}, {124, 1}, {200, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(nbx::extra_view_steps(c[0]), c[1]) << c[0];
}

TEST(nebrix_rules, geometry_value_rule)
{
    // Each listed place has its own limit and a value below it becomes 0: at 0xDDED0, 0x13FFF is
    // dropped and 0x14000 stays, while at 0xD1D38 0x7000 already stays. A place the rule does not
    // list, such as 0x12345, passes its value, and so does every place when off is true.
    const struct {
        bool off;
        uint32_t pc, value, result;
    } cases[] = {
        {true, 0xDDED0, 5, 5},         {false, 0xDDED0, 0x13FFF, 0}, {false, 0xDDED0, 0x14000, 0x14000},
        {false, 0xCDFD8, 0x6FFF, 0},   {false, 0xD1D38, 0x7000, 0x7000}, {false, 0xE7FD3, 1, 0},
        {false, 0x12345, 1, 1},        {true, 0xCDFD8, 1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nbx::geometry_value_rule(c.off, c.pc, c.value), c.result) << std::hex << c.pc << " " << c.value;
}

TEST(nebrix_rules, flag_byte_and_viewport_word_rules)
{
    // Only the low byte decides, but the whole value comes back: 0x127F ends in 0x7F and keeps its
    // upper bits.
    EXPECT_EQ(nbx::flag_byte_rule(false, 0x127F), 0x127Fu);
    EXPECT_EQ(nbx::flag_byte_rule(false, 0x80), 0xFFFFFFFFu);
    EXPECT_EQ(nbx::flag_byte_rule(true, 0x80), 0x80u);
    // The margin is added to the size of the number: word 2 goes from 248 to 312, and word 3 moves
    // away from zero, from -248 to -258. Another word index, a value other than 248 such as 248.5,
    // or a margin of 0 leaves the word alone.
    EXPECT_EQ(nbx::viewport_word_rule(2, bits(248.0f), 64), bits(312.0f));
    EXPECT_EQ(nbx::viewport_word_rule(3, bits(-248.0f), 10), bits(-258.0f));
    EXPECT_EQ(nbx::viewport_word_rule(4, bits(248.0f), 64), bits(248.0f));
    EXPECT_EQ(nbx::viewport_word_rule(2, bits(248.5f), 64), bits(248.5f));
    EXPECT_EQ(nbx::viewport_word_rule(2, bits(248.0f), 0), bits(248.0f));
}

TEST(nebrix_rules, the_flag_byte_kept_is_0x7f_alone)
{
    // 0x7F00 is here to show that 0x7F in a higher byte does not count, and 0xFFFFFF7F to show
    // that upper bits do not spoil a match.
    const struct {
        uint32_t value;
        bool kept;
    } cases[] = {{0x7F, true}, {0x17F, true}, {0xFFFFFF7F, true}, {0xFF, false}, {0x7E, false}, {0x80, false},
                 {0x0, false}, {0x7F00, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(nbx::flag_byte_rule(false, c.value), c.kept ? c.value : 0xFFFFFFFFu) << std::hex << c.value;
        EXPECT_EQ(nbx::flag_byte_rule(true, c.value), c.value) << std::hex << c.value;
    }
    // The hook reading the object's flag byte with the patches on: 0x7F
    // stays, every other byte reads as 0xFF.
    auto board = make_board();
    state(*board).patches_off = false;
    set_reg(*board, 20, 0x401000);
    // Unlike the rule, the hook returns a bare byte: 0x17F comes back as 0x7F and a rejected value
    // as 0xFF, not as 32 one bits.
    for (const auto& c : cases)
        EXPECT_EQ(board->gameplay.read16(0xDC336, 0x40103A, uint16_t(c.value)), c.kept ? 0x7F : 0xFF)
            << std::hex << c.value;
}

// With the patches off (as built) no hook changes a value, whatever the
// place: each of these is changed once the patches are on.
TEST(nebrix_hooks, with_the_patches_off_every_value_passes_untouched)
{
    // Every row must be a value the patches alter, since the patched runs below require all of
    // them to change. The geometry rows carry address 0 because geometry_read takes no address.
    const struct {
        char kind;  // '4' read32, '2' read16, 'g' geometry_read
        uint32_t pc, address, value;
    } reads[] = {
        {'4', 0xC18AF, 0x401002, 0x23C016}, {'4', 0xC18AF, 0x401002, 0x23B692}, {'4', 0xC18AA, 0x401006, 0x5360F},
        {'2', 0xDC336, 0x40103A, 0x80},     {'2', 0xDC341, 0x409009, 2},        {'2', 0xDCE68, 0x401044, 0x1234},
        {'g', 0xDDED0, 0, 0x13FFF},         {'g', 0xCDFD8, 0, 0x10},            {'g', 0xD1D38, 0, 0x6FFF},
        {'g', 0xE7FD3, 0, 1},
    };
    // The patched runs are the control: they prove that each row can change, so the unpatched runs
    // cannot pass merely because a row misses its place. Capture is tried both ways because it has
    // geometry rules of its own.
    for (const bool patched : {false, true}) {
        for (const bool capture : {false, true}) {
            // A fresh board for each combination keeps the counters and the pending flag of one
            // run out of the next.
            auto board = make_board();
            nbx::gameplay_state& s = state(*board);
            s.patches_off = !patched;
            s.object_capture = capture;
            set_reg(*board, 20, 0x401000);
            set_reg(*board, 25, 0x402000);
            auto& g = board->gameplay;
            int changed = 0;
            for (const auto& r : reads) {
                const uint32_t out = r.kind == '4'   ? g.read32(r.pc, r.address, r.value)
                                     : r.kind == '2' ? g.read16(r.pc, r.address, uint16_t(r.value))
                                                     : g.geometry_read(r.pc, r.value);
                if (!patched) {
                    EXPECT_EQ(out, r.value) << capture << std::hex << " pc " << r.pc << " value " << r.value;
                }
                changed += out != r.value;
            }
            if (patched) {
                EXPECT_EQ(changed, int(std::size(reads))) << capture << ": each place is one the patches change";
            } else {
                // Besides returning the values as they came, the hooks must leave no trace in the
                // state that a later read could act on.
                EXPECT_EQ(s.zeroed_values + s.patched_reads, 0u) << capture;
                EXPECT_FALSE(s.replacement_pending) << capture;
            }
        }
    }
}

TEST(nebrix_hooks, the_viewport_command_widens_its_third_and_fourth_words)
{
    auto board = make_board();
    widen(*board, 64);
    // The hook counts its way through the command in viewport_word, so the words must be written
    // one at a time and in order.
    auto& write = board->gameplay.geometry_write;
    // The command, then its parameter words 0 to 5, then a word after it.
    const uint32_t words[] = {49, 7, 8, bits(248.0f), bits(-248.0f), bits(248.0f), 9, bits(248.0f)};
    const uint32_t expected[] = {49, 7, 8, bits(312.0f), bits(-312.0f), bits(248.0f), 9, bits(248.0f)};
    for (std::size_t i = 0; i < std::size(words); ++i)
        EXPECT_EQ(write(0, words[i]), expected[i]) << i;
    // -1 means that no command is being followed, which is also what reset restores.
    EXPECT_EQ(state(*board).viewport_word, -1);

    // A 4:3 frame: the command passes unchanged.
    board->wide_frame = false;
    // Only wide_frame has changed since the widened run, so that flag alone is enough to stop the
    // widening.
    for (uint32_t w : {49u, 7u, 8u, bits(248.0f), bits(-248.0f)})
        EXPECT_EQ(write(0, w), w);
}

TEST(nebrix_hooks, with_the_switches_as_built_the_reads_change_nothing)
{
    auto board = make_board();
    set_reg(*board, 20, 0x401000);
    set_reg(*board, 25, 0x400000);
    auto& g = board->gameplay;
    for (uint32_t value : {0x23C016u, 0x23B68Eu})
        EXPECT_EQ(g.read32(0xC18AF, 0x401002, value), value);
    EXPECT_EQ(g.read32(0xC18AA, 0x401006, 0x451A8), 0x451A8u);
    EXPECT_EQ(g.read16(0xDC336, 0x40103A, 0x80), 0x80);
    EXPECT_EQ(g.read16(0xDC341, 0x407009, 2), 2);
    EXPECT_EQ(g.read16(0xDCE68, 0x401044, 0x1234), 0x1234);
    // 5 lies under the limits at the first two places, so the patches would turn it into 0 there.
    // The last two places are ones that object capture acts on, and it is off here as well.
    for (uint32_t pc : {0xDDED0u, 0xCDFD8u, 0xDDE54u, 0xEAE35u})
        EXPECT_EQ(g.geometry_read(pc, 5), 5u);
    EXPECT_FALSE(state(*board).replacement_pending);
    EXPECT_EQ(state(*board).zeroed_values, 0u);
}

TEST(nebrix_hooks, patched_reads)
{
    auto board = make_board();
    nbx::gameplay_state& s = state(*board);
    s.patches_off = false;
    set_reg(*board, 20, 0x401000);
    set_reg(*board, 25, 0x402000);
    auto& g = board->gameplay;
    // Place, address and value must all match for a replacement. The fourth row differs from the
    // third only in its address, 0x53699 is one past a known value, and 0xC18AB is one past a
    // known place; all three pass unchanged.
    const struct {
        uint32_t pc, address, value, result;
    } reads32[] = {
        {0xC18AF, 0x401002, 0x23B68E, 0x23B682}, {0xC18AF, 0x401002, 0x23B696, 0x23B68A},
        {0xC18AF, 0x401002, 0x23C016, 0x23C01E}, {0xC18AF, 0x401006, 0x23C016, 0x23C016},
        {0xC18AA, 0x401006, 0x45224, 0x450DA},   {0xC18AA, 0x401006, 0x53698, 0x536AD},
        {0xC18AA, 0x401006, 0x53699, 0x53699},   {0xC18AB, 0x401006, 0x45224, 0x45224},
    };
    for (const auto& c : reads32)
        EXPECT_EQ(g.read32(c.pc, c.address, c.value), c.result) << std::hex << c.pc << " " << c.value;
    // Five of the eight reads above return a different value, yet the counter stands at 1, so it
    // is not a count of replaced words.
    EXPECT_TRUE(s.replacement_pending);
    EXPECT_EQ(s.patched_reads, 1u);

    EXPECT_EQ(g.read16(0xDC336, 0x40103A, 0x127F), 0x7F);
    EXPECT_EQ(g.read16(0xDC336, 0x40103A, 0x80), 0xFF);
    EXPECT_EQ(g.read16(0xDC336, 0x40103A, 0xFF), 0xFF);
    EXPECT_EQ(s.patched_reads, 3u);
    // Only the value 2 is turned into 0 here; 3 passes.
    EXPECT_EQ(g.read16(0xDC341, 0x409009, 2), 0);
    EXPECT_EQ(g.read16(0xDC341, 0x409009, 3), 3);
    // The fade word: all ones unless the object's flag byte is 0xFF and the
    // game's mode byte is not 2.
    EXPECT_EQ(g.read16(0xDCE68, 0x401044, 0x1234), 0xFFFF);
    // The fade rule looks at the flag byte in RAM, not at the value being read, so the byte has to
    // be stored before the next read.
    put8(*board, 0x40103A, 0xFF);
    EXPECT_EQ(g.read16(0xDCE68, 0x401044, 0x1234), 0x1234);
    // The flag byte is still 0xFF, so this mode byte alone brings the all-ones word back. Its
    // address is register 25 plus 0x7009.
    put8(*board, 0x409009, 2);
    EXPECT_EQ(g.read16(0xDCE68, 0x401044, 0x1234), 0xFFFF);
}

TEST(nebrix_hooks, the_read16_hook_records_slot_keys_and_the_capture_list)
{
    auto board = make_board();
    nbx::gameplay_state& s = state(*board);
    auto& g = board->gameplay;
    // Register 11 holds the value to be recorded, and register 4 the table address it is recorded
    // for.
    set_reg(*board, 11, 0x403300);
    set_reg(*board, 4, 0xDF3A4 + 28 * 37);
    EXPECT_EQ(g.read16(0xDB1DD, 0xDF3A4 + 28 * 37, 0x55), 0x55);
    // Entries of 28 bytes start 26 bytes before the address read. Entry 37 starts at 0xDF796 and
    // ends at 0xDF7B2, which is where the table of 20-byte entries begins, so there is no entry
    // 38.
    set_reg(*board, 4, 0xDF3A4 + 28 * 38);
    g.read16(0xDB46D, 0xDF3A4 + 28 * 38, 0);  // past the table
    set_reg(*board, 4, 0xDF3A5);
    g.read16(0xDB46D, 0xDF3A5, 0);  // not on an entry
    set_reg(*board, 4, 0xDF7C2 + 20 * 4);
    set_reg(*board, 11, 0x403400);
    g.read16(0xDB85B, 0xDF7C2 + 20 * 4, 0);
    // Keys are the starts of the entries, 26 or 16 bytes below the address read. Comparing the
    // whole map also proves that the two rejected reads recorded nothing.
    const std::map<uint32_t, uint32_t> expected{{0xDF3A4 + 28 * 37 - 26, 0x403300}, {0xDF7C2 + 80 - 16, 0x403400}};
    EXPECT_EQ(s.slot_keys, expected);

    // The list and the flag are filled beforehand so that the read at 0xDBE87 can be seen to clear
    // both as it takes its new base from register 20.
    s.object_lists[1] = {game::extra_object{}};
    set_reg(*board, 4, 0x1234);
    set_reg(*board, 20, 0x405000);
    s.capture_flag = true;
    g.read16(0xDBE87, 0x1234, 0);
    EXPECT_FALSE(s.capture_flag);
    EXPECT_EQ(s.capture_base, 0x405000u);
    EXPECT_TRUE(s.object_lists.empty());

    set_reg(*board, 25, 0x400000);
    set_reg(*board, 0, 0x8001);
    g.read16(0xDBEE0, 0x4077C4, 0x0001);
    EXPECT_TRUE(s.capture_flag);
    // The flag follows each read and does not latch: with register 0 unchanged, the value 1 raised
    // it and 2 lowers it again.
    g.read16(0xDBEE0, 0x4077C4, 0x0002);
    EXPECT_FALSE(s.capture_flag);
}

TEST(nebrix_hooks, geometry_reads_with_object_capture)
{
    auto board = make_board();
    nbx::gameplay_state& s = state(*board);
    s.object_capture = true;
    auto& read = board->gameplay.geometry_read;
    // Capture caps the value at 0x13FFF; smaller values such as 0x100 pass.
    EXPECT_EQ(read(0xDDED0, 0x20000), 0x13FFFu);
    EXPECT_EQ(read(0xDDED0, 0x100), 0x100u);
    // 0xBF800000 is -1.0f. Both zeros and, at the other place, 2.0 are brought down to it, while
    // -3.0 further below is already lower and stays.
    EXPECT_EQ(read(0xDDE54, 0x00000000), 0xBF800000u);
    EXPECT_EQ(read(0xDDE54, 0x80000000), 0xBF800000u);
    EXPECT_EQ(read(0xDDE54, 0xBF800000), 0xBF800000u);
    EXPECT_EQ(read(0xDE0A7, bits(2.0f)), 0xBF800000u);

    // With both switches on the cap comes before the patch limit: 0x20000 is first cut to 0x13FFF,
    // which is below 0x14000 and so becomes 0. The limit alone would have kept 0x20000.
    s.patches_off = false;
    EXPECT_EQ(read(0xDDED0, 0x20000), 0u);
    EXPECT_EQ(read(0xDDE54, bits(-3.0f)), bits(-3.0f));  // above 0x6FFF: the tail keeps it
    EXPECT_EQ(read(0xCDFD8, 0x10), 0u);
    EXPECT_EQ(s.zeroed_values, 2u);
}

// The scale of a far object, with the object's scale word in the program
// just below the address in register 28.
std::unique_ptr<corvin> scale_board(float scale)
{
    program p;
    p.put32(0x99BFC, bits(scale));
    auto board = make_board(p);
    state(*board).object_capture = true;
    set_reg(*board, 28, 0x99C00);
    return board;
}

TEST(nebrix_hooks, the_scale_floor_keeps_the_last_good_ratios)
{
    auto board = scale_board(0.9f);
    nbx::gameplay_state& s = state(*board);
    auto& read = board->gameplay.geometry_read;
    // The ratio is the value read over the object's scale word, 1.8 / 0.9 = 2. A scale of 0.9 is
    // large enough for the value to pass unchanged.
    EXPECT_EQ(read(0xEAE2D, bits(1.8f)), bits(1.8f));
    // The ratios count as good only after the read at 0xEAE35, so a half-finished set is not used.
    EXPECT_FALSE(s.ratio_valid);
    EXPECT_EQ(read(0xEAE35, bits(0.9f)), bits(0.9f));
    EXPECT_TRUE(s.ratio_valid);
    EXPECT_FLOAT_EQ(s.ratio[0], 2.0f);

    auto small = scale_board(0.1f);
    nbx::gameplay_state& t = state(*small);
    auto& floor = small->gameplay.geometry_read;
    EXPECT_EQ(floor(0xEAE2D, bits(0.2f)), bits(0.2f));  // no good ratio yet
    // The ratios are set by hand because this board's scale of 0.1 is too small to yield good
    // ones.
    t.ratio = {2.0f, 1.0f, 1.0f};
    t.ratio_valid = true;
    // The small scale is replaced by 0.45 and multiplied by the kept ratio: 0.45 * 2 = 0.9 here,
    // and 0.45 * 1 at the next place.
    EXPECT_EQ(floor(0xEAE2D, bits(0.2f)), bits(0.45f * 2.0f));
    EXPECT_EQ(floor(0xEAE35, bits(0.2f)), bits(0.45f));
    // Two reads were raised but the count is 1, so it does not go up with every read.
    EXPECT_EQ(t.floored_scales, 1u);
    set_reg(*small, 28, 0x99CE4);  // outside the scale table
    EXPECT_EQ(floor(0xEAE2D, bits(0.2f)), bits(0.2f));
}

TEST(nebrix_hooks, wide_decision_layer_rules_and_frame_start)
{
    auto board = make_board();
    nbx::gameplay_state& s = state(*board);
    auto& g = board->gameplay;
    // Only scene 3, step 3 and a set flag together refuse the wide picture; each other row changes
    // one of the three and gets it.
    const struct {
        uint8_t scene, step, flag;
        bool wide;
    } cases[] = {{3, 3, 0, true}, {3, 3, 1, false}, {3, 2, 1, true}, {13, 3, 1, true}};
    for (const auto& c : cases) {
        put8(*board, 0x40F008, c.scene);
        put8(*board, 0x40F009, c.step);
        put8(*board, 0x40F783, c.flag);
        EXPECT_EQ(g.decide_wide(0, false), c.wide) << int(c.scene) << " " << int(c.step) << " " << int(c.flag);
    }

    EXPECT_EQ(g.layer_key(3), 1u);
    EXPECT_EQ(g.layer_key(2), 0u);
    s.fill_layer3 = false;
    EXPECT_EQ(g.layer_key(3), 0u);
    EXPECT_EQ(g.layer_reuse(6, false), 1);
    // This tile word changes the answer for 6 alone; 5 still gives 1 below.
    board->tiles.tile_ram[0x5007] = 0x8000;
    EXPECT_EQ(g.layer_reuse(6, false), 2);
    EXPECT_EQ(g.layer_reuse(5, false), 1);

    // The briefing: scene 3 with the game's briefing byte set.
    set_reg(*board, 25, 0x400000);
    put8(*board, 0x40F008, 3);
    put8(*board, 0x40F009, 2);
    put8(*board, 0x407770, 1);
    // A marker entry: it must survive while the scene lasts and be gone once the scene ends.
    s.slot_keys[1] = 2;
    s.object_capture = true;
    g.frame_begin();
    EXPECT_TRUE(s.capture_scene);
    EXPECT_FALSE(s.slot_keys.empty());
    // Moving the step byte on does not end the scene while the briefing byte is still set.
    put8(*board, 0x40F009, 5);
    g.frame_begin();
    EXPECT_TRUE(s.capture_scene);
    put8(*board, 0x407770, 0);
    g.frame_begin();
    EXPECT_FALSE(s.capture_scene);
    EXPECT_TRUE(s.slot_keys.empty());
}

TEST(nebrix_hooks, reset_clears_the_run_but_keeps_the_switches)
{
    auto board = make_board();
    nbx::gameplay_state& s = state(*board);
    s.patches_off = false;
    // Left at 3, the next word written after a reset would be taken for a parameter of a command
    // that is no longer running.
    s.viewport_word = 3;
    s.capture_flag = true;
    s.capture_base = 9;
    s.slot_keys[1] = 2;
    s.capture_store.objects.resize(2);
    s.zeroed_values = 4;
    board->gameplay.reset();
    EXPECT_EQ(s.viewport_word, -1);
    EXPECT_FALSE(s.capture_flag);
    EXPECT_EQ(s.capture_base, 0u);
    EXPECT_TRUE(s.slot_keys.empty());
    EXPECT_TRUE(s.capture_store.objects.empty());
    EXPECT_FALSE(s.patches_off);
    // The counter outlives the reset just as the switch does.
    EXPECT_EQ(s.zeroed_values, 4u);
}

// The coarse ground grid: 16 x 16 offsets at 0xB40AE, each relative to its
// own entry, to records of kind 0 or 3 (with an angle) before two words.
program coarse_grid_program()
{
    program p;
    const uint32_t records = 0xB8000;
    for (uint32_t n = 0; n < 256; ++n) {
        const uint32_t entry = 0xB40AE + 2 * n;
        const uint32_t record = records + 16 * n;
        // The offsets run from 0x3F52 for entry 0 to 0x4D44 for entry 255, all below 0x8000, so
        // they read the same as signed or unsigned 16-bit words.
        p.put16(entry, uint16_t(record - entry));
        // The kinds cycle 0, 3, 1. Kind 1 is mixed in as one that must not be picked up.
        const uint16_t kind = n % 3 == 0 ? 0 : n % 3 == 1 ? 3 : 1;
        p.put16(record, kind);
        // Kind 3 has one more 16-bit word, the angle, so its two long words start 2 bytes later.
        // The longest record takes 12 of the 16 bytes between records.
        const uint32_t words = kind == 3 ? record + 4 : record + 2;
        p.put32(words, 0x51000 + n);
        // Bit 0x800000 is set in the record but absent from the polygon numbers the test asks
        // about, so the hook has to match without it.
        p.put32(words + 4, 0x800000 | (0x20000 + n));
    }
    return p;
}

TEST(nebrix_hooks, coarse_grid_tiles_are_hidden_once_the_patches_are_on)
{
    auto board = make_board(coarse_grid_program());
    nbx::gameplay_state& s = state(*board);
    auto& effects = board->gameplay.object_effects_for;
    EXPECT_EQ(effects(0, 0, 0x20000, 0, nullptr).flags[0], 0);  // patches off
    s.patches_off = false;
    // The numbers are 0x20000 plus the entry: entries 0 and 255 are kind 0, entry 1 is kind 3,
    // entry 2 is kind 1, and 0x20100 is one past the last entry.
    const struct {
        uint32_t polygon;
        bool hidden;
    } cases[] = {{0x20000, true}, {0x20001, true}, {0x20002, false}, {0x200FF, true}, {0x20100, false}};
    for (const auto& c : cases) {
        const game::object_effects e = effects(0, 0, c.polygon, 0, nullptr);
        EXPECT_EQ(e.flags[0] != 0, c.hidden) << std::hex << c.polygon;
        EXPECT_EQ(e.flags[1], 1);
        EXPECT_EQ(e.value, -1);
    }
    EXPECT_EQ(s.hidden_objects, 3u);
    // Of the entries 0 to 255, 86 are kind 0 and 85 are kind 3, which makes 171.
    EXPECT_EQ(s.hidden_polygons.size(), 171u);  // kinds 0 and 3 of 256 entries
}

// A program loaded far short of the game's tables: the board pads it, but
// the hooks that read the program's tables see only what was loaded (the
// coarse grid for the hidden tiles) or read through the board's bus (the
// grids, models and object tables), never past the image.
TEST(nebrix_hooks, a_short_program_is_never_read_past_its_end)
{
    program p = coarse_grid_program();
    // Cutting the image here also removes the records at 0xB8000, not just the grid.
    p.image.resize(0xB4000);  // the grid at 0xB40AE lies beyond
    auto board = make_board(p);
    nbx::gameplay_state& s = state(*board);
    s.patches_off = false;
    s.object_capture = true;
    widen(*board, 64);
    // Capturing has to start before the first effects call below, or the message about the grid
    // could be missed.
    testing::internal::CaptureStderr();
    // Entries 0 and 3 are both kind 0, so with the full program these two polygons would be
    // hidden.
    for (uint32_t polygon : {0x20000u, 0x20003u})
        EXPECT_EQ(board->gameplay.object_effects_for(0, 0, polygon, 0, nullptr).flags[0], 0);
    // The ground passes and the object sites with registers pointing at the
    // game's tables, all past the loaded program.
    for (int r = 0; r < 32; ++r)
        set_reg(*board, r, 0xB4100 + 0x40 * uint32_t(r));
    // These two registers are set after the loop because they need other addresses: 28 gets
    // 0x99CA0, which is inside the loaded part.
    set_reg(*board, 28, 0x99BE0 + 64 * 3);
    set_reg(*board, 31, 0x500100);
    for (uint32_t pc : {0xEADAEu, 0xEB1EBu, 0xD5525u, 0xC18C1u, 0xC1A63u, 0xC19B4u}) {
        // extra_objects tells the sites apart by the program counter, so it is set before each
        // call.
        board->cpu.PC() = pc;
        uint32_t index = 7;
        board->gameplay.extra_objects(index);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("NBX: the coarse ground grid runs past the program's end"), std::string::npos) << log;
    EXPECT_TRUE(s.hidden_polygons.empty());
    EXPECT_EQ(s.hidden_objects, 0u);
}

TEST(nebrix_hooks, capture_of_ordinary_and_listed_objects)
{
    program p;
    p.put32(0x23C022, 0x12345);
    auto board = make_board(p);
    nbx::gameplay_state& s = state(*board);
    s.object_capture = true;
    set_reg(*board, 25, 0x400000);
    // The high half of this frame word, 5, becomes the store's key; the low half plays no part in
    // it.
    put32(*board, 0x407068, 0x00050010);
    // An ordinary object of the lattice behaviour at 0x401000.
    const uint32_t o = 0x401000;
    put32(*board, o + 2, 0x401100);
    put32(*board, 0x401100, 0x777);  // its polygon word through the pointer at +2
    // The texture is read as one long word at +6 with the low half first, so 0x4444 here and
    // 0x0005 at +8 give 0x00054444.
    put16(*board, o + 6, 0x4444);
    put16(*board, o + 8, 0x0005);
    put32(*board, o + 12, 100);
    put32(*board, o + 16, 200);
    put32(*board, o + 20, 300);
    put32(*board, o + 36, 0xDB88C);
    put16(*board, o + 28, 0);
    set_reg(*board, 20, o);
    // The object is captured as a side effect of this read, with its address taken from register
    // 20; the value itself comes back unchanged.
    EXPECT_EQ(board->gameplay.geometry_read(0xDB278, 0x80000001), 0x80000001u);
    // This has to stop the test on failure, since the next line refers to the first element.
    ASSERT_EQ(s.capture_store.objects.size(), 1u);
    const nbx::captured_object& c = s.capture_store.objects[0];
    EXPECT_EQ(c.position, (std::array<uint32_t, 3>{100, 200, 300}));
    EXPECT_TRUE(c.lattice_object);
    // No slot key was recorded in this test, and the object goes by its own address.
    EXPECT_EQ(c.slot_key, o);
    ASSERT_EQ(c.models.size(), 1u);
    EXPECT_EQ(c.models[0].texture, 0x00054444u);
    EXPECT_EQ(c.models[0].polygon, 0x777u);
    EXPECT_FLOAT_EQ(c.rotation[0], 2.5f);
    EXPECT_FLOAT_EQ(c.rotation[4], 2.5f);
    EXPECT_EQ(s.capture_store.addresses.count(o), 1u);
    EXPECT_EQ(s.capture_store.key, 0x0005u);

    // A new frame word with another key empties the store.
    nbx::start_capture_frame(s, 0x00060000);
    EXPECT_TRUE(s.capture_store.objects.empty());
    // The key is still 6 and only the low half differs, yet the stored word is brought up to date.
    nbx::start_capture_frame(s, 0x00060004);
    EXPECT_EQ(s.capture_store.word, 0x00060004u);
}

}  // namespace
