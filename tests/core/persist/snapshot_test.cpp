// The board snapshot: a board restored from a snapshot runs on exactly as it
// did after the snapshot was taken (on the same board and on a fresh one),
// every part of the machine comes back, and a snapshot that does not fit is
// refused with the board left as it was.

#include "../mb86233/dsp_asm.h"
#include "board_fixture.h"
#include "core/gxu/gxu_lle.h"
#include "core/link/link.h"
#include "core/persist/snapshot.h"
#include "core/sound_board/cvaudio.h"
#include "core/io_board/io_board.h"
#include "../gxu/gxu_test_support.h"
#include "snapshot_support.h"
#include "z80_program.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

using namespace board_test;
using namespace snapshot_test;

// ---------------------------------------------------------------------------
// Boards of every kind the snapshot knows
// ---------------------------------------------------------------------------

enum class kind {
    fractional_slice,  // divisor 4.5: the CPU's share of a line carries a fraction
    dispatched_library,  // the high-level geometry library behind a game's dispatcher
    low_level_geometry,  // the DSP running an echo program
    standard_io,         // the standard I/O board running its echo program
};

// The DSP's echo program: every input word goes straight to the output.
std::vector<uint8_t> echo_dsp_program()
{
    constexpr uint32_t input_fifo = 256;
    constexpr uint32_t output_fifo = 1024;
    // One pass is five instructions. Both accesses use B1 as their base, so it is pointed at the
    // input FIFO before the load and at the output FIFO before the store; D carries the word
    // between them.
    const std::vector<uint32_t> words = {
        dsp::ldi(dsp::B1, input_fifo),  dsp::load_reg(dsp::D, dsp::based(0)),
        dsp::ldi(dsp::B1, output_fifo), dsp::store_reg(dsp::D, dsp::based(0)),
        dsp::jmp(0),
    };
    // Room for 2,048 instruction words. The five used ones are stored low byte first and the rest
    // stay zero.
    std::vector<uint8_t> image(8192, 0);
    for (std::size_t i = 0; i < words.size(); ++i)
        for (int k = 0; k < 4; ++k)
            image[4 * i + k] = uint8_t(words[i] >> (8 * k));
    return image;
}

// A board of the kind, running the stirring program; the dispatched kind's
// game replacement stays alive with the board.
struct test_board {
    // Declared before the board so that it is destroyed after it: members go in reverse order, and
    // the board's hooks work on this object.
    std::shared_ptr<gxu_test::replacement> game;
    std::unique_ptr<corvin> board;
    corvin& operator*() { return *board; }
    corvin* operator->() { return board.get(); }
};

// Picks the game key first, then swaps in the ROM images that turn the tiny regions into the
// wanted kind. Each kind runs the same stirring program, so their results differ by hardware and
// not by workload.
test_board make(kind k)
{
    std::string_view key = game8;
    if (k == kind::fractional_slice)
        key = game45;
    if (k == kind::dispatched_library)
        key = game_hooks;
    corvin::regions r = tiny_regions(key);
    r.maincpu = stirring_program();
    // Supplying a DSP program is what selects the low-level processor; the other kinds leave the
    // region as tiny_regions made it.
    if (k == kind::low_level_geometry)
        r.gxu_program = echo_dsp_program();
    if (k == kind::standard_io)
        r.ioboard = z80_program("echo_standard");

    test_board t;
    if (k == kind::dispatched_library) {
        // The factory captures t by reference, so it may run only while make is active. The hooks
        // it returns capture the replacement by shared pointer and the board by reference, and so
        // stay valid after t has been moved or returned.
        next_gxu_hle = [&t](corvin& b) {
            t.game = std::make_shared<gxu_test::replacement>(b);
            std::shared_ptr<gxu_test::replacement> g = t.game;
            return game::gxu_hle_hooks{[g, &b] { gxu_dispatch(b, *g, gxu_test::op_table); }, [g] { g->reset(); }};
        };
    }
    t.board = make_board(std::move(r));
    // The factory is shared by later boards. Left in place, it would give the next board a
    // dispatcher it did not ask for, and would write through a reference to a t that is gone.
    next_gxu_hle = nullptr;
    return t;
}

// A board of the kind whose CPU idles: the test makes the changes.
std::unique_ptr<corvin> plain_board(kind k)
{
    // The stirring program is still in ROM, but the hook takes the CPU's place before the first
    // line runs. Whatever changes afterwards comes from the test or from the other devices.
    test_board t = make(k);
    t->run_hook = [](int) {};
    // The dispatcher's replacement object lives on in the hooks' captures.
    return std::move(t.board);
}

void run_frames(corvin& b, int n)
{
    for (int i = 0; i < n; ++i)
        b.run_frame();
}

// Goes through the board's bus rather than the work RAM array, so the test can use the same
// addresses as the V60 program.
uint32_t word_at(corvin& b, uint32_t address) { return b.read32(address); }

// ---------------------------------------------------------------------------
// Determinism
// ---------------------------------------------------------------------------

struct determinism_case {
    const char* name;
    kind board;
};
// GoogleTest picks this up to print a parameter in its messages; without it a struct is dumped as
// raw bytes. The other two case types have one for the same reason.
void PrintTo(const determinism_case& c, std::ostream* os) { *os << c.name; }

class snapshot_determinism : public ::testing::TestWithParam<determinism_case> {};

// Used for the first run and for both replays: the fingerprints can only match if all three run
// equally long.
constexpr int frames_after = 3;

// One reference run gives two fingerprints, at the snapshot and three frames later. The same board
// and then a fresh one must hit both, the first showing that the load is complete and the second
// that the future is the same.
TEST_P(snapshot_determinism, a_restored_board_runs_the_same_frames_again_as_does_a_fresh_board_given_the_snapshot)
{
    test_board t = make(GetParam().board);
    corvin& b = *t;
    // Two frames and part of a third, so the snapshot falls in the middle of
    // a frame with the timers, the latch and the FIFOs busy.
    run_frames(b, 2);
    run_lines(b, 100);

    corvin::state saved;
    ASSERT_TRUE(b.save_state(saved));
    // Taken after the save, because drawing the pictures updates the renderer's tile pages.
    // Reading the board first would put that work into the saved run.
    const fingerprint at_snapshot = everything_of(b);
    const uint32_t vblanks = word_at(b, vblank_count_address);
    const uint32_t timers = word_at(b, timer_count_address);

    run_frames(b, frames_after);
    const fingerprint after = everything_of(b);
    // The program really works the board: without that, equal fingerprints
    // would prove nothing.
    ASSERT_EQ(word_at(b, vblank_count_address) - vblanks, uint32_t(frames_after));
    // Timer and sound interrupts have no fixed number per frame here, so these checks ask just for
    // progress: more timer counts than at the snapshot, and at least one sound interrupt since the
    // start.
    ASSERT_GT(word_at(b, timer_count_address), timers);
    ASSERT_GT(word_at(b, sound_count_address), 0u);
    for (const char* part : {"ram_a", "ram_b", "work_ram", "tile_ram", "char_ram", "palette_rgb", "cpu"})
        ASSERT_NE(after.at(part), at_snapshot.at(part)) << part << " never changed";
    int layers_changed = 0;
    for (int layer = 0; layer < corvin::layer_count; ++layer) {
        const std::string name = "layer " + std::to_string(layer);
        // The comparison adds 0 or 1, so this counts layers whose picture moved. Half of the eight
        // are enough, as random scroll and mask writes can hide a layer.
        layers_changed += after.at(name) != at_snapshot.at(name);
    }
    ASSERT_GE(layers_changed, 4);

    // Same board: back to the snapshot, pictures included, then the same frames.
    ASSERT_TRUE(b.load_state(saved));
    // Includes the pictures, so it also fails if the memories come back but the tile pages drawn
    // from the later frames are kept.
    EXPECT_EQ(everything_of(b), at_snapshot);
    run_frames(b, frames_after);
    EXPECT_EQ(everything_of(b), after);

    // A fresh board of the same kind takes the snapshot and runs on alike.
    test_board fresh = make(GetParam().board);
    // This board has not run a line, so anything the snapshot misses still has its initial value
    // here. On the first board the same gap could be masked by a value left over from the earlier
    // run.
    ASSERT_TRUE(fresh->load_state(saved));
    EXPECT_EQ(everything_of(*fresh), at_snapshot);
    run_frames(*fresh, frames_after);
    EXPECT_EQ(everything_of(*fresh), after);
}

// The last argument turns the case name into the test's suffix, which may hold only letters,
// digits and underscores and must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(kinds, snapshot_determinism,
                         ::testing::Values(determinism_case{"fractional_cpu_slice", kind::fractional_slice},
                                           determinism_case{"dispatched_geometry_library", kind::dispatched_library},
                                           determinism_case{"low_level_geometry", kind::low_level_geometry},
                                           determinism_case{"standard_io_board", kind::standard_io}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Every part comes back
// ---------------------------------------------------------------------------

struct part_case {
    const char* name;
    kind board;
    // Has to alter something state_of hashes; a change outside the fingerprint fails the test's
    // own guard.
    std::function<void(corvin&)> change;
};
void PrintTo(const part_case& c, std::ostream* os) { *os << c.name; }

class snapshot_parts : public ::testing::TestWithParam<part_case> {};

// Saves, applies the case's change, and expects the load to bring the old fingerprint back. The
// CPU idles throughout, so nothing but the change moves the board between save and load.
TEST_P(snapshot_parts, a_change_after_the_snapshot_is_undone_by_the_restore)
{
    const part_case& c = GetParam();
    auto board = plain_board(c.board);
    corvin& b = *board;
    // Moves the board off its starting state, so a load that merely reset everything would not
    // match the saved fingerprint.
    run_lines(b, 30);

    corvin::state saved;
    ASSERT_TRUE(b.save_state(saved));
    const fingerprint before = state_of(b);
    c.change(b);
    // Without this a change that had no effect would pass. It looks at the fingerprint as a whole,
    // so in a case that sets several fields it does not show that each of them moved.
    ASSERT_NE(state_of(b), before) << "the change changed nothing";
    ASSERT_TRUE(b.load_state(saved));
    EXPECT_EQ(state_of(b), before);
}

void write_word(corvin& b, uint32_t address, uint16_t value) { b.write16(address, value); }

// Most memory rows hit the last element: 0x40FFFF ends the 0x10000 bytes of ram_a, and 0x91BFFE is
// the last of 0x6000 colour halfwords from 0x910000. A copy that stops short would leave the
// change behind. Rows use the bus where a write has side effects to cover, and set members
// directly where no simple write reaches them.
const part_case part_cases[] = {
    {"ram_a", kind::dispatched_library, [](corvin& b) { b.write8(0x40FFFF, 0x12); }},
    {"ram_b", kind::dispatched_library, [](corvin& b) { b.write8(0x411FFF, 0x34); }},
    {"work_ram", kind::dispatched_library, [](corvin& b) { b.write32(0x53FFFC, 0xCAFEF00D); }},
    {"list_bank_1", kind::dispatched_library, [](corvin& b) { write_word(b, 0x61FFFE, 0x5555); }},
    {"palette", kind::dispatched_library, [](corvin& b) { write_word(b, 0x903FFE, 0x7FFF); }},
    {"colour_ram", kind::dispatched_library, [](corvin& b) { write_word(b, 0x91BFFE, 0x1234); }},
    {"texture_ram", kind::dispatched_library, [](corvin& b) { b.texture_ram.back() = 0x3FF; }},
    {"polygon_ram", kind::dispatched_library, [](corvin& b) { b.polygon_ram[0x3FFFFF] = 0x3F800000; }},
    {"geometry_ram", kind::dispatched_library, [](corvin& b) { b.gxu_ram[0x7FFF] = 0xDEADBEEF; }},
    {"char_ram", kind::dispatched_library, [](corvin& b) { write_word(b, 0x7FFFFE, 0x1111); }},
    {"tile_ram", kind::dispatched_library, [](corvin& b) { write_word(b, 0x700000, 0x0123); }},
    {"io_window", kind::dispatched_library, [](corvin& b) { b.write8(0xC00200, 0x77); }},
    {"cabinet_bytes", kind::dispatched_library,
     [](corvin& b) {
         b.inputs[1] = 0x0F;
         b.held_inputs[2] = 0xF0;
         b.analog[3] = 0x42;
         b.output = 0x99;
     }},
    {"frame_line_and_slice_fraction", kind::dispatched_library,
     [](corvin& b) {
         b.frame_count += 7;
         // Still inside a frame, whose lines run from 0 to 423.
         b.line = 383;
         b.slice_carry = 0.25;
         b.gxu_cycle_total = 99;
     }},
    {"cpu", kind::dispatched_library,
     [](corvin& b) {
         // Written straight into the register file, which is possible because the hook keeps the
         // CPU from running. R31 is the stack pointer.
         b.cpu.m_regs[5] = 0xABCDEF01;
         b.cpu.m_regs[31] = 0x500100;
         b.cpu.m_cy = 1;
     }},
    {"rom_bank_and_misc_register", kind::dispatched_library,
     [](corvin& b) {
         b.write8(0xE00004, 0x71);
         write_word(b, 0xE00006, 0xBEEF);
     }},
    {"list_control", kind::dispatched_library,
     [](corvin& b) {
         // Two neighbouring registers, since list_control holds more than one and each has to come
         // back.
         write_word(b, 0x680000, 0x0044);
         write_word(b, 0x680002, 0x001F);
     }},
    {"sound_latch", kind::dispatched_library,
     [](corvin& b) {
         b.write8(0xC40000, 0x21);
         b.write8(0xC40000, 0x22);
         b.sound_reply = 0x33;
         b.reply_wait = 17;
     }},
    {"io_window_mode", kind::dispatched_library, [](corvin& b) { b.write8(0xC00040, 3); }},
    {"timers", kind::dispatched_library,
     [](corvin& b) {
         write_word(b, 0xE00008, 100);
         write_word(b, 0xE0000A, 7);
         // With one count per 2,048 cycles, 5,000 cycles make two counts and leave 904 cycles
         // over. The value of the read that follows is dropped: it is part of the change, not a
         // check.
         b.step_timers(5000);
         b.read16(0xE0000C);
     }},
    {"interrupt_controller", kind::dispatched_library,
     [](corvin& b) {
         // A set bit masks its source, so writing 0 opens them all. The request raised next can
         // then be taken by the acknowledge, which moves the pending and current state together.
         b.write8(0xE00002, 0x00);
         b.raise_irq(corvin::irq_timer);
         b.irq_acknowledge();
     }},
    {"geometry_latches", kind::dispatched_library,
     [](corvin& b) {
         write_word(b, gxu_test::address_port, 0x8010);
         write_word(b, gxu_test::ram_port, 0x4444);  // the low half waits in the data latch
         // One 16-bit half of a FIFO word, sent without its partner, so the transfer is left
         // unfinished at the moment of the restore.
         b.write_map(gxu_test::fifo_port, 0x6666, 0xFFFF);
         b.gxu_out_latch = 0x12345678;
         b.gxu_in_pc = 0x1000;
     }},
    {"geometry_fifos_and_underflow", kind::dispatched_library,
     [](corvin& b) {
         // The pop has to come before the push: with a word waiting it would take that word and no
         // underflow would be recorded.
         b.gxu_pop_u32();  // empty: sets the input's underflow
         b.gxu_push_u32(0xA5A5A5A5);
         b.gxu_output.underflow = true;
     }},
    {"geometry_scalars", kind::dispatched_library,
     [](corvin& b) {
         b.gxu_acc = 2.5f;
         b.gxu_hit_point = {1.0f, 2.0f, 3.0f};
         b.gxu_hit_record = 9;
         b.gxu_cursor = 0x1234;
         b.gxu_forward_count = 3;
     }},
    {"geometry_table_registers", kind::dispatched_library,
     [](corvin& b) {
         b.gxu_reg_sine = 1;
         b.gxu_reg_recip = 2;
         b.gxu_reg_isqrt = 3;
         b.gxu_reg_atan = {4, 5, 6, 7};
         b.gxu_reg_window = 8;
         b.gxu_reg_address = 9;
     }},
    {"geometry_matrix_unit", kind::dispatched_library,
     [](corvin& b) {
         // The three commands move the three things hashed as the matrix unit: the current matrix,
         // the stack with its depth, and the slots. The angle is not zero, because a turn by
         // nothing would leave the matrix as it was.
         gxu_test::send(b, {gxu_test::command(0x15), 0x1000});  // rotate about y
         gxu_test::send(b, gxu_test::command(0x05));            // push
         gxu_test::send(b, {gxu_test::command(0x4A), 3});       // store slot 3
     }},
    // The DSP takes the word, echoes it, and its counters move.
    {"low_level_processor", kind::low_level_geometry,
     [](corvin& b) {
         gxu_test::send(b, 0x13572468);
         write_word(b, gxu_test::address_port, 0x0005);
         // A 32-bit write delivers both halves at once, so unlike the geometry_latches case it
         // completes the word.
         b.write32(gxu_test::ram_port, 0x0BADF00D);
     }},
    {"standard_io_board", kind::standard_io,
     [](corvin& b) {
         b.inputs[0] = 0x5A;
         run_lines(b, 3);  // its Z80 runs and copies the byte into the window
         // The last of the 64 words a 93C46 holds. It is set after the lines have run, so the Z80
         // has no chance to act on it.
         b.io->eeprom[63] = 0x1234;
     }},
};

INSTANTIATE_TEST_SUITE_P(parts, snapshot_parts, ::testing::ValuesIn(part_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// What a restore starts over
// ---------------------------------------------------------------------------

TEST(snapshot_restore, redraws_every_page_restarts_the_sound_board_and_drops_caches_and_samples)
{
    // First fills caches, queues and markers with values a reset cannot produce, then loads and
    // expects the empty ones. These are things the snapshot does not carry, so keeping them would
    // mix the abandoned run into the restored one.
    auto board = plain_board(kind::dispatched_library);
    corvin& b = *board;
    // The sound queues are reached through b.sound below, so the sound board has to exist first.
    b.create_sound_board();
    write_word(b, 0x700000, 0x0001);
    corvin::state saved;
    ASSERT_TRUE(b.save_state(saved));

    // Brings the pages up to date, which clears full_rebuild. The assertion before the load
    // confirms it, so that finding the flag set afterwards can only be the load's doing.
    b.tiles.update_tiles(b.palette_rgb.data());
    b.render_layer(0, 0);
    b.layer4_frame = int64_t(b.frame_count);
    b.list_last_write = {3, 4};
    b.smooth_state.keep_frame = 5;
    b.logic_frames[1].frame_time = 2.0;
    b.audio = {1, 2, 3, 4};
    b.sound->commands = {9};
    b.sound->replies = {8};
    const uint64_t versions_before = b.tiles.version_counter;
    ASSERT_FALSE(b.tiles.full_rebuild);

    ASSERT_TRUE(b.load_state(saved));
    EXPECT_TRUE(b.tiles.full_rebuild);
    // The counter must move on and not back: a number handed out a second time could make an old
    // cached picture look current.
    EXPECT_GT(b.tiles.version_counter, versions_before);
    // Pages and scroll tables all carry the new number, so whatever was drawn against an earlier
    // version counts as stale.
    for (uint64_t v : b.tiles.page_version)
        EXPECT_EQ(v, b.tiles.version_counter);
    for (uint64_t v : b.tiles.scroll_version)
        EXPECT_EQ(v, b.tiles.version_counter);
    // A frame of -1 stands for nothing drawn yet; real frame numbers start at 0 and cannot match
    // it.
    EXPECT_EQ(b.layer_records[0].frame, -1);
    EXPECT_EQ(b.stored_keys[0], corvin::cache_key{});
    EXPECT_EQ(b.layer4_frame, -1);
    EXPECT_EQ(b.list_last_write, (std::array<int64_t, 2>{-1, -1}));
    EXPECT_EQ(b.smooth_state.keep_frame, -1);
    EXPECT_EQ(b.logic_frames[1].frame_time, -1.0);
    EXPECT_TRUE(b.audio.empty());
    EXPECT_TRUE(b.sound->commands.empty());
    EXPECT_TRUE(b.sound->replies.empty());
}

TEST(snapshot_restore, the_list_bank_drawn_next_is_the_one_the_restored_control_register_selects)
{
    auto board = plain_board(kind::dispatched_library);
    corvin& b = *board;
    // The four values separate the two bits: 0x0040 and 0x0044 select bank 1, while 0x0004 and
    // 0x0000 select bank 0, so bit 2 on its own must not switch the drawn bank.
    for (const uint16_t control : {uint16_t(0x0040), uint16_t(0x0004), uint16_t(0x0044), uint16_t(0x0000)}) {
        SCOPED_TRACE(control);
        write_word(b, 0x680000, control);
        corvin::state saved;
        ASSERT_TRUE(b.save_state(saved));
        // Clearing the pointer makes sure the check below sees what the load derived and not what
        // the register write left behind.
        b.current_list = nullptr;
        ASSERT_TRUE(b.load_state(saved));
        // Compares addresses: the pointer has to lead into this board's own bank, not into the
        // snapshot's copy.
        EXPECT_EQ(b.current_list, b.list_banks[(control & 0x40) ? 1 : 0].data());
    }
}

// ram_b is the exception to the exact-size rule of the refusal cases: a snapshot with another size
// is still accepted, and just that memory keeps its contents.
TEST(snapshot_restore, extra_ram_of_another_size_is_left_alone_and_the_rest_taken)
{
    auto board = plain_board(kind::dispatched_library);
    corvin& b = *board;
    corvin::state saved;
    ASSERT_TRUE(b.save_state(saved));
    saved.ram_b.clear();
    saved.ram_a[0] = 0x42;
    // Changed after the save, so finding 0x10 later shows the memory was skipped. The 0x42 planted
    // in the snapshot's ram_a shows that the load did run.
    b.ram_b[10] = 0x10;
    ASSERT_TRUE(b.load_state(saved));
    EXPECT_EQ(b.ram_b[10], 0x10);
    EXPECT_EQ(b.ram_a[0], 0x42);
}

// ---------------------------------------------------------------------------
// Refusals
// ---------------------------------------------------------------------------

// Everything a refused restore must leave alone: the machine, and the tile
// renderer's and layer caches' bookkeeping.
fingerprint untouched_of(const corvin& b)
{
    // The three extra entries are plain values rather than hashes, so a mismatch prints them
    // readably. The cast turns a frame of -1 into the largest 64-bit number, which no real frame
    // reaches.
    fingerprint f = state_of(b);
    f["tile versions"] = b.tiles.version_counter;
    f["full rebuild"] = b.tiles.full_rebuild;
    f["layer 0 frame"] = uint64_t(b.layer_records[0].frame);
    return f;
}

struct refusal_case {
    const char* name;
    kind saved_on;
    kind loaded_on;
    // Calling an empty std::function throws, so the test checks both hooks before using them.
    std::function<void(corvin::state&)> spoil;  // may be empty
    std::function<void(corvin&)> prepare;       // of the loading board; may be empty
};
void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }

class snapshot_refusals : public ::testing::TestWithParam<refusal_case> {};

// Builds the snapshot on one board and offers it to another. Both state_fits and load_state must
// say no, and the second board must look the same afterwards, which rules out a load that copies
// some parts before it finds the bad one.
TEST_P(snapshot_refusals, the_restore_returns_false_and_changes_nothing)
{
    const refusal_case& c = GetParam();
    auto source = plain_board(c.saved_on);
    run_lines(*source, 50);
    // These writes make the snapshot differ from the loading board in ram_a and tile RAM. If the
    // two were equal, a partial copy would leave no trace.
    source->write8(0x400000, 0x12);
    source->write16(0x700010, 0x3333);
    corvin::state saved;
    ASSERT_TRUE(source->save_state(saved));
    if (c.spoil)
        c.spoil(saved);

    auto board = plain_board(c.loaded_on);
    corvin& b = *board;
    // Runs before the reference fingerprint is taken, so what it does to the board is not mistaken
    // for an effect of the load.
    if (c.prepare)
        c.prepare(b);
    // Drawing once clears the rebuild flag and gives layer 0 a real frame number. A refusal that
    // dropped the caches anyway would change both, and untouched_of would show it.
    b.tiles.update_tiles(b.palette_rgb.data());
    b.render_layer(0, 0);
    const fingerprint before = untouched_of(b);
    EXPECT_FALSE(b.state_fits(saved));
    EXPECT_FALSE(b.load_state(saved));
    EXPECT_EQ(untouched_of(b), before);
}

// Returns a spoiler that adds one zero element to the chosen memory. Being off by a single element
// is the tightest test that sizes must match exactly.
template <class V>
std::function<void(corvin::state&)> grow(V corvin::state::*member)
{
    return [member](corvin::state& s) { (s.*member).push_back({}); };
}
// The counterpart for one element too few. pop_back needs a memory that is not empty, which holds
// because save_state fills each of them at full size.
template <class V>
std::function<void(corvin::state&)> shrink(V corvin::state::*member)
{
    return [member](corvin::state& s) { (s.*member).pop_back(); };
}

const kind hle = kind::dispatched_library;
const kind lle = kind::low_level_geometry;
const kind with_io = kind::standard_io;

// Each row breaks one thing, so a refusal can be traced to its cause. Range rows use the first bad
// value where there is one: lines run from 0 to 423, so 424 and -1 fail. Banks start at 0x1000000
// in steps of 0x100000, so 0xF00000 is one step too low, 0x1800000 would be bank 8, and 0x1280000
// lies halfway between banks 2 and 3. ram_b has no row, since another size of it is accepted.
const refusal_case refusal_cases[] = {
    // Boards of another kind.
    {"low_level_snapshot_on_a_high_level_board", lle, hle, {}, {}},
    {"high_level_snapshot_on_a_low_level_board", hle, lle, {}, {}},
    {"io_board_snapshot_on_a_board_without_one", with_io, hle, {}, {}},
    {"snapshot_without_io_board_on_a_board_with_one", hle, with_io, {}, {}},
    {"board_with_a_link", hle, hle, {}, [](corvin& b) { b.link_board = std::make_unique<corvin::link>(); }},
    // Memories of the wrong size.
    {"ram_a_short", hle, hle, shrink(&corvin::state::ram_a), {}},
    {"ram_a_long", hle, hle, grow(&corvin::state::ram_a), {}},
    {"work_ram_short", hle, hle, shrink(&corvin::state::work_ram), {}},
    {"list_bank_0_long", hle, hle, [](corvin::state& s) { s.list_bank[0].push_back(0); }, {}},
    {"list_bank_1_short", hle, hle, [](corvin::state& s) { s.list_bank[1].pop_back(); }, {}},
    {"palette_ram_short", hle, hle, shrink(&corvin::state::palette_ram), {}},
    {"colour_ram_long", hle, hle, grow(&corvin::state::colour_ram), {}},
    {"char_ram_short", hle, hle, shrink(&corvin::state::char_ram), {}},
    {"tile_ram_long", hle, hle, grow(&corvin::state::tile_ram), {}},
    {"texture_ram_short", hle, hle, shrink(&corvin::state::texture_ram), {}},
    {"polygon_ram_empty", hle, hle, [](corvin::state& s) { s.polygon_ram.clear(); }, {}},
    {"geometry_ram_short", hle, hle, shrink(&corvin::state::gxu_ram), {}},
    // The board's own tile memories must have the snapshot's sizes too.
    {"board_char_ram_of_another_size", hle, hle, {}, [](corvin& b) { b.tiles.char_ram.push_back(0); }},
    // Sub-snapshots that do not fit: the geometry processor's shared RAM
    // (which would otherwise stop the program part-way), the I/O board's
    // RAM and its Z80's context.
    {"low_level_shared_ram_short", lle, lle, [](corvin::state& s) { s.gxu_lle->shared_ram.pop_back(); }, {}},
    {"io_board_ram_long", with_io, with_io, [](corvin::state& s) { s.io_board_state.ram.push_back(0); }, {}},
    {"io_board_z80_of_another_size", with_io, with_io,
     [](corvin::state& s) { s.io_board_state.z80.context.resize(3); }, {}},
    // Registers the board uses as positions, out of their range: the next
    // frame would read past a table or the program image.
    {"scan_line_past_the_frame", hle, hle, [](corvin::state& s) { s.line = corvin::lines_per_frame; }, {}},
    {"scan_line_negative", hle, hle, [](corvin::state& s) { s.line = -1; }, {}},
    {"matrix_stack_overfull", hle, hle, [](corvin::state& s) { s.gxu_stack_depth = corvin::gxu_stack_size + 1; }, {}},
    {"matrix_stack_negative", hle, hle, [](corvin::state& s) { s.gxu_stack_depth = -1; }, {}},
    {"rom_bank_below_the_banks", hle, hle, [](corvin::state& s) { s.rom_bank = 0xF00000; }, {}},
    {"rom_bank_past_bank_7", hle, hle, [](corvin::state& s) { s.rom_bank = 0x1800000; }, {}},
    {"rom_bank_between_banks", hle, hle, [](corvin::state& s) { s.rom_bank = 0x1280000; }, {}},
};

INSTANTIATE_TEST_SUITE_P(matrix, snapshot_refusals, ::testing::ValuesIn(refusal_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The last line of a frame, a full matrix stack and bank 7 are values a
// running board reaches: a snapshot holding them is taken.
TEST(snapshot_restore, the_last_values_in_range_are_taken)
{
    // The counterpart of the range rows above: each value here is one step inside the limit that
    // the rows cross.
    auto board = plain_board(hle);
    corvin::state s;
    ASSERT_TRUE(board->save_state(s));
    s.line = corvin::lines_per_frame - 1;
    s.gxu_stack_depth = corvin::gxu_stack_size;
    // 0x1000000 + 7 * 0x100000 = 0x1700000. The check below spells out the number, so a change to
    // either constant is noticed.
    s.rom_bank = corvin::rom_bank_base + 7 * corvin::rom_bank_size;
    ASSERT_TRUE(board->load_state(s));
    EXPECT_EQ(board->line, 423);
    EXPECT_EQ(board->gxu_stack_depth, corvin::gxu_stack_size);
    EXPECT_EQ(board->rom_bank, 0x1700000u);
}

TEST(snapshot_refusals_of_board_kind, an_advanced_io_board_refuses_both_saving_and_restoring)
{
    // The snapshot comes from a plain board that saves without trouble, so the refusal further
    // down is due to the receiving board's kind.
    auto plain = plain_board(hle);
    corvin::state saved;
    ASSERT_TRUE(plain->save_state(saved));

    corvin::regions r = tiny_regions();
    r.ioboard2 = z80_program("echo_advanced");
    auto board = make_board(std::move(r));
    // Guards the setup: if the second I/O region did not produce this board, the refusals below
    // would be testing an ordinary one.
    ASSERT_NE(board->io2, nullptr);
    board->run_hook = [](int) {};  // the CPU idles
    run_lines(*board, 5);
    const fingerprint before = untouched_of(*board);
    EXPECT_FALSE(board->load_state(saved));
    EXPECT_EQ(untouched_of(*board), before);

    corvin::state out;
    // Recognisable values in a number and in a vector show whether a refused save wrote to the
    // record before giving up.
    out.frame_count = 12345;
    out.ram_a = {1, 2, 3};
    EXPECT_FALSE(board->save_state(out));
    EXPECT_EQ(out.frame_count, 12345u);
    EXPECT_EQ(out.ram_a, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(snapshot_refusals_of_board_kind, a_board_with_a_link_refuses_to_save_and_leaves_the_record_alone)
{
    auto board = plain_board(hle);
    // Attached after the board was built, so the refusal must look at the board at the time of the
    // save and not at how it was created.
    board->link_board = std::make_unique<corvin::link>();
    corvin::state out;
    out.frame_count = 12345;
    out.line = 17;
    out.ram_a = {1, 2, 3};
    EXPECT_FALSE(board->save_state(out));
    EXPECT_EQ(out.frame_count, 12345u);
    EXPECT_EQ(out.line, 17);
    EXPECT_EQ(out.ram_a, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(out.gxu_lle, nullptr);
}

// Runs through a plain, a low-level and an I/O board, and checks that the memory sizes are the
// same for all three while the optional parts appear just where the board has them.
TEST(snapshot_save, fills_every_memory_at_the_board_size_and_marks_the_parts_the_board_has)
{
    struct expect {
        kind board;
        bool low_level;
        bool io;
    };
    for (const expect& e : {expect{hle, false, false}, expect{lle, true, false}, expect{with_io, false, true}}) {
        auto board = plain_board(e.board);
        corvin::state s;
        ASSERT_TRUE(board->save_state(s));
        // The sizes count elements, not bytes: the 0x2000 palette entries are halfwords and span
        // 0x900000 to 0x903FFF, while the 0x40000 of work RAM are bytes.
        EXPECT_EQ(s.ram_a.size(), 0x10000u);
        EXPECT_EQ(s.ram_b.size(), 0x2000u);
        EXPECT_EQ(s.work_ram.size(), 0x40000u);
        EXPECT_EQ(s.list_bank[0].size(), 0x8000u);
        EXPECT_EQ(s.list_bank[1].size(), 0x8000u);
        EXPECT_EQ(s.palette_ram.size(), 0x2000u);
        EXPECT_EQ(s.colour_ram.size(), 0x6000u);
        EXPECT_EQ(s.texture_ram.size(), 0xC0000u);
        EXPECT_EQ(s.polygon_ram.size(), 0x400000u);
        EXPECT_EQ(s.gxu_ram.size(), 0x8000u);
        EXPECT_EQ(s.char_ram.size(), 0x40000u);
        EXPECT_EQ(s.tile_ram.size(), 0x8000u);
        // The two optional parts are marked differently: the geometry processor by a pointer that
        // stays null, the I/O board by a flag beside a record that is there either way.
        EXPECT_EQ(s.gxu_lle != nullptr, e.low_level);
        EXPECT_EQ(s.has_io_board, e.io);
        // A snapshot must fit the board it was taken from. This catches a size check in state_fits
        // that disagrees with what save_state writes.
        EXPECT_TRUE(board->state_fits(s));
    }
}

}  // namespace
