// Building the board from its regions, the choices made at construction,
// what reset clears and keeps, and the host's boot checks.

#include "board_fixture.h"
#include "core/gxu/gxu_lle.h"
#include "core/io_board/io_board.h"
#include "core/link/link.h"
#include "core/sound_board/cvaudio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace board_test;

// Sets an environment switch for one scope.
class env_switch {
public:
    explicit env_switch(const char* name) : m_name(name) { setenv(name, "", 1); }
    ~env_switch() { unsetenv(m_name); }

private:
    // The caller's pointer, not a copy: the destructor needs it again, so the name must outlive
    // the object. The tests pass string literals.
    const char* m_name;
};

TEST(board_construction, required_regions_only_give_the_high_level_geometry_and_no_io_board)
{
    corvin::regions r = tiny_regions();
    // Copied before the move below, because the checks need the program bytes after the argument
    // has given them up.
    const std::vector<uint8_t> program = r.maincpu;
    corvin b(std::move(r));
    // The argument is left empty.
    EXPECT_TRUE(r.maincpu.empty());
    EXPECT_TRUE(r.pcm2.empty());

    EXPECT_EQ(b.gxu_low_level, nullptr);
    EXPECT_EQ(b.io, nullptr);
    EXPECT_EQ(b.io2, nullptr);
    EXPECT_EQ(b.sound, nullptr);
    EXPECT_EQ(b.link_board, nullptr);
    // Compares only as many bytes as the program has, so the board's own region may be longer.
    EXPECT_TRUE(std::equal(program.begin(), program.end(), b.roms.maincpu.begin()));
    EXPECT_EQ(b.roms.key, game8);
}

TEST(board_construction, initial_state)
{
    corvin b(tiny_regions());
    EXPECT_EQ(b.ram_a, std::vector<uint8_t>(0x10000, 0xFF));
    EXPECT_EQ(b.ram_b, std::vector<uint8_t>(0x2000, 0xFF));
    EXPECT_EQ(b.work_ram, std::vector<uint8_t>(0x40000, 0x00));
    EXPECT_EQ(b.list_banks[0].size(), 0x8000u);
    EXPECT_EQ(b.list_banks[1].size(), 0x8000u);
    EXPECT_EQ(b.palette_ram.size(), 0x2000u);
    EXPECT_EQ(b.colour_ram.size(), 0x6000u);
    EXPECT_EQ(b.palette_rgb, std::vector<uint32_t>(0x2000, 0));
    EXPECT_EQ(b.rom_bank, 0x1000000u);
    EXPECT_EQ(b.irq_mask, 0xFF);
    // The idle value -1 lies outside the range of a byte, so it cannot be mistaken for a sound
    // byte of 0.
    EXPECT_EQ(b.sound_pending, -1);
    EXPECT_EQ(b.sound_in_flight, -1);
    EXPECT_EQ(b.sound_reply, -1);
    EXPECT_EQ(b.list_last_write[0], -1);
    EXPECT_EQ(b.inputs, (std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF}));
    // The analog channels start at the game's rest bytes.
    EXPECT_EQ(b.analog, (std::array<uint8_t, 8>{0x80, 0x11, 0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(b.screen.width, 496);
    EXPECT_EQ(b.screen.height, 384);
    EXPECT_EQ(b.profile, game::profile_of(game8));
    EXPECT_EQ(b.video_profile, game::video_profile_of(game8));
    EXPECT_TRUE(b.draw_frames);
    EXPECT_EQ(b.frame_count, 0u);
    // ASSERT stops at the first wrong word; EXPECT would print a failure for every one of them.
    for (uint32_t i = 0; i < corvin::gxu_ram_words; ++i)
        ASSERT_EQ(b.gxu_ram[i], 0u);
    // The pointer block hands out the board's own memories and ROMs.
    EXPECT_EQ(b.pointers.list_bank[1], b.list_banks[1].data());
    EXPECT_EQ(b.pointers.palette_ram, b.palette_ram.data());
    EXPECT_EQ(b.pointers.colour_ram, b.colour_ram.data());
    EXPECT_EQ(b.pointers.polygons, b.roms.polygons.data());
    EXPECT_EQ(b.pointers.copro_tables, b.roms.copro_tables.data());
}

TEST(board_construction, cpu_is_bound_to_the_board)
{
    corvin b(tiny_regions());
    EXPECT_EQ(b.cpu.m_fetch_bus, &b);
    EXPECT_EQ(b.cpu.m_program.bus, &b);
    // Memory and port accesses reach the same board object, and this flag is what tells the two
    // buses apart.
    EXPECT_FALSE(b.cpu.m_program.io);
    EXPECT_EQ(b.cpu.m_io.bus, &b);
    EXPECT_TRUE(b.cpu.m_io.io);
    ASSERT_TRUE(b.cpu.m_irq_ack);
    // 0x0C sets bits 2 and 3. The acknowledge answers 2, the lower of them, and leaves the same
    // number in irq_current.
    b.irq_pending = 0x0C;
    EXPECT_EQ(b.cpu.m_irq_ack(), 2);
    EXPECT_EQ(b.irq_current, 2u);
}

// One row of the table below: the size of the geometry program, whether the simulation switch is
// set, and whether the low-level unit must then exist.
struct geometry_case {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::size_t program_size;
    bool simulate;
    bool low_level;
};

class geometry_choice : public ::testing::TestWithParam<geometry_case> {};

TEST_P(geometry_choice, low_level_needs_a_program_larger_than_8191_bytes)
{
    const geometry_case& c = GetParam();
    // Held by pointer so that the switch can be set conditionally and still last until the end of
    // the test, past the construction of the board that it has to influence.
    std::unique_ptr<env_switch> sim;
    if (c.simulate)
        sim = std::make_unique<env_switch>("CV_GXU_SIM");
    corvin::regions r = tiny_regions();
    // The filler byte is the same in every case; only the size and the switch vary.
    r.gxu_program.assign(c.program_size, 0x5A);
    corvin b(std::move(r));
    EXPECT_EQ(b.gxu_low_level != nullptr, c.low_level);
}

// The sizes 8191 and 8192 sit on either side of the limit. The last case repeats 8192 with the
// switch set, so the switch alone accounts for the different result.
INSTANTIATE_TEST_SUITE_P(cases, geometry_choice,
                         ::testing::Values(geometry_case{"no_program", 0, false, false},
                                           geometry_case{"program_of_8191_bytes", 8191, false, false},
                                           geometry_case{"program_of_8192_bytes", 8192, false, true},
                                           geometry_case{"simulation_switch", 8192, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct io_case {
    const char* name;
    bool standard, advanced, stand_in;
    bool expect_standard, expect_advanced;
};

class io_choice : public ::testing::TestWithParam<io_case> {};

TEST_P(io_choice, the_advanced_board_wins_and_the_switch_removes_both)
{
    const io_case& c = GetParam();
    std::unique_ptr<env_switch> standin;
    if (c.stand_in)
        standin = std::make_unique<env_switch>("CV_IO_STANDIN");
    corvin::regions r = tiny_regions();
    // Only 100 bytes, far less than the ROM size checked below, so that the filling of the rest
    // can be seen.
    if (c.standard)
        r.ioboard.assign(100, 0x11);
    if (c.advanced)
        r.ioboard2.assign(100, 0x22);
    corvin b(std::move(r));
    EXPECT_EQ(b.io != nullptr, c.expect_standard);
    EXPECT_EQ(b.io2 != nullptr, c.expect_advanced);
    // Either pointer may rightly be null in a case, so the contents are checked only for the board
    // that was built.
    if (b.io) {
        // The I/O board works on the board's own window memory, not on a copy of it.
        EXPECT_EQ(b.io->window, b.io_window.data());
        EXPECT_EQ(b.io->rom.size(), 0x10000u);
        // Index 99 is the last byte of the supplied image and index 100 the first one behind it,
        // which must read 0xFF.
        EXPECT_EQ(b.io->rom[99], 0x11);
        EXPECT_EQ(b.io->rom[100], 0xFF);
    }
    if (b.io2) {
        EXPECT_EQ(b.io2->window, b.io_window.data());
        EXPECT_EQ(b.io2->rom.size(), 0x8000u);
        EXPECT_EQ(b.io2->rom[99], 0x22);
    }
}

// The "both" rows differ only in the switch: without it the advanced board is built alone, with it
// neither is.
INSTANTIATE_TEST_SUITE_P(cases, io_choice,
                         ::testing::Values(io_case{"none", false, false, false, false, false},
                                           io_case{"standard", true, false, false, true, false},
                                           io_case{"advanced", false, true, false, false, true},
                                           io_case{"both", true, true, false, false, true},
                                           io_case{"both_with_stand_in_switch", true, true, true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(board_construction, game_hooks_are_moved_into_the_board)
{
    int resets = 0;
    int gxu_resets = 0;
    int pushes = 0;
    corvin* seen_board = nullptr;
    // Watches the state without owning it. A shared_ptr here would keep the state alive and spoil
    // the last check.
    std::weak_ptr<game::gameplay_state> state;
    // Both hooks must be in place before the board is constructed, since construction is what
    // calls them. They write to this test's locals by reference.
    next_gameplay = [&](corvin& board) {
        seen_board = &board;
        game::gameplay_callbacks g;
        g.state = std::make_shared<game::gameplay_state>();
        state = g.state;
        g.reset = [&resets] { ++resets; };
        g.watch_address = 0x500100;
        return g;
    };
    next_gxu_hle = [&](corvin&) {
        return game::gxu_hle_hooks{[&pushes] { ++pushes; }, [&gxu_resets] { ++gxu_resets; }};
    };
    {
        // The inner scope destroys the board before the test ends, so that the release of the
        // state can be checked.
        corvin b(tiny_regions(game_hooks));
        // Cleared at once, so that no later board calls lambdas whose captured locals are gone.
        next_gameplay = nullptr;
        next_gxu_hle = nullptr;
        // The hook was given the address of the final object, so pointers to the board that a game
        // keeps from it stay good.
        EXPECT_EQ(seen_board, &b);
        EXPECT_EQ(b.gameplay.watch_address, 0x500100u);
        EXPECT_FALSE(state.expired());
        ASSERT_TRUE(b.gxu_input.on_push);
        b.gxu_input.on_push();
        EXPECT_EQ(pushes, 1);
        // The push hook belongs to the input queue alone; the output queue stays without one.
        EXPECT_FALSE(b.gxu_output.on_push);

        b.reset();
        // A count of exactly 1 also shows that construction did not call the reset hooks.
        EXPECT_EQ(resets, 1);
        EXPECT_EQ(gxu_resets, 1);
    }
    // The board's table owned the game's state.
    EXPECT_TRUE(state.expired());
}

// The counterpart of the test above: the callbacks are empty functions, the addresses and ranges
// checked are zero, and there is no state object.
TEST(board_construction, a_game_without_hooks_gets_an_empty_table)
{
    corvin b(tiny_regions());
    EXPECT_FALSE(b.gameplay.reset);
    EXPECT_FALSE(b.gameplay.frame_begin);
    EXPECT_FALSE(b.gameplay.read16);
    EXPECT_EQ(b.gameplay.watch_address, 0u);
    EXPECT_EQ(b.gameplay.read32_range.low, 0u);
    EXPECT_EQ(b.gameplay.read_pc_range.high, 0u);
    EXPECT_EQ(b.gameplay.state, nullptr);
    EXPECT_FALSE(b.gxu_input.on_push);
    EXPECT_FALSE(b.gxu_reset_hook);
}

TEST(board_construction, an_unknown_game_ends_the_program_with_status_2)
{
    // In this style the child process starts the test program afresh and runs only this test,
    // instead of continuing from a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The constructor runs in the child process, so its exit does not end the test run. Both the
    // status and the message on standard error must match.
    EXPECT_EXIT(corvin b(tiny_regions("nosuchgame")), ::testing::ExitedWithCode(2), "no game \"nosuchgame\"");
}

// ---------------------------------------------------------------------------
// Reset
// ---------------------------------------------------------------------------

TEST(board_reset, keeps_memories_timers_and_frame_count)
{
    // Everything is first moved away from its starting value. The checks after the reset then fall
    // into two groups, what must survive and what must be back at its initial value; without these
    // writes the second group would prove nothing.
    auto board = make_board();
    corvin& b = *board;
    b.write16(0x400010, 0x1234);
    b.write16(0x500010, 0x5678);
    // The five low bits, all set, become 0xFF in bits 16 to 23 of palette_rgb[0]. Bit 15 leaves no
    // trace in the 0x00FF0000 expected below.
    b.write16(0x900000, 0x801F);
    b.write16(0x700000, 0x4321);
    b.write16(0xE00008, 7);
    b.write16(0xE00006, 0xABCD);
    // Window bytes lie two addresses apart, so byte n is reached at 0xC00000 + 2 * n; byte 50 is
    // found again as io_window[50].
    b.write8(0xC00000 + 2 * 32, 3);  // io_mode
    b.write8(0xC00000 + 2 * 50, 9);  // window byte (no I/O board)
    b.inputs = {1, 2, 3};
    b.frame_count = 99;
    // Takes the mask away from 0xFF before the interrupt is raised, so that its return to 0xFF is
    // a real change.
    b.write8(0xE00002, 0x00);
    b.raise_irq(corvin::irq_vblank);
    b.write8(0xC40000, 0x55);
    b.write8(0xE00004, 0x31);
    b.slice_carry = 0.5;
    b.line = 200;
    b.list_last_write = {5, 6};
    b.irq_current = 3;

    b.reset();

    EXPECT_EQ(b.read16(0x400010), 0x1234);
    EXPECT_EQ(b.read16(0x500010), 0x5678);
    EXPECT_EQ(b.palette_rgb[0], 0x00FF0000u);
    EXPECT_EQ(b.read16(0x700000), 0x4321);
    EXPECT_EQ(b.timer_reload[0], 7);
    EXPECT_EQ(b.misc_register, 0xABCD);
    EXPECT_EQ(b.io_mode, 3);
    EXPECT_EQ(b.io_window[50], 9);
    EXPECT_EQ(b.inputs, (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(b.frame_count, 99u);

    // From here on come the values that the reset must restore.
    EXPECT_EQ(b.irq_mask, 0xFF);
    EXPECT_EQ(b.irq_pending, 0);
    EXPECT_EQ(b.irq_current, 0u);
    EXPECT_EQ(b.cpu.m_irq_line, 0);
    EXPECT_EQ(b.sound_in_flight, -1);
    EXPECT_EQ(b.sound_pending, -1);
    EXPECT_EQ(b.sound_hold, 0);
    EXPECT_EQ(b.read16(0xC40002), 0xFF85);
    EXPECT_EQ(b.rom_bank, 0x1000000u);
    EXPECT_EQ(b.slice_carry, 0.0);
    EXPECT_EQ(b.line, 0);
    EXPECT_EQ(b.list_last_write[0], -1);
    EXPECT_EQ(b.list_last_write[1], -1);
    // The CPU restarts at its reset address.
    EXPECT_EQ(b.cpu.PC(), 0xFFFFF0u);
}

TEST(board_reset, clears_the_geometry_library_and_the_sound_board_queues)
{
    auto board = make_board();
    corvin& b = *board;
    // Needed first: a newly built board has no sound board, and the queues below belong to it.
    b.create_sound_board();
    b.gxu_ram[5] = 0x12345678;
    b.gxu_input.words = {1, 2};
    b.gxu_output.words = {3};
    b.sound->commands = {1, 2};
    b.sound->replies = {3};
    b.reset();
    EXPECT_EQ(b.gxu_ram[5], 0u);
    EXPECT_TRUE(b.gxu_input.words.empty());
    EXPECT_TRUE(b.gxu_output.words.empty());
    EXPECT_TRUE(b.sound->commands.empty());
    EXPECT_TRUE(b.sound->replies.empty());
}

TEST(board_reset, clears_an_attached_link)
{
    auto board = make_board();
    corvin& b = *board;
    // Attached by hand, because construction leaves the link empty.
    b.link_board = std::make_unique<corvin::link>();
    b.link_board->link_ram[17] = 5;
    b.link_board->enabled = b.link_board->request = b.link_board->exchanged = b.link_board->offline = true;
    b.link_board->exchanges = 4;
    b.reset();
    // Reading through the same pointer also shows that the reset clears the link in place and does
    // not detach it.
    EXPECT_EQ(b.link_board->link_ram[17], 0);
    EXPECT_FALSE(b.link_board->enabled || b.link_board->request || b.link_board->exchanged ||
                 b.link_board->offline);
    EXPECT_EQ(b.link_board->exchanges, 0u);
}

// ---------------------------------------------------------------------------
// Sound board and the host's boot checks
// ---------------------------------------------------------------------------

TEST(board_sound, built_on_request_with_the_mpeg_board_only_when_both_images_exist)
{
    auto board = make_board();
    // Must do no harm while there is no sound board. The gains are checked only after the second
    // call, once the board exists.
    board->set_sound_levels(0.5f, 0.25f);  // nothing to set yet
    board->create_sound_board();
    ASSERT_NE(board->sound, nullptr);
    EXPECT_FALSE(board->sound->has_mpeg_board());
    board->set_sound_levels(0.5f, 0.25f);
    // Exact comparison is sound here: 0.5 and 0.25 have exact float values.
    EXPECT_EQ(board->sound->music_gain, 0.5f);
    EXPECT_EQ(board->sound->effects_gain, 0.25f);

    corvin::regions r = tiny_regions();
    // The processor's image without the data image; one of the two is not enough.
    r.mpegcpu.assign(10, 1);
    auto without_data = make_board(std::move(r));
    without_data->create_sound_board();
    EXPECT_FALSE(without_data->sound->has_mpeg_board());

    // The regions were moved away above, so they are built anew before being used again.
    r = tiny_regions();
    r.mpegcpu.assign(10, 1);
    r.mpeg.assign(10, 2);
    auto with_mpeg = make_board(std::move(r));
    with_mpeg->create_sound_board();
    EXPECT_TRUE(with_mpeg->sound->has_mpeg_board());
}

TEST(board_boot, game_ready_reads_the_boot_flag_word)
{
    auto plain = make_board(game8);
    EXPECT_TRUE(plain->game_ready());  // no boot flag: ready at once

    auto b = make_board(game45);
    EXPECT_FALSE(b->game_ready());
    // The word is little-endian, so offset 3 holds bits 24 to 31. A flag there makes the game
    // ready, which shows that the whole word is tested and not just its first byte.
    b->write8(0x500000 + boot_flag_offset + 3, 0x01);  // top byte of the 32-bit word
    EXPECT_TRUE(b->game_ready());
    b->write32(0x500000 + boot_flag_offset, 0);
    // The first byte behind the word. The word itself was cleared just before, so a read that
    // reached too far would show up as ready.
    b->write8(0x500000 + boot_flag_offset + 4, 0x01);  // past the word
    EXPECT_FALSE(b->game_ready());
}

TEST(board_boot, game_mode_reads_ram_a_or_work_ram)
{
    auto none = make_board(game8);
    EXPECT_EQ(none->game_mode(), 0);

    auto a = make_board(game_ram_a);
    // The last byte of the 64 KB RAM A. The next write puts a different value at the same offset
    // in work RAM, so reading the wrong memory would give 0x43.
    a->write8(0x40FFFF, 0x42);
    a->write8(0x50FFFF, 0x43);
    EXPECT_EQ(a->game_mode(), 0x42);

    auto w = make_board(game45);
    // The same trap the other way round: the mode is the first byte of work RAM, and RAM A holds a
    // different value at that offset.
    w->write8(0x500000, 0x18);
    w->write8(0x400000, 0x19);
    EXPECT_EQ(w->game_mode(), 0x18);
}

}  // namespace
